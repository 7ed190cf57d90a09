// The storage transfers through the service harness (out/vantrel-service) against the local S3
// server (s3-standin.js: every signature checked by AWS's signer, objects kept by s3rver): what
// the harness relays, what the bucket then holds, and that no secret reaches standard error.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const SKIP = 77;
const HARNESS = process.env.VANTREL_SERVICE_HARNESS;

if (!HARNESS || !fs.existsSync(HARNESS)) {
  console.log('SKIP: the vantrel-service program was not given (VANTREL_SERVICE_HARNESS)');
  process.exit(SKIP);
}
if (!fs.existsSync(path.join(__dirname, 'node_modules', 's3rver'))) {
  console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
  process.exit(SKIP);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-transfers-'));
const log = path.join(work, 'requests.log');

function startFront() {
  const child = spawn(process.execPath, ['--openssl-legacy-provider', path.join(__dirname, 's3-standin.js'),
    '--port', '0', '--data', path.join(work, 'data'), '--log', log, '--bucket', 'svc', '--bucket', 'site:eu-west-1',
    '--credentials', 'AKT:SKT:TOKT', '--credentials', 'AKU:SKU'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening (\d+)\ns3rver (\d+)\n/.exec(out);
      if (m) resolve({ port: m[1], s3rver: m[2], child });
    });
    child.on('exit', (code) => reject(new Error(`s3-standin.js ended (${code})`)));
  });
}

function run(args, env) {
  const child = spawn(HARNESS, args, { env: Object.assign({}, process.env, env), stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => { out += c; });
  child.stderr.on('data', (c) => { err += c; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, out, err })));
}

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

async function keys(front, bucket) {
  const listed = await get(front.s3rver, `/${bucket}?list-type=2`);
  return [...listed.body.toString().matchAll(/<Key>([^<]*)<\/Key>/g)].map((m) => m[1]).sort();
}

function requests() {
  if (!fs.existsSync(log)) return [];
  return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}
const header = (request, name) => (request.headers.find(([n]) => n.toLowerCase() === name.toLowerCase()) || [])[1];

function write(root, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  return root;
}

function relayLines(out) {
  return out.split('\n').filter((l) => l.startsWith('relay ') || l.startsWith('posted: '));
}

async function main() {
  const front = await startFront();
  const env = { VANTREL_S3_ENDPOINT: `http://127.0.0.1:${front.port}`, XDG_DATA_HOME: path.join(work, 'xdg') };
  try {
    // Publish upload: hidden entries left out, progress per entry, the last exactly 1.
    const css = 'body{color:red}'.repeat(20);
    const staging = write(path.join(work, 'p123'),
      { 'index.html': '<h1>hi</h1>', 'css/site.min.css': css, '.DS_Store': 'x', '.git/config': '[core]' });
    let r = await run(['uploadToS3', 'AKT', 'SKT', 'TOKT', staging, 'p123', 'pfx/', 'svc', '2026-12-01'], env);
    assert.strictEqual(r.code, 0, r.err);
    assert.deepStrictEqual(relayLines(r.out),
      ['relay progressCounter 0.333333', 'relay progressCounter 0.666667', 'relay progressCounter 1']);
    assert.deepStrictEqual(await keys(front, 'svc'), ['pfx/css/site.min.css', 'pfx/index.html']);
    const page = await get(front.s3rver, '/svc/pfx/index.html');
    assert.strictEqual(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.strictEqual(page.headers['content-encoding'], undefined);
    const sheet = await get(front.s3rver, '/svc/pfx/css/site.min.css');
    assert.strictEqual(sheet.headers['content-type'], 'text/css');
    assert.strictEqual(sheet.headers['content-encoding'], 'gzip');
    assert.strictEqual(zlib.gunzipSync(sheet.body).toString(), css);
    const puts = requests().filter((q) => q.method === 'PUT');
    assert.strictEqual(puts.length, 2);
    for (const put of puts) {
      assert.strictEqual(put.status, 200, JSON.stringify(put));
      assert.strictEqual(header(put, 'x-amz-acl'), 'public-read');
      assert.strictEqual(header(put, 'Expires'), '2147483647');
      assert.strictEqual(header(put, 'x-amz-security-token'), 'TOKT');
      assert.strictEqual(header(put, 'x-amz-content-sha256'), put.bodySha256);
    }

    // Refusals: one relay with S3's code, nothing stored, no secret on either stream.
    const other = write(path.join(work, 'p124'), { 'a.html': 'a', 'b.html': 'b' });
    for (const [secret, token, code] of [['SKX', 'TOKT', 'SignatureDoesNotMatch'], ['SKT', 'TOKX', 'InvalidToken']]) {
      r = await run(['uploadToS3', 'AKT', secret, token, other, 'p124', 'other/', 'svc', ''], env);
      const lines = relayLines(r.out);
      assert.strictEqual(lines.length, 1, r.out);
      assert.ok(lines[0].startsWith(`relay uploadError ${code}: `), lines[0]);
      for (const text of [secret, token, 'StringToSign', 'CanonicalRequest']) {
        assert.ok(!r.out.includes(text) && !r.err.includes(text), `${text} leaked`);
      }
    }
    assert.deepStrictEqual(await keys(front, 'svc'), ['pfx/css/site.min.css', 'pfx/index.html']);

    // Own bucket: signed for its region, "vantrel.json" private, completed once.
    const exported = write(path.join(work, 'site', 'converted-html'),
      { 'index.html': 'i', 'about/index.html': 'a', 'vantrel.json': '{}' });
    r = await run(['uploadToUserS3', 'AKU', 'SKU', 'site', exported, path.join(work, 'site'), 'EU_WEST_1'], env);
    assert.deepStrictEqual(relayLines(r.out), ['relay completedUserUpload']);
    assert.deepStrictEqual(await keys(front, 'site'), ['about/index.html', 'index.html', 'vantrel.json']);
    const settingsPut = requests().find((q) => q.method === 'PUT' && q.target === '/site/vantrel.json');
    assert.strictEqual(header(settingsPut, 'x-amz-acl'), 'private');
    assert.ok(header(settingsPut, 'Authorization').includes('/eu-west-1/s3/aws4_request'));
    const wrong = write(path.join(work, 'wrong', 'converted-html'), { 'x.html': 'x' });
    r = await run(['uploadToUserS3', 'AKU', 'SKU', 'site', wrong, path.join(work, 'wrong'), ''], env);
    const lines = relayLines(r.out);
    assert.strictEqual(lines.length, 1, r.out);
    assert.ok(lines[0].startsWith('relay uploadUserError AuthorizationHeaderMalformed: '), lines[0]);
    fs.mkdirSync(path.join(work, 'empty', 'converted-html'), { recursive: true });
    r = await run(['uploadToUserS3', 'AKU', 'SKU', 'site', path.join(work, 'empty', 'converted-html'), path.join(work, 'empty'),
      'EU_WEST_1'], env);
    assert.deepStrictEqual(relayLines(r.out), ['relay completedUserUpload']);

    // Avatars: the three names in either case, under the user id; an unknown bucket ends quietly.
    write(path.join(env.XDG_DATA_HOME, 'Vantrel', 'Vantrel', 'ProfileImages'), {
      'avatar-original.JPG': 'o', 'avatar-small.png': 's', 'avatar-small@2x.png': 'd', 'avatar-large.png': 'l',
      'notes.txt': 'n', '.avatar-small.png': 'h',
    });
    r = await run(['uploadAvatarsToS3', 'AKT', 'SKT', 'TOKT', 'u42', 'svc'], env);
    assert.strictEqual(r.code, 0);
    assert.deepStrictEqual(relayLines(r.out), []);
    assert.deepStrictEqual((await keys(front, 'svc')).filter((k) => k.startsWith('u42/')),
      ['u42/avatar-original.JPG', 'u42/avatar-small.png', 'u42/avatar-small@2x.png']);
    assert.strictEqual((await get(front.s3rver, '/svc/u42/avatar-original.JPG')).headers['content-type'], 'image/jpeg');
    r = await run(['uploadAvatarsToS3', 'AKT', 'SKT', 'TOKT', 'u42', 'nobucket'], env);
    assert.strictEqual(r.code, 0);
    assert.deepStrictEqual(relayLines(r.out), []);
    assert.ok(!r.err.includes('SKT') && !r.err.includes('TOKT'));

    // Pruning: the objects whose file is gone from the project.
    const projectRoot = write(path.join(work, 'project'), { 'index.html': 'x' });
    r = await run(['listS3Files', 'AKT', 'SKT', 'TOKT', '/not/read', projectRoot, 'pfx/', 'svc'], env);
    assert.strictEqual(r.out.trim(), 'listed');
    assert.deepStrictEqual((await keys(front, 'svc')).filter((k) => k.startsWith('pfx/')), ['pfx/index.html']);
    console.log('1 passed, 0 failed');
  } finally {
    front.child.kill('SIGTERM');
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

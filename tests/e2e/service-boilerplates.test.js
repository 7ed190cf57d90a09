// The boilerplate downloads of a new project through the service harness (out/vantrel-service):
// a GitHub archive served by this test on 127.0.0.1, and a service package kept in the local S3
// (s3-standin.js). A boilerplate that did not arrive whole (its package missing from storage, or
// unpacked onto a full disk: a tmpfs of the test's own as the project folder, root only) ends in
// "Error creating project!", opens nothing (no finishedDownload relay) and leaves the folder as
// the user had it; one that arrives whole opens.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { smallDisk, noSmallDisk } = require('./small-disk');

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

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-boilerplates-'));
const ERROR = 'notification {"status":"500","message":"Error creating project!","title":"Warning!"}';
const BIG = 3000000;

function startFront() {
  const child = spawn(process.execPath, ['--openssl-legacy-provider', path.join(__dirname, 's3-standin.js'),
    '--port', '0', '--data', path.join(work, 'data'), '--log', path.join(work, 'requests.log'), '--bucket', 'svc',
    '--credentials', 'AKT:SKT:TOKT'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening (\d+)\ns3rver (\d+)\n/.exec(out);
      if (m) resolve({ port: m[1], child });
    });
    child.on('exit', (code) => reject(new Error(`s3-standin.js ended (${code})`)));
  });
}

// Serves every file of `folder` at its name; resolves with the server once it listens.
function serveFolder(folder) {
  const server = http.createServer((req, res) => {
    const file = path.join(folder, path.basename(req.url));
    if (!fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(file);
    res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': body.length }).end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function run(args, env) {
  const child = spawn(HARNESS, args, { env: Object.assign({}, process.env, env), stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => { out += c; });
  child.stderr.on('data', (c) => { err += c; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, out, err })));
}

// A zip of `entries` (name -> bytes) made with Python's zipfile, stored (random bytes do not shrink).
function zip(file, entries) {
  const staged = fs.mkdtempSync(path.join(work, 'zip-'));
  for (const [name, bytes] of Object.entries(entries)) {
    fs.mkdirSync(path.dirname(path.join(staged, name)), { recursive: true });
    fs.writeFileSync(path.join(staged, name), bytes);
  }
  const script = 'import os, sys, zipfile\n' +
    'with zipfile.ZipFile(sys.argv[1], "w") as z:\n' +
    '    for top, dirs, files in os.walk(sys.argv[2]):\n' +
    '        for f in sorted(files):\n' +
    '            p = os.path.join(top, f)\n' +
    '            z.write(p, os.path.relpath(p, sys.argv[2]))\n';
  const made = spawnSync('python3', ['-c', script, file, staged], { encoding: 'utf8' });
  assert.strictEqual(made.status, 0, made.stderr);
  fs.rmSync(staged, { recursive: true, force: true });
}

// Every entry under `folder`, "/" separated, sorted (the ballast of a small disk left out).
function listing(folder) {
  const names = [];
  const walk = (dir, rel) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (rel === '' && e.name === '.ballast') continue;
      names.push(rel + e.name);
      if (e.isDirectory()) walk(path.join(dir, e.name), rel + e.name + '/');
    }
  };
  walk(folder, '');
  return names.sort();
}

const relays = (out) => out.split('\n').filter((l) => l.startsWith('relay ') || l.startsWith('notification '));

async function main() {
  const front = await startFront();
  const archives = path.join(work, 'archives');
  fs.mkdirSync(archives);
  const server = await serveFolder(archives);
  const env = { VANTREL_S3_ENDPOINT: `http://127.0.0.1:${front.port}`, XDG_DATA_HOME: path.join(work, 'xdg'),
    XDG_RUNTIME_DIR: path.join(work, 'run') };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const big = crypto.randomBytes(BIG);
  const files = { 'index.html': '<h1>starter</h1>', 'vantrel.json': '{"projectName": "{projectName}"}', 'img/big.bin': big };
  const githubArchive = {};
  for (const [name, bytes] of Object.entries(files)) githubArchive[`starter-master/${name}`] = bytes;
  zip(path.join(archives, 'master.zip'), githubArchive);
  const archiveUrl = `http://127.0.0.1:${server.address().port}/master.zip`;
  // The service package, put into the bucket through the harness's own upload.
  const packageFolder = path.join(work, 'package');
  fs.mkdirSync(packageFolder);
  zip(path.join(packageFolder, 'package.zip'), files);
  let r = await run(['uploadToS3', 'AKT', 'SKT', 'TOKT', packageFolder, 'x', 'starter/', 'svc', ''], env);
  assert.strictEqual(r.code, 0, r.err);

  const github = (folder) => run(['downloadFromGithub', archiveUrl, folder], env);
  const service = (name, folder) => run(['downloadFromS3', 'AKT', 'SKT', 'TOKT', name, folder, 'svc'], env);
  const fromGithub = ['index.html', 'img', 'img/big.bin', 'vantrel.json'].sort();
  // What a failed flow must show: its error notice, no opening, and the folder as it was.
  const failed = (what, result, folder, before) => {
    assert.deepStrictEqual(relays(result.out), [ERROR], `${what}:\n${result.out}\n${result.err}`);
    assert.deepStrictEqual(listing(folder), before, what);
  };
  const disks = [];
  try {
    // A package missing from storage: the empty folder is not opened.
    const empty = path.join(work, 'empty');
    fs.mkdirSync(empty);
    r = await service('nothing-here', empty);
    failed('a missing package', r, empty, []);
    assert.match(r.err, /boilerplate package not downloaded: NoSuchKey/);

    // Both whole: the project opens, every byte there.
    for (const [what, go] of [['github', github], ['service', (f) => service('starter', f)]]) {
      const folder = path.join(work, `whole-${what}`);
      fs.mkdirSync(folder);
      r = await go(folder);
      assert.deepStrictEqual(relays(r.out), [`relay finishedDownload ${folder}/`], `${what}:\n${r.out}\n${r.err}`);
      assert.deepStrictEqual(listing(folder), fromGithub, what);
      assert.ok(fs.readFileSync(path.join(folder, 'img', 'big.bin')).equals(big), what);
    }

    // Onto a full disk: a file of the user's stays, nothing of the boilerplate is left.
    for (const [what, go] of [['github', github], ['service', (f) => service('starter', f)]]) {
      const folder = path.join(work, `full-${what}`);
      const disk = smallDisk(folder, 2 << 20);
      if (!disk) {
        noSmallDisk(`${what} onto a full disk`);
        continue;
      }
      disks.push(disk);
      fs.writeFileSync(path.join(folder, 'notes.txt'), 'mine');
      fs.mkdirSync(path.join(folder, 'img'));
      fs.writeFileSync(path.join(folder, 'img', 'mine.png'), 'mine');
      const before = listing(folder);
      disk.fill(1 << 20);  // room for the small files, not for big.bin
      r = await go(folder);
      failed(`${what} onto a full disk`, r, folder, before);
      assert.strictEqual(fs.readFileSync(path.join(folder, 'notes.txt'), 'utf8'), 'mine');
      assert.match(r.err, /big\.bin: No space left on device/, what);
    }
    console.log('ok');
  } finally {
    for (const disk of disks) disk.unmount();
    server.close();
    front.child.kill('SIGTERM');
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The FTP uploader (vantrel-tool ftp, over the engine and our vantrel-ftp.js) against an FTP
// server of the test's own on 127.0.0.1: what is sent and left out, FTPS with a checked
// certificate, and failures that name their step, never the password, and leave no child.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const SKIP = 77;
const TOOL = process.env.VANTREL_TOOL;
const PASSWORD = 's3cret';

if (!TOOL || !fs.existsSync(TOOL)) {
  console.log('SKIP: the vantrel-tool program was not given (VANTREL_TOOL)');
  process.exit(SKIP);
}
if (!fs.existsSync(path.join(__dirname, 'node_modules', 'ftp-srv'))) {
  console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
  process.exit(SKIP);
}

// Starts ftp-server.js; resolves once it printed its port.
function startFtp(root, tlsFolder) {
  const args = [path.join(__dirname, 'ftp-server.js'), root, 'u', PASSWORD];
  if (tlsFolder) args.push('--tls', tlsFolder);
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.match(/^(\d+)\n/);
      if (line) resolve({ port: line[1], stop: () => { child.stdin.end(); return exited; } });
    });
    child.on('exit', (code) => reject(new Error(`ftp-server.js ended (${code}): ${err}`)));
  });
}

// A port that nothing listens on.
function closedPort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(String(port)));
    });
  });
}

// Runs the uploader; resolves with the engine's result.
function upload(local, remote, port, { password = PASSWORD, ignore = '', secure = 'false', env = {} } = {}) {
  const child = spawn(TOOL, ['ftp', local, remote, '127.0.0.1', port, 'u', ignore, secure],
    { env: Object.assign({}, process.env, env), stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  child.stdin.end(`${password}\n`);
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code !== 0) return reject(new Error(`vantrel-tool ftp exited ${code}: ${out}`));
      resolve(JSON.parse(out));
    });
  });
}

// Processes whose command line names `marker` (the uploads' unique local folder).
function processesNaming(marker) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(marker)) found.push(pid);
    } catch (e) { /* gone */ }
  }
  return found;
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-ftp-'));
  const servers = [];
  const silent = net.createServer(() => {});  // accepts and never answers
  try {
    const local = path.join(work, 'local site');
    const write = (rel, bytes) => {
      fs.mkdirSync(path.dirname(path.join(local, rel)), { recursive: true });
      fs.writeFileSync(path.join(local, rel), bytes);
    };
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0x0d, 0x0a, 0x80]);
    write('index.html', '<h1>hi</h1>');
    write('css/a.css', 'a{}');
    write('img/a.png', png);
    write('.htaccess', 'Options -Indexes');
    write('.ftpsettings', '{"password":"x"}');
    write('.git/HEAD', 'ref: refs/heads/main');
    write('vantrel.json', '{}');
    write('ignore/z.txt', 'z');

    // 1. A plain upload into "site/".
    const plainRoot = path.join(work, 'plain');
    fs.mkdirSync(plainRoot);
    const plain = await startFtp(plainRoot);
    servers.push(plain);
    const sent = await upload(local, 'site/', plain.port, { ignore: 'ignore' });
    assert.strictEqual(sent.exception, '');
    assert.deepStrictEqual(JSON.parse(sent.output), { processed: 4, skipped: 4 });
    const listed = (dir) => fs.readdirSync(dir, { recursive: true }).sort();
    assert.deepStrictEqual(listed(path.join(plainRoot, 'site')),
      ['.htaccess', 'css', 'css/a.css', 'img', 'img/a.png', 'index.html']);
    assert.ok(fs.readFileSync(path.join(plainRoot, 'site/img/a.png')).equals(png), 'the PNG arrives byte for byte');

    // 2. Failures: one line with the step and the reason, never the password, no child left.
    const tlsRoot = path.join(work, 'tls');
    fs.mkdirSync(tlsRoot);
    const secured = await startFtp(tlsRoot, path.join(work, 'cert'));
    servers.push(secured);
    await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
    const failures = [
      ['a wrong password', plain.port, { password: `${PASSWORD}-wrong` }, /^Login failed: /],
      ['a closed port', await closedPort(), {}, /^Connecting to 127\.0\.0\.1:\d+ failed: .*ECONNREFUSED/],
      ['a self-signed certificate', secured.port, { secure: 'true' }, /^Securing the connection failed: self-signed certificate/],
      ['FTPS asked of a plain server', plain.port, { secure: 'true' }, /^Securing the connection failed: /],
      ['a server that never answers', String(silent.address().port), { env: { VANTREL_FTP_TIMEOUT_MS: '2000' } },
        /^Connecting to 127\.0\.0\.1:\d+ failed: Timeout/],
    ];
    for (const [what, port, options, pattern] of failures) {
      const result = await upload(local, '/', port, options);
      assert.match(result.exception, pattern, `${what}: ${result.exception}`);
      assert.ok(!result.exception.includes(PASSWORD), `${what}: ${result.exception}`);
      assert.strictEqual(result.exception.trim().split('\n').length, 1, `${what}: ${result.exception}`);
      assert.strictEqual(result.output, '', what);
      assert.deepStrictEqual(processesNaming(local), [], `${what}: a child outlived the call`);
    }

    // 3. FTPS with the server's certificate trusted: the upload goes through, into "/".
    const trusted = await upload(local, '/', secured.port,
      { secure: 'true', ignore: 'ignore', env: { NODE_EXTRA_CA_CERTS: path.join(work, 'cert', 'cert.pem') } });
    assert.strictEqual(trusted.exception, '');
    assert.deepStrictEqual(JSON.parse(trusted.output), { processed: 4, skipped: 4 });
    assert.ok(fs.readFileSync(path.join(tlsRoot, 'img/a.png')).equals(png));
    console.log('1 passed, 0 failed');
  } finally {
    silent.close();
    for (const server of servers) await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

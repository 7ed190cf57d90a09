// The FTP uploader (vantrel-tool ftp, over the engine and our vantrel-ftp.js) against FTP servers
// of the test's own on 127.0.0.1: what is sent and left out, FTPS with a checked certificate to
// two servers that order a transfer's TLS differently (ftp-srv, Debian's pyftpdlib), and failures
// that name their step, never the password, and leave no child.
'use strict';
const assert = require('assert');
const { spawn, spawnSync, execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { freePort } = require('./free-port');

const SKIP = 77;
const TOOL = process.env.VANTREL_TOOL;
const PASSWORD = 's3cret';
const PYTHON = '/usr/bin/python3';

if (!TOOL || !fs.existsSync(TOOL)) {
  console.log('SKIP: the vantrel-tool program was not given (VANTREL_TOOL)');
  process.exit(SKIP);
}
if (!fs.existsSync(path.join(__dirname, 'node_modules', 'ftp-srv'))) {
  console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
  process.exit(SKIP);
}
if (spawnSync(PYTHON, ['-c', 'import pyftpdlib, OpenSSL']).status !== 0) {
  console.log('SKIP: python3-pyftpdlib or python3-openssl is missing');
  process.exit(SKIP);
}

// Starts ftp-server.js (ftp-srv); resolves once it printed its port.
function startFtp(root, tlsFolder) {
  const args = [path.join(__dirname, 'ftp-server.js'), root, 'u', PASSWORD];
  if (tlsFolder) args.push('--tls', tlsFolder);
  return startServer(process.execPath, args);
}

// Starts ftps-server.py (pyftpdlib, FTPS only) with the certificate in `tlsFolder`.
function startPyftpdlib(root, tlsFolder) {
  return startServer(PYTHON, [path.join(__dirname, 'ftps-server.py'), root, 'u', PASSWORD,
    path.join(tlsFolder, 'cert.pem'), path.join(tlsFolder, 'key.pem')]);
}

// A self-signed certificate for `name` (an IP address or a DNS name) in `folder`.
function makeCertificate(folder, name) {
  fs.mkdirSync(folder, { recursive: true });
  const altName = net.isIP(name) ? `IP:${name}` : `DNS:${name}`;
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', `/CN=${name}`,
    '-addext', `subjectAltName=${altName}`, '-keyout', path.join(folder, 'key.pem'), '-out', path.join(folder, 'cert.pem')],
  { stdio: ['ignore', 'ignore', 'pipe'] });
  return path.join(folder, 'cert.pem');
}

function startServer(program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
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
    child.on('exit', (code) => reject(new Error(`${path.basename(args[0])} ended (${code}): ${err}`)));
  });
}

// A port that nothing listens on.
const closedPort = async () => String(await freePort());

// Runs the uploader; resolves with the engine's result.
function upload(local, remote, port, { password = PASSWORD, ignore = '', secure = 'false', bounds = null, env = {} } = {}) {
  const child = spawn(TOOL, ['ftp', local, remote, '127.0.0.1', port, 'u', ignore, secure, ...(bounds ? [bounds] : [])],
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
    write('line\nbreak.html', 'no FTP command carries this name');  // skipped, the rest still goes

    // 1. A plain upload into "site/".
    const plainRoot = path.join(work, 'plain');
    fs.mkdirSync(plainRoot);
    const plain = await startFtp(plainRoot);
    servers.push(plain);
    const sent = await upload(local, 'site/', plain.port, { ignore: 'ignore' });
    assert.strictEqual(sent.exception, '');
    assert.deepStrictEqual(JSON.parse(sent.output), { processed: 4, skipped: 5 });
    const listed = (dir) => fs.readdirSync(dir, { recursive: true }).sort();
    assert.deepStrictEqual(listed(path.join(plainRoot, 'site')),
      ['.htaccess', 'css', 'css/a.css', 'img', 'img/a.png', 'index.html']);
    assert.ok(fs.readFileSync(path.join(plainRoot, 'site/img/a.png')).equals(png), 'the PNG arrives byte for byte');

    // An export holding a link to its project's folder: the link is not entered, so neither the
    // settings file nor the export itself goes again under its name.
    const project = path.join(work, 'project');
    fs.mkdirSync(path.join(project, 'docs'), { recursive: true });
    fs.mkdirSync(path.join(project, 'converted-html'));
    fs.writeFileSync(path.join(project, 'vantrel.json'), '{"projectName": "settings"}');
    fs.writeFileSync(path.join(project, 'docs', 'real.txt'), 'inside');
    fs.writeFileSync(path.join(project, 'converted-html', 'index.html'), '<h1>hi</h1>');
    fs.symlinkSync('..', path.join(project, 'converted-html', 'up'));
    const linked = await upload(path.join(project, 'converted-html'), 'linked/', plain.port, { bounds: project });
    assert.strictEqual(linked.exception, '');
    assert.deepStrictEqual(listed(path.join(plainRoot, 'linked')), ['index.html']);
    assert.deepStrictEqual(JSON.parse(linked.output), { processed: 1, skipped: 1 });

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

    // 3. FTPS with the server's certificate trusted, to ftp-srv (it answers a transfer once the data
    // connection's TLS is up) and to pyftpdlib (it answers first and drops a data connection that
    // speaks before): a tree with nested folders, empty files, a 5 MiB file and names with spaces
    // and UTF-8 arrives byte for byte. Empty files end their TLS as soon as it is up, and several
    // of them, on resumed TLS sessions, show a transfer that starts before the handshake is done.
    const tree = path.join(work, 'tree');
    const put = (rel, bytes) => {
      fs.mkdirSync(path.dirname(path.join(tree, rel)), { recursive: true });
      fs.writeFileSync(path.join(tree, rel), bytes);
    };
    put('index.html', '<h1>hi</h1>');
    put('empty.txt', '');
    for (let i = 1; i <= 4; i++) put(`empties/${i}.txt`, '');
    put('big.bin', crypto.randomBytes(5 << 20));
    put('a/b/c/deep.bin', crypto.randomBytes(3000));
    put('a/b/also empty', '');
    put('dossier été/über café.txt', 'ü');
    const treeFiles = listed(tree).filter((rel) => fs.statSync(path.join(tree, rel)).isFile());
    const pyCert = makeCertificate(path.join(work, 'py-cert'), '127.0.0.1');
    const pyRoot = path.join(work, 'py');
    fs.mkdirSync(pyRoot);
    const py = await startPyftpdlib(pyRoot, path.join(work, 'py-cert'));
    servers.push(py);
    const secureServers = [
      ['ftp-srv', secured.port, tlsRoot, path.join(work, 'cert', 'cert.pem')],
      ['pyftpdlib', py.port, pyRoot, pyCert],
    ];
    for (const [name, port, root, cert] of secureServers) {
      const result = await upload(tree, 'up/', port, { secure: 'true', env: { NODE_EXTRA_CA_CERTS: cert } });
      assert.strictEqual(result.exception, '', name);
      assert.deepStrictEqual(JSON.parse(result.output), { processed: treeFiles.length, skipped: 0 }, name);
      assert.deepStrictEqual(listed(path.join(root, 'up')), listed(tree), name);
      for (const rel of treeFiles) {
        assert.ok(fs.readFileSync(path.join(root, 'up', rel)).equals(fs.readFileSync(path.join(tree, rel))), `${name}: ${rel}`);
      }
    }

    // 4. A trusted certificate made out to another name is refused before the login.
    const otherFolder = path.join(work, 'other-cert');
    const otherCert = makeCertificate(otherFolder, 'other.example');
    const otherRoot = path.join(work, 'other');
    fs.mkdirSync(otherRoot);
    const other = await startPyftpdlib(otherRoot, otherFolder);
    servers.push(other);
    const refused = await upload(tree, '/', other.port, { secure: 'true', env: { NODE_EXTRA_CA_CERTS: otherCert } });
    assert.match(refused.exception, /^Securing the connection failed: .*IP: 127\.0\.0\.1 is not in the cert's list/, refused.exception);
    assert.deepStrictEqual(fs.readdirSync(otherRoot), []);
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

// The FTP and own-bucket S3 upload benchmark's driver (see README.md here): makes a 1,000-file,
// 20 MiB export (20 folders of generated pages, as github-pages-bench.cc makes them) and uploads
// it, timed from the start to the end of each upload:
//   - with vantrel-ftp.js, plain FTP and FTPS, to pyftpdlib and to ftp-srv on 127.0.0.1;
//   - with the "s3" tool of vantrel-preview (the delegate's own-bucket upload) to the local S3
//     (tests/e2e/s3-standin.js, every signature checked, in front of s3rver).
// Every upload is checked for the number of files that arrived. Prints files per second and MiB per
// second, the core count and the machine's load.
//   node ftp-s3-bench.js [RUNS] [FILES] [BYTES]   (VANTREL_PREVIEW_HARNESS names vantrel-preview)
'use strict';
const { spawn, spawnSync, execFileSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const REPO = path.resolve(__dirname, '..', '..', '..');
const E2E = path.join(REPO, 'tests', 'e2e');
const { waitFor } = require(path.join(E2E, 'browser'));
const { freePort } = require(path.join(E2E, 'free-port'));
const UPLOADER = path.join(REPO, 'resources', 'nodebin', 'vantrel-ftp.js');
const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const PYTHON = '/usr/bin/python3';
const PASSWORD = 'bench-6a1c';
const RUNS = Number(process.argv[2] || 1);
const FILES = Number(process.argv[3] || 1000);
const BYTES = Number(process.argv[4] || 20 * 1024 * 1024);

const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(', ');

// FILES files of BYTES / FILES random lowercase letters, page<i>.html in d<i % 20>/.
function makeExport(folder) {
  for (let i = 0; i < FILES; i++) {
    const dir = path.join(folder, `d${i % 20}`);
    fs.mkdirSync(dir, { recursive: true });
    const bytes = Buffer.alloc(Math.floor(BYTES / FILES));
    for (let j = 0; j < bytes.length; j++) bytes[j] = 97 + Math.floor(Math.random() * 26);
    fs.writeFileSync(path.join(dir, `page${i}.html`), bytes);
  }
}

function countFiles(dir) {
  let n = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) if (entry.isFile()) n++;
  return n;
}

// Starts a server program; resolves with {match, stop} once its output (both streams) matches
// `ready`. `stop()` ends its input (the FTP servers exit then) and sends SIGTERM.
function startServer(argv, ready) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return new Promise((resolve, reject) => {
    let out = '';
    const look = (chunk) => {
      out += chunk;
      const match = ready.exec(out);
      if (match) {
        resolve({ match, stop: () => {
          child.stdin.end();
          child.kill('SIGTERM');
          return exited;
        } });
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.on('exit', (code) => reject(new Error(`${argv.join(' ')} ended (${code}): ${out}`)));
  });
}

function makeCertificate(folder) {
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(folder, 'key.pem'), '-out', path.join(folder, 'cert.pem')],
  { stdio: ['ignore', 'ignore', 'pipe'] });
}

// The FTP servers, each on a fresh folder: {start(root, work) -> {port, stop}, secure, ca(work)}.
const FTP_SERVERS = [
  ['pyftpdlib', false, async (root) => {
    const port = await freePort();
    const s = await startServer([PYTHON, '-m', 'pyftpdlib', '-i', '127.0.0.1', '-p', String(port), '-w', '-d', root,
      '-u', 'u', '-P', PASSWORD], /starting FTP server/);
    return { port, stop: s.stop };
  }],
  ['pyftpdlib', true, async (root, work) => {
    const s = await startServer([PYTHON, path.join(E2E, 'ftps-server.py'), root, 'u', PASSWORD,
      path.join(work, 'py-tls', 'cert.pem'), path.join(work, 'py-tls', 'key.pem')], /^(\d+)\n/);
    return { port: Number(s.match[1]), stop: s.stop, ca: path.join(work, 'py-tls', 'cert.pem') };
  }],
  ['ftp-srv', false, async (root) => {
    const s = await startServer([process.execPath, path.join(E2E, 'ftp-server.js'), root, 'u', PASSWORD], /^(\d+)\n/);
    return { port: Number(s.match[1]), stop: s.stop };
  }],
  ['ftp-srv', true, async (root, work) => {
    const tls = fs.mkdtempSync(path.join(work, 'srv-tls-'));
    const s = await startServer([process.execPath, path.join(E2E, 'ftp-server.js'), root, 'u', PASSWORD, '--tls', tls],
      /^(\d+)\n/);
    return { port: Number(s.match[1]), stop: s.stop, ca: path.join(tls, 'cert.pem') };
  }],
];

function runUploader(local, server, secure) {
  return new Promise((resolve, reject) => {
    const env = Object.assign({}, process.env, server.ca ? { NODE_EXTRA_CA_CERTS: server.ca } : {});
    const child = spawn(process.execPath, [UPLOADER, local, '/', '127.0.0.1', String(server.port), 'u', '', String(secure)],
      { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (c) => { out += c; });
    child.stderr.on('data', (c) => { err += c; });
    child.stdin.end(`${PASSWORD}\n`);
    child.on('exit', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(err.trim()))));
  });
}

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

// The number of keys in `bucket`, page by page.
async function countKeys(port, bucket) {
  let count = 0;
  let token = null;
  do {
    const body = await get(port, `/${bucket}?list-type=2${token ? `&continuation-token=${encodeURIComponent(token)}` : ''}`);
    count += [...body.matchAll(/<Key>/g)].length;
    const next = /<NextContinuationToken>([^<]*)<\/NextContinuationToken>/.exec(body);
    token = /<IsTruncated>true<\/IsTruncated>/.test(body) && next ? next[1] : null;
  } while (token);
  return count;
}

function startPreview(root, home, env) {
  const child = spawn(HARNESS, ['--root', root], {
    env: Object.assign({}, process.env, env, {
      HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
      XDG_CACHE_HOME: path.join(home, 'cache'), XDG_RUNTIME_DIR: home, TMPDIR: home, QT_QPA_PLATFORM: 'offscreen',
    }),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const h = { child, out: '', err: '', events: new EventEmitter() };
  child.stdout.on('data', (c) => { h.out += c; h.events.emit('change'); });
  child.stderr.on('data', (c) => { h.err += c; h.events.emit('change'); });
  h.exited = new Promise((resolve) => child.on('exit', resolve));
  return h;
}

const rows = [];
function report(what, files, bytes, ms) {
  const seconds = ms / 1000;
  const row = `${what.padEnd(28)} ${files} files, ${(bytes / 1048576).toFixed(1)} MiB in ${seconds.toFixed(2)} s: ` +
    `${(files / seconds).toFixed(1)} files/s, ${(bytes / 1048576 / seconds).toFixed(2)} MiB/s`;
  rows.push(row);
  console.log(row);
}

(async () => {
  if (!HARNESS || !fs.existsSync(HARNESS)) throw new Error('VANTREL_PREVIEW_HARNESS names no vantrel-preview');
  if (spawnSync(PYTHON, ['-c', 'import pyftpdlib, OpenSSL']).status !== 0) throw new Error('python3-pyftpdlib or python3-openssl is missing');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-ftp-s3-bench-'));
  const stops = [];
  try {
    const project = path.join(work, 'project');
    const exported = path.join(project, 'converted-html');
    makeExport(exported);
    const total = FILES * Math.floor(BYTES / FILES);
    makeCertificate(path.join(work, 'py-tls'));
    console.log(`cores: ${os.cpus().length}; machine load (1, 5, 15 min): ${load()}`);

    for (const [name, secure, start] of FTP_SERVERS) {
      for (let run = 1; run <= RUNS; run++) {
        const root = fs.mkdtempSync(path.join(work, 'ftp-root-'));
        const server = await start(root, work);
        stops.push(server.stop);
        const began = process.hrtime.bigint();
        const summary = await runUploader(exported, server, secure);
        const ms = Number(process.hrtime.bigint() - began) / 1e6;
        if (summary.processed !== FILES || countFiles(root) !== FILES) {
          throw new Error(`${name}: ${JSON.stringify(summary)}, ${countFiles(root)} files arrived`);
        }
        report(`${secure ? 'FTPS' : 'FTP'} to ${name}`, FILES, total, ms);
        await server.stop();
        stops.pop();
        fs.rmSync(root, { recursive: true, force: true });
      }
    }

    // The own-bucket upload through the program: a project whose export is the tree.
    fs.writeFileSync(path.join(project, 'vantrel.json'), JSON.stringify({ projectName: 'Bench', type: 'simple',
      serverHostname: '127.0.0.1', serverPort: await freePort() }));
    fs.writeFileSync(path.join(project, '.s3settings'), JSON.stringify({ accessKey: 'AKBENCH', secretKey: 'SKBENCH', bucket: 'www' }));
    for (let run = 1; run <= RUNS; run++) {
      const s3 = await startServer([process.execPath, '--openssl-legacy-provider', path.join(E2E, 's3-standin.js'),
        '--port', '0', '--data', fs.mkdtempSync(path.join(work, 's3-')), '--bucket', 'www', '--credentials', 'AKBENCH:SKBENCH'],
      /listening (\d+)\ns3rver (\d+)\n/);
      stops.push(s3.stop);
      const [front, back] = [s3.match[1], s3.match[2]];
      const home = fs.mkdtempSync(path.join(work, 'home-'));
      for (const d of ['c', 'd', 'cache']) fs.mkdirSync(path.join(home, d));
      const h = startPreview(project, home, { VANTREL_S3_ENDPOINT: `http://127.0.0.1:${front}` });
      stops.push(() => { h.child.stdin.end('quit\n'); return h.exited; });
      await waitFor(h.events, () => /^listening on [1-9]/m.test(h.out), 'the preview server', 120000);
      const from = h.err.length;
      const began = process.hrtime.bigint();
      h.child.stdin.write('tool s3\n');
      const end = await waitFor(h.events, () => {
        const err = h.err.slice(from);
        if (/activity: Successfully published to Amazon S3$/m.test(err)) return 'done';
        const failed = h.out.split('\n').find((l) => l.startsWith('report {"status":"500"') && l.includes('AmazonS3'));
        return failed || null;
      }, 'the S3 upload', 1800000);
      const ms = Number(process.hrtime.bigint() - began) / 1e6;
      if (end !== 'done') throw new Error(end);
      const keys = await countKeys(back, 'www');
      if (keys !== FILES) throw new Error(`S3: ${keys} keys stored`);
      report('S3 (own bucket, tool s3)', FILES, total, ms);
      await stops.pop()();
      await stops.pop()();
    }
    console.log(`machine load (1, 5, 15 min): ${load()}`);
  } finally {
    for (const stop of stops.reverse()) await stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  process.exitCode = 1;
});

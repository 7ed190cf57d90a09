// What the publishing tests share: the local S3 (s3-standin.js: every signature checked, objects
// kept by s3rver), the service stand-in with a front that can change its answers per path, the
// publish fixture project, and `vantrel-preview` on a project with its own HOME and XDG folders.
'use strict';
const { spawn, execFileSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { waitFor } = require('./browser');
const { nameFreePort } = require('./app');

const SKIP = 77;
const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const { plainLogReader } = require('./log-lines');
const STANDIN = process.env.VANTREL_SERVICE_STANDIN;
const FIXTURE = path.join(__dirname, '..', 'fixtures', 'publish');
const HOUR_AGO = new Date(Date.now() - 3600 * 1000);

// Exits as skipped when the programs or the npm packages are missing.
function skipUnlessReady() {
  if (!HARNESS || !fs.existsSync(HARNESS) || !STANDIN || !fs.existsSync(STANDIN)) {
    console.log('SKIP: vantrel-preview or vantrel-service-standin was not given');
    process.exit(SKIP);
  }
  if (!fs.existsSync(path.join(__dirname, 'node_modules', 's3rver'))) {
    console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
    process.exit(SKIP);
  }
}

function startProgram(args, ready) {
  const child = spawn(args[0], args.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const m = ready.exec(out);
      if (m) resolve({ child, m });
    });
    child.on('exit', (code) => reject(new Error(`${args[0]} ended (${code})`)));
  });
}

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

function readLog(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

function ageAll(root, when = HOUR_AGO) {
  for (const entry of fs.readdirSync(root, { recursive: true })) fs.utimesSync(path.join(root, entry), when, when);
}

// The publish fixture with its two big files on a port of its own, every file dated one hour back.
async function makeProject(work, name = 'shop') {
  const root = path.join(work, name);
  fs.cpSync(FIXTURE, root, { recursive: true });
  await nameFreePort(root);
  fs.writeFileSync(path.join(root, 'big.bin'), Buffer.alloc(10485760, 1));
  fs.writeFileSync(path.join(root, 'huge.bin'), Buffer.alloc(10485761, 2));
  ageAll(root);
  return root;
}

// The local S3 with bucket "b" and the publish and download credentials of the stand-in's
// fixture. `requests()` are the front's log entries (method, target, status).
async function startStorage(work) {
  const log = path.join(work, 's3.log');
  const s3 = await startProgram([process.execPath, '--openssl-legacy-provider', path.join(__dirname, 's3-standin.js'),
    '--port', '0', '--data', path.join(work, 's3'), '--log', log, '--bucket', 'b',
    '--credentials', 'AKPUBLISH:SKPUBLISH:STPUBLISH', '--credentials', 'AKDOWN:SKDOWN:STDOWN'],
  /listening (\d+)\ns3rver (\d+)\n/);
  const [front, s3rver] = [s3.m[1], s3.m[2]];
  return {
    child: s3.child,
    front,
    s3rver,
    url: `http://127.0.0.1:${s3rver}`,
    requests: () => readLog(log),
    // Makes the answers to `method` requests whose target matches `target` (a RegExp) drip at 2
    // bytes a second (s3-standin.js); `drip()` ends that.
    drip: (method, target) => new Promise((resolve, reject) => {
      const body = method ? JSON.stringify({ method, target: target.source }) : '';
      http.request({ host: '127.0.0.1', port: front, method: 'PUT', path: '/-drip-' }, (res) => {
        res.resume();
        res.on('end', resolve);
      }).on('error', reject).end(body);
    }),
    // The stored keys, sorted.
    keys: async () => {
      const keys = [];
      let token = '';
      for (;;) {
        const listed = (await get(s3rver, `/b?list-type=2${token}`)).body.toString();
        keys.push(...[...listed.matchAll(/<Key>([^<]*)<\/Key>/g)].map((m) => m[1]));
        const next = /<NextContinuationToken>([^<]*)<\/NextContinuationToken>/.exec(listed);
        if (!next) break;
        token = `&continuation-token=${encodeURIComponent(next[1])}`;
      }
      return keys.sort();
    },
  };
}

// The service stand-in (its "AmazonUrl" the storage) behind a front on 127.0.0.1. Every request
// reaches the stand-in, which checks and logs it; `answer(path, rule)` then changes what the
// harness gets for that path (the front sends the fields again in its own spelling and order: a
// test of the header fields uses `directApi`): {status, body} in place of the stand-in's answer, {edit(json)} to
// change its JSON reply, {delay} in milliseconds before answering; `answer(path)` drops the rule.
async function startService(work, storageUrl) {
  const log = path.join(work, 'service.log');
  const service = await startProgram([STANDIN, '--port', '0', '--fixtures', path.join(__dirname, '..', 'fixtures', 'service'),
    '--log', log, '--storage', storageUrl], /listening (\d+)\n/);
  const back = service.m[1];
  const rules = new Map();
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const forwarded = http.request({ host: '127.0.0.1', port: back, method: req.method, path: req.url, headers: req.headers }, (answer) => {
        const parts = [];
        answer.on('data', (c) => parts.push(c));
        answer.on('end', () => {
          const rule = rules.get(req.url.split('?')[0]) || {};
          let status = answer.statusCode;
          const type = answer.headers['content-type'] || 'application/json';
          let body = Buffer.concat(parts).toString();
          if (rule.edit) body = JSON.stringify(rule.edit(JSON.parse(body)));
          if (rule.status !== undefined) [status, body] = [rule.status, rule.body];
          setTimeout(() => {
            res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
            res.end(body);
          }, rule.delay || 0);
        });
      });
      forwarded.on('error', () => res.destroy());
      forwarded.end(Buffer.concat(chunks));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  execFileSync('secret-tool', ['store', '--label=token', 'xdg:schema', 'io.vantrel.Vantrel', 'name', 'token'], { input: 'T1' });
  return {
    port,
    api: `http://127.0.0.1:${port}/v2`,           // through the front
    directApi: `http://127.0.0.1:${back}/v2`,     // the stand-in itself: header fields as sent
    answer: (target, rule) => (rule ? rules.set(target, rule) : rules.delete(target)),
    // The requests the stand-in took, as "<method> <path>" or whole.
    requests: () => readLog(log).filter((r) => r.target.startsWith('/v2/')),
    targets: () => readLog(log).filter((r) => r.target.startsWith('/v2/')).map((r) => r.target.split('?')[0]),
    stop: () => {
      server.close();
      service.child.kill();
    },
  };
}

function startHarness(work, root, env) {
  const home = path.join(work, 'home');
  for (const d of ['c', 'd']) fs.mkdirSync(path.join(home, d), { recursive: true });
  const child = spawn(HARNESS, ['--root', root], {
    env: Object.assign({}, process.env, env, {
      HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'), TMPDIR: home,
      QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0', VANTREL_DEBUG: '1',
    }),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const h = { child, home, out: '', err: '', events: new EventEmitter() };
  const plain = plainLogReader();
  child.stdout.on('data', (c) => { h.out += c; h.events.emit('change'); });
  child.stderr.on('data', (c) => { h.err += plain(c); h.events.emit('change'); });
  h.exited = new Promise((resolve) => child.on('exit', resolve));
  h.send = (line) => child.stdin.write(`${line}\n`);
  h.lines = (from = 0) => h.out.slice(from).split('\n').filter(Boolean);
  h.reports = (from = 0) => h.lines(from).filter((l) => l.startsWith('report ')).map((l) => JSON.parse(l.slice(7)));
  h.until = (check, what, ms = 60000) => waitFor(h.events, check, what, ms);
  h.started = () => h.until(() => /^listening on [1-9]/m.test(h.out), 'the preview server', 120000);
  // The last publish issue reported since `from`.
  h.issue = (from = 0) => {
    const failed = h.reports(from).filter((r) => r.status === '500' && (r.processedPaths || []).includes('Publish'));
    return failed.length ? failed[failed.length - 1].compileErrors[0].exception : undefined;
  };
  h.stop = async () => {
    child.stdin.end('quit\n');
    const guard = setTimeout(() => child.kill('SIGKILL'), 15000);
    await h.exited;
    clearTimeout(guard);
  };
  return h;
}

// Runs `body` with the program `h` started on a publish rig; a failure prints the program's output
// first. Whatever happens the program, the storage and the service stop and `work` goes.
async function underProgram(h, { storage, service, work }, body) {
  try {
    await body();
  } catch (e) {
    console.log(h.out.slice(-20000));
    console.log(h.err.slice(-20000));
    throw e;
  } finally {
    await h.stop();
    storage.child.kill();
    service.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const FIRST_SHEET = 'sheet: Confirm publish | Are you sure you wish to publish this project to the Vantrel service?  All files';
const REPEAT_SHEET = 'sheet: Confirm publish | Are you sure you wish to publish this project to the Vantrel service?\n';
const MANY_SHEET = 'sheet: Confirm publish | You are publishing more than 250 files';

module.exports = {
  HOUR_AGO, FIRST_SHEET, REPEAT_SHEET, MANY_SHEET,
  skipUnlessReady, startProgram, get, ageAll, makeProject, startStorage, startService, startHarness, underProgram,
};

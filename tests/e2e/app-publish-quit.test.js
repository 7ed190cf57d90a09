// Quitting `vantrel-preview` in the middle of a 300-file publish upload. Between the program and
// the storage front (s3-standin.js, which logs every request it gets) sits a small proxy of this
// test that holds the tenth file put unanswered. The quit must end that put at once (never wait
// for its answer), start no other, relay nothing more (no progress line, no "105" report) and end
// the program cleanly: exit status 0, no sanitizer report. The same holds for a put whose answer
// drips (2 bytes a second, which the stall limit passes) and for an endless listing.
//
// The harness's standard output and error go to one pipe, so its lines keep the order in which
// the program wrote them: the quit's own log line ("quitting: waiting for 1 storage transfer to
// stop", written once the workers are told to stop) separates what came before the quit from what
// came after it.
'use strict';
const assert = require('assert');
const { spawn, execFileSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { waitFor } = require('./browser');
const { freePort } = require('./app');
const { skipUnlessReady, startProgram, startStorage, makeProject: makePublishProject } = require('./app-publish-support');

const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const STANDIN = process.env.VANTREL_SERVICE_STANDIN;
skipUnlessReady();

const FILES = 300;
const HELD = 10;  // the file put held until the quit has begun
const QUIT_LINE = 'quitting: waiting for 1 storage transfer to stop';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-quit-'));

// Forwards every request to the front as it came (the Host field too, which the signature covers)
// and holds the HELD-th put of a project file until `release`. `events` says 'change' on each
// request; `puts` lists the file puts in the order they arrived.
function startHoldingProxy(frontPort) {
  const proxy = { puts: [], events: new EventEmitter(), held: null };
  proxy.server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const headers = {};
      for (let i = 0; i < req.rawHeaders.length; i += 2) {
        const name = req.rawHeaders[i];
        if (!['expect', 'connection', 'transfer-encoding'].includes(name.toLowerCase())) headers[name] = req.rawHeaders[i + 1];
      }
      headers['Content-Length'] = String(body.length);
      const forward = () => {
        const back = http.request({ host: '127.0.0.1', port: frontPort, method: req.method, path: req.url, headers }, (answer) => {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
        });
        back.on('error', (e) => {
          res.writeHead(502);
          res.end(e.message);
        });
        back.end(body);
      };
      const isFilePut = req.method === 'PUT' && req.url.startsWith('/b/u1/shop/f');
      if (isFilePut) proxy.puts.push(req.url);
      if (isFilePut && proxy.puts.length === HELD) proxy.held = forward;
      else forward();
      proxy.events.emit('change');
    });
  });
  proxy.release = () => {
    const go = proxy.held;
    proxy.held = null;
    go();
  };
  return new Promise((resolve) => proxy.server.listen(0, '127.0.0.1', () => resolve(proxy)));
}

async function makeProject() {
  const root = path.join(work, 'shop');
  fs.mkdirSync(root, { recursive: true });
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify({ projectName: 'Shop', projectDescription: 'Many files',
    type: 'vantrel', serverHostname: '127.0.0.1', serverPort: await freePort() }));
  for (let i = 0; i < FILES; ++i) fs.writeFileSync(path.join(root, `f${String(i).padStart(3, '0')}.txt`), `file ${i}\n`);
  return root;
}

// The harness with its standard output and error on one pipe (in the order written).
function startHarness(root, env) {
  const home = path.join(work, 'home');
  for (const d of ['c', 'd']) fs.mkdirSync(path.join(home, d), { recursive: true });
  const child = spawn('/bin/sh', ['-c', 'exec "$0" "$@" 2>&1', HARNESS, '--root', root], {
    env: Object.assign({}, process.env, env, {
      HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'), TMPDIR: home,
      QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
    }),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const h = { child, out: '', events: new EventEmitter(), code: null };
  child.stdout.on('data', (c) => { h.out += c; h.events.emit('change'); });
  h.exited = new Promise((resolve) => child.on('exit', (code) => { h.code = code; h.events.emit('change'); resolve(code); }));
  h.send = (line) => child.stdin.write(`${line}\n`);
  h.until = (check, what, ms = 60000) => waitFor(h.events, check, what, ms);
  // Ends the harness at once when it still runs (a check failed), and waits for its end.
  h.kill = async () => {
    if (h.code === null) {
      child.kill('SIGKILL');
      await h.exited;
    }
  };
  return h;
}

// Waits for the preview server, asks for a publish and accepts the confirmation sheet. Resolves
// with the offset in `h.out` at which the publish was asked for.
async function publishConfirmed(h) {
  await h.until(() => /^listening on [1-9]/m.test(h.out), 'the preview server', 120000);
  const from = h.out.length;
  h.send('publish');
  await h.until(() => /^sheet: Confirm publish/m.test(h.out.slice(from)), 'the confirmation sheet');
  h.send('sheet OK');
  return from;
}

// Names of the program's threads (Linux).
function threadNames(pid) {
  const tasks = `/proc/${pid}/task`;
  return fs.readdirSync(tasks).map((t) => {
    try {
      return fs.readFileSync(`${tasks}/${t}/comm`, 'utf8').trim();
    } catch {
      return '';
    }
  });
}

// A store whose listing never ends: every page is truncated and names the next. `pages` counts
// the listing requests in the order they came.
function startEndlessStore() {
  const store = { pages: 0, events: new EventEmitter() };
  store.server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const page = store.pages++;
      const body = `<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t${page}` +
        `</NextContinuationToken><Contents><Key>u1/shop/k${page}</Key></Contents></ListBucketResult>`;
      res.writeHead(200, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
      store.events.emit('change');
    });
  });
  return new Promise((resolve) => store.server.listen(0, '127.0.0.1', () => resolve(store)));
}

// Quitting while the publish preparation follows an endless listing: the listing stops at once
// (at most the page under way is asked for after the quit began) and the program ends cleanly.
async function quitDuringEndlessListing(servicePort, root) {
  const store = await startEndlessStore();
  const h = startHarness(root, {
    VANTREL_API_BASE_URL: `http://127.0.0.1:${servicePort}/v2`,
    VANTREL_S3_ENDPOINT: `http://127.0.0.1:${store.server.address().port}`,
  });
  try {
    const from = await publishConfirmed(h);
    await h.until(() => h.out.slice(from).includes('sheet: Confirm publish | You are publishing more than 250 files'), 'the many-files sheet');
    h.send('sheet OK');
    await waitFor(store.events, () => store.pages >= 20, 'twenty listing pages', 120000);
    const quitAt = h.out.length;
    h.send('quit');
    // The preparation is the one storage transfer the quit waits for.
    await h.until(() => h.out.slice(quitAt).includes(QUIT_LINE), 'the quit to wait for the preparation');
    const pagesAtQuitLine = store.pages;
    const code = await h.exited;
    assert.strictEqual(code, 0, h.out.slice(-4000));
    assert.ok(store.pages <= pagesAtQuitLine + 1, `${store.pages - pagesAtQuitLine} pages asked for after the quit`);
    assert.ok(!/ERROR: \w+Sanitizer|runtime error:/.test(h.out), h.out.slice(-4000));
  } catch (e) {
    console.log(h.out.slice(-20000));
    throw e;
  } finally {
    await h.kill();
    store.server.close();
  }
}

// Quitting while the answer to a put drips: the program ends at once, with its quit status. The
// client's limit on a request as a whole is left as it is in use: for the 10 MiB file whose answer
// drips it is over 12 minutes, so only the quit can end that put while the test runs.
async function quitDuringDrippingPut(storage, servicePort) {
  const root = await makePublishProject(work, 'dripping');
  await storage.drip('PUT', /\/big\.bin$/);
  const h = startHarness(root, {
    VANTREL_API_BASE_URL: `http://127.0.0.1:${servicePort}/v2`,
    VANTREL_S3_ENDPOINT: `http://127.0.0.1:${storage.front}`,
  });
  try {
    await publishConfirmed(h);
    const dripping = () => storage.requests().some((r) => r.dripped && r.method === 'PUT' && r.target.endsWith('/big.bin'));
    await h.until(dripping, 'the put of big.bin to drip', 120000);
    // The answer has begun to drip: the put is under way and bytes keep arriving.
    const quitAt = h.out.length;
    h.send('quit');
    await h.until(() => h.out.slice(quitAt).includes(QUIT_LINE), 'the quit to stop the upload');
    const code = await h.exited;
    assert.strictEqual(code, 0, h.out.slice(-4000));
    assert.ok(!/^(progress: |report .*"status":"105")/m.test(h.out.slice(h.out.indexOf(QUIT_LINE, quitAt))),
      'a relay after the quit');
    assert.ok(!/ERROR: \w+Sanitizer|runtime error:/.test(h.out), h.out.slice(-4000));
  } catch (e) {
    console.log(h.out.slice(-20000));
    throw e;
  } finally {
    await h.kill();
    await storage.drip();
  }
}

async function main() {
  const s3Log = path.join(work, 's3.log');
  const storage = await startStorage(work);
  const proxy = await startHoldingProxy(Number(storage.front));
  const service = await startProgram([STANDIN, '--port', '0', '--fixtures', path.join(__dirname, '..', 'fixtures', 'service'),
    '--log', path.join(work, 'service.log'), '--storage', storage.url], /listening (\d+)\n/);
  execFileSync('secret-tool', ['store', '--label=token', 'xdg:schema', 'io.vantrel.Vantrel', 'name', 'token'], { input: 'T1' });

  const root = await makeProject();
  const h = startHarness(root, {
    VANTREL_API_BASE_URL: `http://127.0.0.1:${service.m[1]}/v2`,
    VANTREL_S3_ENDPOINT: `http://127.0.0.1:${proxy.server.address().port}`,
  });
  const filePutsLogged = () => fs.readFileSync(s3Log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .filter((r) => r.method === 'PUT' && r.target.startsWith('/b/u1/shop/f'));
  try {
    await h.until(() => /^listening on [1-9]/m.test(h.out), 'the preview server', 120000);
    let from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes('sheet: Confirm publish | Are you sure you wish to publish'), 'the first-publish sheet');
    from = h.out.length;
    h.send('sheet OK');
    await h.until(() => h.out.slice(from).includes('sheet: Confirm publish | You are publishing more than 250 files'), 'the many-files sheet');
    h.send('sheet OK');
    await waitFor(proxy.events, () => proxy.held, `the ${HELD}th file put`, 120000);
    await h.until(() => /^progress: /m.test(h.out), 'a progress relay');

    // The upload's worker waits on the held put; the quit stops it, and the put under way ends
    // without its answer (the proxy never forwards it while the program runs).
    assert.ok(threadNames(h.child.pid).includes('s3 upload'), threadNames(h.child.pid).join());
    const quitAt = h.out.length;
    const putsAtQuit = proxy.puts.length;
    h.send('quit');
    await h.until(() => h.out.slice(quitAt).includes(QUIT_LINE), 'the quit to stop the transfer');
    const code = await h.exited;

    const out = h.out;
    const afterQuit = out.slice(out.indexOf(QUIT_LINE, quitAt));
    assert.strictEqual(code, 0, out.slice(-4000));
    assert.ok(!/^(progress: |report .*"status":"105")/m.test(afterQuit), `a relay after the quit:\n${afterQuit}`);
    assert.strictEqual(proxy.puts.length, putsAtQuit, 'no put begun after the quit');
    const logged = filePutsLogged();
    assert.strictEqual(logged.length, HELD - 1, 'the held put never reached the store');
    assert.ok(logged.every((r) => r.status === 200), JSON.stringify(logged.map((r) => r.status)));
    assert.ok(!/ERROR: \w+Sanitizer|runtime error:/.test(out), out.slice(-4000));
    await quitDuringEndlessListing(service.m[1], root);
    await quitDuringDrippingPut(storage, service.m[1]);
    console.log('ok');
  } catch (e) {
    console.log(h.out.slice(-20000));
    throw e;
  } finally {
    if (proxy.held) proxy.release();
    await h.kill();
    proxy.server.close();
    storage.child.kill();
    service.child.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The real program in simple mode with a partner server (partner.js on the project folder): its
// Node proxy on the project's port tags the partner's pages, answers the refresh's update request
// (the line on the program's standard output), warns once when the partner stops; the remote
// inspector serves its script and refuses other sites' pages; SIGTERM leaves no Node child. With
// the proxy's and the inspector's ports held elsewhere: both warnings and the stopped-proxy sheet.
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const zlib = require('zlib');
const { App, freePort, page, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();
const NODEBIN = path.join(__dirname, '..', '..', 'resources', 'nodebin');
for (const needed of [path.join(NODEBIN, 'node_modules', 'http-proxy'), path.join(NODEBIN, 'node_modules', 'weinre-server'),
  path.join(__dirname, 'node_modules', 'ws')]) {
  if (!fs.existsSync(needed)) {
    console.log(`SKIP: ${needed} is missing (run scripts/install-deps.sh)`);
    process.exit(77);
  }
}
const { startPartner } = require('./partner');

// The project's port (the proxy's) and the inspector's, this run's own (set in main).
let P;
let R;
const LIVE = "<script async='async' src='/_vantrel_liverefresh'></script>";
const proxyWarning = () => `The server could not be started http://127.0.0.1:${P}, either the local hostname and port ` +
  'are incorrect or the simple mode partner server 127.0.0.1:';
const DEBUG_WARNING = 'The remote debug server could not be started, either the local hostname and port are incorrect ' +
  'or the server did not respond!';

function request(port, target, headers = {}, { method = 'GET', body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// The proxy's answer is its only sign of being ready.
async function answers(port, target) {
  for (let i = 0; i < 800; i += 1) {
    try {
      return await request(port, target);
    } catch (e) {
      await new Promise((r) => setTimeout(r, 25));
    }
  }
  throw new Error(`nothing answers on ${port}`);
}

function makeSimpleProject(app, partnerPort, { replace = false, ...extra } = {}) {
  app.port = P;
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign({
    projectName: 'S', type: 'simple', serverHostname: '127.0.0.1', serverPort: P,
    simpleModePartnerServer: `127.0.0.1:${partnerPort}`,
  }, extra)));
  if (replace) return;
  fs.writeFileSync(app.file('index.html'), page('one'));
  fs.mkdirSync(app.file('css'));
  fs.writeFileSync(app.file('css/site.css'), 'h1 { color: rgb(255, 0, 0); }');
}

function nodeChildren(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').filter(Boolean).map(Number);
  } catch (e) {
    return [];
  }
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return false;
  }
};

async function runningProject() {
  const app = new App();
  const partner = await startPartner(app.project);
  makeSimpleProject(app, partner.port, { remoteDebugPort: R });
  try {
    await app.start([], { stdout: true });
    const r = app.project;

    // Pages through the proxy: the inspector's tag first, then the live tag.
    const tagged = await answers(P, '/');
    assert.ok(tagged.headers['set-cookie'], `${tagged.status} ${JSON.stringify(tagged.headers)} ${tagged.body}\n${app.log}`);
    const body = tagged.body.toString();
    assert.ok(body.endsWith(`target-script-min.js#${tagged.headers['set-cookie'][0].match(/=([^;]+);/)[1]}'></script>\n` +
      `${LIVE}</body></html>`), body);
    const known = await request(P, '/gz/index.html', { cookie: 'VanDebugSession=S1', 'accept-encoding': 'gzip' });
    assert.strictEqual(zlib.gunzipSync(known.body).toString(), page('one').replace('</body>',
      `<script src='http://127.0.0.1:${R}/target/target-script-min.js#S1'></script>\n${LIVE}</body>`));
    assert.strictEqual(known.headers['content-encoding'], 'gzip');
    assert.strictEqual(known.headers['content-length'], String(known.body.length));
    assert.strictEqual(zlib.gunzipSync((await request(P, '/gz/index.html', { 'user-agent': 'Vantrel' })).body).toString(),
      page('one'));
    assert.strictEqual((await request(P, '/redirect')).headers.location, `http://127.0.0.1:${P}/login`);

    // The inspector answers on R.
    assert.strictEqual((await answers(R, '/target/target-script-min.js')).status, 200);
    assert.strictEqual((await request(R, '/client')).status, 301);

    // Both answer this machine's names only; the inspector allows the project's pages across
    // origins (the proxy's port here) and no other site.
    for (const port of [P, R]) {
      const foreign = await request(port, '/', { host: 'evil.example' });
      assert.strictEqual(foreign.status, 403, `${port}: ${foreign.body}`);
      assert.ok(foreign.body.toString().startsWith('This preview does not answer to that host name.'));
      assert.strictEqual((await request(port, '/', { host: `localhost:${port}` })).status, 200);
    }
    const pages = await request(R, '/ws/target', { origin: `http://127.0.0.1:${P}` });
    assert.strictEqual(pages.headers['access-control-allow-origin'], `http://127.0.0.1:${P}`);
    for (const origin of ['http://evil.example', `http://127.0.0.1:${P + 100}`]) {
      const other = await request(R, '/ws/target', { origin });
      assert.strictEqual(other.headers['access-control-allow-origin'], undefined, origin);
    }
    // Another site's page is refused, its simple requests too (a POST of text/plain goes out
    // without a preflight): no channel is made, and none it guesses is reached. Channels are
    // numbered in the order they are made, so the next number shows that none was made between.
    const inspector = (target, headers, body) => request(R, target,
      { host: `127.0.0.1:${R}`, 'content-type': 'text/plain', ...headers }, { method: 'POST', body });
    const channelNumber = (r) => {
      assert.strictEqual(r.status, 200, r.body.toString());
      return Number(JSON.parse(r.body).channel.replace(/^c-/, ''));
    };
    const made = channelNumber(await inspector('/ws/client', { origin: `http://127.0.0.1:${P}` }, '{}'));
    const evaluate = JSON.stringify([JSON.stringify({ interface: 'WeinreClientCommands', method: 'connectTarget',
      args: [`c-${made}`, `t-${made + 1}`] }), JSON.stringify({ interface: 'Runtime', method: 'evaluate', args: ['1'] })]);
    for (const headers of [{ origin: 'https://evil.example' }, { origin: 'null' }, { 'sec-fetch-site': 'cross-site' }]) {
      for (const [target, body] of [['/ws/client', '{}'], [`/ws/client/c-${made}`, evaluate]]) {
        const refused = await inspector(target, headers, body);
        assert.strictEqual(refused.status, 403, `${target} ${JSON.stringify(headers)}: ${refused.body}`);
        assert.strictEqual(refused.headers['access-control-allow-origin'], undefined);
      }
    }
    assert.strictEqual(channelNumber(await inspector('/ws/client', { origin: `http://127.0.0.1:${P}` }, '{}')), made + 1);

    // The update request, and the one a saved stylesheet sends.
    const update = await request(P, '/_vantrel_update?guid=G&url=css%2Fa.css');
    assert.deepStrictEqual(JSON.parse(update.body), { guid: 'G', url: 'css/a.css' });
    await app.logged(`build pass: report 200 for ${r}`);
    fs.writeFileSync(app.file('css/site.css'), 'h1 { color: rgb(0, 128, 0); }');
    await new Promise((resolve, reject) => {
      const check = () => /^update \{"guid":"[0-9A-Fa-f-]{36}","url":"css\/site\.css"\}$/m.test(app.out);
      const timer = setTimeout(() => reject(new Error(`no update line for css/site.css in:\n${app.out}`)), 20000);
      const test = () => { if (check()) { clearTimeout(timer); app.events.off('change', test); resolve(); } };
      app.events.on('change', test);
      test();
    });
    assert.ok(!partner.log.some((l) => /_vantrel/i.test(l)), `the partner saw: ${partner.log}`);
    assert.strictEqual(app.count('issue (warning)'), 0, app.log);

    // The partner stops: a 502 page with the live tag, and one warning for a burst of requests.
    await partner.close();
    const gone = await request(P, '/');
    assert.strictEqual(gone.status, 502);
    assert.ok(gone.body.toString().includes(`${LIVE}</body>`));
    await request(P, '/again');
    await app.logged(`issue (warning) ${path.join(r, 'vantrel.json')}: ${proxyWarning()}${partner.port} did not respond!`);

    // SIGTERM: the program ends and takes its Node children with it.
    const children = nodeChildren(app.child.pid);
    assert.ok(children.length >= 2, `the proxy and the inspector run: ${children}`);
    app.child.kill('SIGTERM');
    await app.exited;
    for (const pid of children) {
      for (let i = 0; i < 200 && alive(pid); i += 1) await new Promise((res) => setTimeout(res, 25));
      assert.ok(!alive(pid), `child ${pid} outlived the program`);
    }
    assert.strictEqual(app.count('issue (warning)'), 1, app.log);
  } catch (e) {
    console.log(app.log.slice(-20000));
    throw e;
  } finally {
    await partner.close().catch(() => {});
    await app.stop();
  }
}

async function heldPorts() {
  const app = new App();
  const partner = await startPartner(app.project);
  makeSimpleProject(app, partner.port, { remoteDebugPort: R });
  const holders = [];
  for (const port of [P, R]) {
    const holder = net.createServer();
    await new Promise((resolve) => holder.listen(port, '127.0.0.1', resolve));
    holders.push(holder);
  }
  try {
    // The inspector's port is found busy before its start: the warning without a process.
    await app.start();
    const settings = path.join(app.project, 'vantrel.json');
    await app.logged(`issue (warning) ${settings}: ${DEBUG_WARNING}`);
    await app.logged(`issue (warning) ${settings}: ${proxyWarning()}${partner.port} did not respond!`);
    await app.logged('sheet: Warning!: The local server or the partner server has stopped responding');
  } catch (e) {
    console.log(app.log.slice(-20000));
    throw e;
  } finally {
    for (const h of holders) h.close();
    await partner.close();
    await app.stop();
  }
}

// Runs the program once more on `folder` with `app`'s folders: it hands the folder to the
// running program and ends.
function handOver(app, folder) {
  const h = app.home;
  const env = Object.assign({}, process.env, {
    HOME: h, XDG_CONFIG_HOME: path.join(h, 'c'), XDG_DATA_HOME: path.join(h, 'd'),
    XDG_RUNTIME_DIR: path.join(h, 'r'), QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
  });
  execFileSync(process.env.VANTREL_BINARY, [folder], { env, stdio: 'ignore', timeout: 60000 });
}

// The preview server itself answers on P (the partner hears nothing of it).
async function servedOnP(app, partner, heading) {
  const heard = partner.log.length;
  const r = await request(P, '/index.html');
  assert.strictEqual(r.status, 200, app.log);
  assert.ok(r.body.toString().includes(`<h1>${heading}</h1>`), r.body.toString());
  assert.strictEqual(partner.log.length, heard, `the partner answered: ${partner.log.slice(heard)}`);
}

// Leaving simple mode keeps the configured port: the proxy's exit is waited for before the
// preview server listens. Both ways: the settings turned into a full project's, and a full
// project with the same "serverPort" handed to the running program.
async function leavingSimpleMode() {
  const app = new App();
  const partner = await startPartner(app.project);
  makeSimpleProject(app, partner.port);
  try {
    await app.start();
    await answers(P, '/');
    const previews = app.count(`preview at http://127.0.0.1:${P}/`);

    // 1. The settings reloaded as a full project's.
    fs.writeFileSync(app.file('vantrel.json'), JSON.stringify({
      projectName: 'S', type: 'vantrel', serverHostname: '127.0.0.1', serverPort: P }));
    await app.logged(`preview at http://127.0.0.1:${P}/`, previews + 1, 30000);
    await servedOnP(app, partner, 'one');

    // 2. Simple mode again, then a full project with the same port handed over.
    makeSimpleProject(app, partner.port, { replace: true });
    await app.logged('restarting', 2, 30000);
    await answers(P, '/');
    const other = path.join(app.home, 'full');
    fs.mkdirSync(other);
    fs.writeFileSync(path.join(other, 'vantrel.json'), JSON.stringify({
      projectName: 'Full', type: 'vantrel', serverHostname: '127.0.0.1', serverPort: P }));
    fs.writeFileSync(path.join(other, 'index.html'), page('full'));
    const before = app.count(`preview at http://127.0.0.1:${P}/`);
    handOver(app, other);
    await app.logged(`preview at http://127.0.0.1:${P}/`, before + 1, 30000);
    await servedOnP(app, partner, 'full');
    assert.strictEqual(app.count('could not listen on port'), 0, app.log);
  } catch (e) {
    console.log(app.log.slice(-20000));
    throw e;
  } finally {
    await partner.close();
    await app.stop();
  }
}

async function main() {
  P = await freePort();
  do R = await freePort(); while (R === P);
  await runningProject();
  await heldPorts();
  await leavingSimpleMode();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The whole road of a save, against the real program on fixture F: the replies before any
// refresh, refreshes reaching `ws` clients and the long poll, the socket's checks and relays,
// the watching marker removed without a pass or a refresh, one reload for settings that turn the
// site map on, and Chromium reloading a saved page and swapping a saved
// stylesheet in place.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { EventEmitter } = require('events');
const {
  requireBrowserOrSkip, launchChromium, waitFor, loadCounter, checkPageReload, checkStylesheetSwap,
} = require('./browser');
const { App, makeProject, page, requireProgramOrSkip, passTookIn } = require('./app');

const playwright = requireBrowserOrSkip();
requireProgramOrSkip();
const WebSocket = require('ws');

// The project's address, on its own port (set in main).
let BASE;
const RESOURCES = process.env.VANTREL_RESOURCES || path.join(__dirname, '..', '..', 'resources');
const GUID = /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/;

function get(target) {
  return new Promise((resolve, reject) => {
    http.get(BASE + target, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    }).on('error', reject);
  });
}

function longPoll() {
  return get('/_vantrel_longpoll?' + Date.now()).then((r) => {
    const m = r.body.match(/^\{ 'pollGuid': '(.*)','pollUrl': '(.*)'\}$/);
    assert.ok(m, r.body);
    return { guid: m[1], url: m[2] };
  });
}

// A socket client that keeps what it receives.
function client(options = {}, target = '/vantrel_ws') {
  const ws = new WebSocket(BASE.replace(/^http/, 'ws') + target, options);
  const events = new EventEmitter();
  const c = { ws, events, messages: [], status: 0 };
  ws.on('message', (data, binary) => {
    if (!binary) c.messages.push(data.toString());
    events.emit('change');
  });
  ws.on('unexpected-response', (req, res) => {
    c.status = res.statusCode;
    events.emit('change');
  });
  ws.on('open', () => {
    c.status = 101;
    events.emit('change');
  });
  ws.on('error', () => events.emit('change'));
  c.opened = () => waitFor(events, () => c.status, 'the upgrade answer');
  c.take = (n, what) => waitFor(events, () => c.messages.length >= n && c.messages.splice(0, n), what);
  return c;
}

// Runs `write` and waits for the pass that it starts, and for a pass on a later marker save,
// so that every pass the write caused has reported; returns how many passes started for `dir`.
async function passesFor(app, dir, write) {
  const start = `build pass: start ${dir} flag`;
  const before = app.count(start);
  write();
  await app.logged(start, before + 1);
  const from = app.log.length;
  fs.mkdirSync(app.file('marker'), { recursive: true });
  fs.writeFileSync(app.file('marker/m.txt'), String(Date.now()));
  await passTookIn(app, app.file('marker'), from);
  return app.count(start) - before;
}

// A save whose pass has reported: every event before it has had its pass by then.
async function sentinel(app) {
  const from = app.log.length;
  fs.mkdirSync(app.file('marker'), { recursive: true });
  fs.writeFileSync(app.file('marker/m.txt'), String(Date.now()));
  await passTookIn(app, app.file('marker'), from);
}

async function main() {
  const app = new App();
  await makeProject(app);
  BASE = `http://127.0.0.1:${app.port}`;
  fs.mkdirSync(app.file('models'));
  fs.writeFileSync(app.file('models/site.json'), '{"title": "Live"}');
  let browser;
  const sockets = [];
  try {
    await app.start();
    await app.logged('build pass: report 200 for ' + app.project);

    // 1. The start-up pass rebuilds the collections and ends that step with a full refresh, so
    // the program has a refresh id from its first pass on (the replies before any refresh are
    // shown against the server itself in the watcher tests). The id is set once the refresh
    // has gone to the open sockets: the clients below open after it and never see it.
    // Asked for as a long-polling page asks (more often than its once a second).
    const deadline = Date.now() + 20000;
    let startup = await longPoll();
    while (startup.guid === '(null)') {
      assert.ok(Date.now() < deadline, 'timed out waiting for the start-up refresh');
      await new Promise((resolve) => setTimeout(resolve, 50));
      startup = await longPoll();
    }
    assert.match(startup.guid, GUID);
    assert.strictEqual(startup.url, '');
    // Start-up minifies the script: no comments, shorter than the resource as written. Nothing
    // waits for the minifier (on a busy machine it may end after the first pass): the script is
    // served as written until it is done, so the test asks again until the minified script is
    // served, and fails at once when the minifier failed.
    const written = fs.readFileSync(path.join(RESOURCES, 'socket.js'), 'utf8');
    const minified = (body) => body.length < written.length && !body.includes('/*') &&
      !body.includes('Live refresh for pages');
    const until = Date.now() + 60000;
    let script = await get('/_vantrel_liverefresh');
    while (script.status === 200 && !minified(script.body)) {
      assert.ok(!app.log.includes('not compressing'), 'the script was minified');
      assert.ok(Date.now() < until, `timed out waiting for the minified script: ${script.body.length} bytes served`);
      await new Promise((resolve) => setTimeout(resolve, 100));
      script = await get('/_vantrel_liverefresh');
    }
    assert.strictEqual(script.status, 200);
    assert.ok(!app.log.includes('not compressing'), 'the script was minified');
    assert.ok(script.body.includes(`'${startup.guid}'`) || script.body.includes(`"${startup.guid}"`),
      'the script carries the refresh id');
    assert.strictEqual(script.headers['content-type'], 'application/json');
    assert.strictEqual(script.headers['cache-control'], 'max-age=0');
    assert.strictEqual(script.headers['x-content-type-options'], undefined);

    // 2. Two clients; an in-place save of the page, then of the stylesheet.
    const a = client({ origin: BASE });
    const b = client();
    sockets.push(a, b);
    await a.opened();
    await b.opened();
    assert.strictEqual(await passesFor(app, app.project, () => fs.writeFileSync(app.file('index.html'), page('one'))), 1);
    // One reload for the pass, though the page is both a changed page and a file outside every
    // preprocessor location (the next message each client takes is the stylesheet's).
    assert.deepStrictEqual(await a.take(1, 'the reload for a'), ['live']);
    assert.deepStrictEqual(await b.take(1, 'the reload for b'), ['live']);
    const first = await longPoll();
    assert.match(first.guid, GUID);
    assert.strictEqual(first.url, '');

    const css = app.file('css');
    assert.strictEqual(await passesFor(app, css, () => fs.writeFileSync(app.file('css/site.css'), 'h1 { color: rgb(255, 0, 0); }')), 1);
    assert.deepStrictEqual(await a.take(1, 'the stylesheet for a'), ['css/site.css']);
    assert.deepStrictEqual(await b.take(1, 'the stylesheet for b'), ['css/site.css']);
    const second = await longPoll();
    assert.match(second.guid, GUID);
    assert.notStrictEqual(second.guid, first.guid);
    assert.strictEqual(second.url, 'css/site.css');

    // A temporary file renamed over the stylesheet, and a truncate then write: one pass each.
    assert.strictEqual(await passesFor(app, css, () => {
      fs.writeFileSync(app.file('css/.site.css.tmp'), 'h1 { color: rgb(255, 0, 0); }');
      fs.renameSync(app.file('css/.site.css.tmp'), app.file('css/site.css'));
    }), 1);
    assert.strictEqual(await passesFor(app, css, () => {
      const fd = fs.openSync(app.file('css/site.css'), 'r+');
      fs.ftruncateSync(fd, 0);
      fs.writeSync(fd, 'h1 { color: rgb(255, 0, 0); }');
      fs.closeSync(fd);
    }), 1);
    await a.take(2, 'the two saves for a');
    await b.take(2, 'the two saves for b');

    // 3. The socket's checks, and a page URL relayed to every page.
    const query = client({}, '/vantrel_ws?x=1');
    sockets.push(query);
    assert.strictEqual(await query.opened(), 404);
    const evil = client({ origin: 'http://evil.example' });
    sockets.push(evil);
    assert.strictEqual(await evil.opened(), 403);
    a.ws.send('javascript:x');
    a.ws.send(BASE + '/about');
    assert.deepStrictEqual(await a.take(1, 'the relayed URL for a'), [BASE + '/about']);
    assert.deepStrictEqual(await b.take(1, 'the relayed URL for b'), [BASE + '/about']);
    assert.strictEqual((await longPoll()).url, BASE + '/about');

    // 6. The self-test's marker is written about 10 s after opening and removed as its event
    // arrives: no pass, no report and no message, with models in the project (a pass of R would
    // check them and reload the pages).
    const marker = app.file('.filewatching');
    const changes = new EventEmitter();
    const watcher = fs.watch(app.project, () => changes.emit('change'));
    const passesOfRoot = () => app.count(`build pass: start ${app.project} flag`);
    const rootPasses = passesOfRoot();
    try {
      await waitFor(changes, () => fs.existsSync(marker), 'the watching marker', 30000);
      await waitFor(changes, () => !fs.existsSync(marker), 'the marker removed', 30000);
    } finally {
      watcher.close();
    }
    await app.logged('file watcher: the watching marker arrived; watching works');
    // Passes run in the order of their events: once a later save's pass has reported, the
    // marker's events have been taken in.
    await sentinel(app);
    assert.strictEqual(passesOfRoot(), rootPasses, 'the marker started no pass');
    assert.deepStrictEqual(a.messages, [], 'the marker refreshed nothing');
    assert.deepStrictEqual(b.messages, [], 'the marker refreshed nothing');

    // 7. The settings saved with "sitemap": true reload the pages once: the site map's write
    // starts nothing more.
    const settings = JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8'));
    fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign(settings, { sitemap: true })));
    assert.deepStrictEqual(await a.take(1, 'the reload for the settings'), ['live']);
    await waitFor(app.events, () => fs.existsSync(app.file('models/_sitemap.json')), 'the site map', 20000);
    await sentinel(app);
    assert.strictEqual(app.count(`build pass: start ${app.file('models')} flag`), 0, 'no pass of models/');
    assert.deepStrictEqual(a.messages, [], 'one reload');
    b.messages.length = 0;

    // 10. Chromium: a saved page reloads; a saved stylesheet is swapped without a reload.
    browser = await launchChromium(playwright);
    const tab = await browser.newPage();
    const loads = loadCounter(tab);
    // A page announces its URL once its socket is open (the project follows the leader).
    a.messages.length = 0;
    await tab.goto(BASE + '/index.html');
    assert.deepStrictEqual(await a.take(1, 'the page announcing itself'), [BASE + '/index.html']);
    await checkPageReload(tab, loads, app.file('index.html'), page('two'), 'two');
    const seen = await a.take(2, 'the reload and the reloaded page announcing itself');
    assert.deepStrictEqual(seen, ['live', BASE + '/index.html']);
    await checkStylesheetSwap(tab, loads, app.file('css/site.css'));
    const href = await tab.evaluate(() => document.querySelector('link[rel=stylesheet]').href);
    assert.ok(href.includes('_vantrelCache='), href);
    console.log('ok');
  } finally {
    for (const s of sockets) s.ws.terminate();
    if (browser) await browser.close();
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

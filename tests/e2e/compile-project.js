// Shared pieces of the compile tests: the program on a copy of tests/fixtures/compile, a `ws`
// client that records what the pages hear, saves made in one step, and the quiet second that
// each change waits for.
'use strict';
const assert = require('assert');
const { EventEmitter } = require('events');
const fs = require('fs');
const path = require('path');
const { App } = require('./app');
const { waitFor } = require('./browser');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'compile');
const SKIP = 77;

function requireSocketOrSkip() {
  if (!fs.existsSync(path.join(__dirname, 'node_modules', 'ws'))) {
    console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
    process.exit(SKIP);
  }
  return require('ws');
}

// A copy of the fixture in a fresh `App`'s project folder, its settings changed by `settings`,
// then `prepare(app)`; the program is not started.
function copied(settings = (s) => s, prepare = () => {}) {
  const app = new App();
  fs.cpSync(FIXTURE, app.project, { recursive: true });
  const file = app.file('vantrel.json');
  fs.writeFileSync(file, JSON.stringify(settings(JSON.parse(fs.readFileSync(file, 'utf8')))));
  prepare(app);
  return app;
}

// A copy started; `app.selfTest.done()` follows the self-test, and the start-up pass has reported.
async function started(settings, prepare) {
  const app = copied(settings, prepare);
  app.selfTest = selfTest(app.project, app.events, () => app.log);
  await app.start();
  await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escaped(app.project)}$`, 'm'), 120000);
  return app;
}

// Runs `body(app)`; the program's log is printed when it throws, and the program is stopped.
async function withApp(app, body) {
  try {
    await body(app);
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    if (app.selfTest) app.selfTest.close();
    await app.stop();
  }
}

const quiet = (ms = 1000) => new Promise((resolve) => setTimeout(resolve, ms));

// Writes `rel` in one step (a file written beside the project and renamed into it), so that a
// busy machine cannot split the save over two event windows.
function save(app, rel, text) {
  const spare = path.join(app.home, `save-${process.pid}-${Date.now()}`);
  fs.writeFileSync(spare, text);
  fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
  fs.renameSync(spare, app.file(rel));
}

const read = (app, rel) => fs.readFileSync(app.file(rel), 'utf8');
const exists = (app, rel) => fs.existsSync(app.file(rel));
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A `ws` client of the program's live refresh socket; `messages` holds the text messages.
function socketClient(port = 7781) {
  const WebSocket = requireSocketOrSkip();
  const ws = new WebSocket(`ws://127.0.0.1:${port}/vantrel_ws`);
  const events = new EventEmitter();
  const c = { ws, events, messages: [] };
  ws.on('message', (data, binary) => {
    if (!binary) c.messages.push(data.toString());
    events.emit('change');
  });
  ws.on('open', () => events.emit('change'));
  c.opened = () => waitFor(events, () => ws.readyState === WebSocket.OPEN, 'the socket');
  c.heard = (text, n = 1) => waitFor(events, () => c.messages.filter((m) => m === text).length >= n, `${n} x "${text}"`,
    20000);
  c.close = () => ws.close();
  return c;
}

// Saves `rel` (outside every location: refreshed by its own path) and waits for its message.
// Passes run one after another, so every pass started before it has ended by then.
async function marker(app, client, rel = 'marker.css') {
  const n = client.messages.filter((m) => m === rel).length;
  await quiet();
  save(app, rel, `h2 { order: ${n + 1}; }`);
  await client.heard(rel, n + 1);
}

// Follows the program's file-watching self-test; made before the program starts. Ten seconds
// after the start the self-test writes a marker into R; a pass of R removes it (or, when no pass
// came within ten seconds, the self-test itself). `done()` resolves once the marker is gone and
// a pass of R has reported after that: a pass of R would take up any change made meanwhile.
function selfTest(root, events, log) {
  const markerPath = path.join(root, '.filewatching');
  let created = false;
  let removedAt = null;
  const look = () => {
    if (fs.existsSync(markerPath)) created = true;
    else if (created && removedAt === null) removedAt = log().length;
    events.emit('change');
  };
  const watcher = fs.watch(root, look);
  watcher.on('error', () => {});
  const report = new RegExp(`^build pass: report \\d+ for ${escaped(root)}$`, 'm');
  return {
    done: async () => {
      try {
        await waitFor(events, () => removedAt !== null && report.test(log().slice(removedAt)),
          'the file-watching self-test', 90000);
      } finally {
        watcher.close();
      }
    },
    close: () => watcher.close(),
  };
}

module.exports = {
  FIXTURE, assert, copied, started, withApp, quiet, save, read, exists, socketClient, marker, requireSocketOrSkip,
  selfTest,
};

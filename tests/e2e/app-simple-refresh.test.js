// The real program on a copy of tests/fixtures/compile in simple mode with "simpleModeFileTypes"
// [".php"]: a just-saved index.php reloads the pages once; a saved notes.txt while index.php is
// 6 s old reloads nothing. A `ws` client records what the pages hear;
// each "nothing" is checked against a later stylesheet save, whose refresh must be the next message.
'use strict';
const assert = require('assert');
const fs = require('fs');
const { EventEmitter } = require('events');
const { App, requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');
const path = require('path');

requireProgramOrSkip();
if (!fs.existsSync(path.join(__dirname, 'node_modules', 'ws'))) {
  console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
  process.exit(77);
}
const WebSocket = require('ws');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'compile');

function client() {
  const ws = new WebSocket('ws://127.0.0.1:7781/vantrel_ws');
  const events = new EventEmitter();
  const c = { ws, events, messages: [] };
  ws.on('message', (data, binary) => {
    if (!binary) c.messages.push(data.toString());
    events.emit('change');
  });
  ws.on('open', () => events.emit('change'));
  c.opened = () => waitFor(events, () => ws.readyState === WebSocket.OPEN, 'the socket');
  c.count = (n, what) => waitFor(events, () => c.messages.length >= n, what);
  return c;
}

const secondsAgo = (app, rel, s) => {
  const t = (Date.now() - s * 1000) / 1000;
  fs.utimesSync(app.file(rel), t, t);
};

async function main() {
  const app = new App();
  fs.cpSync(FIXTURE, app.project, { recursive: true });
  const file = app.file('vantrel.json');
  const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  Object.assign(settings, { type: 'simple', simpleModeFileTypes: ['.php'], reload: 0 });
  fs.writeFileSync(file, JSON.stringify(settings));
  const r = app.project;
  let ws;
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${r}`);
    ws = client();
    await ws.opened();
    const quiet = () => new Promise((resolve) => setTimeout(resolve, 1000));
    const reportsFor = (folder) => app.countLines(`build pass: report 200 for ${folder}`);

    await quiet();
    ws.messages.length = 0;
    let before = reportsFor(r);
    fs.writeFileSync(app.file('index.php'), '<?php echo 1;');
    await app.loggedLine(`build pass: report 200 for ${r}`, before + 1);
    await ws.count(1, 'the reload for index.php');
    assert.deepStrictEqual(ws.messages, ['live']);

    // notes.txt while index.php is 6 s old: nothing before the marker stylesheet's refresh.
    const marker = async (n) => {
      await quiet();
      fs.writeFileSync(app.file('marker.css'), `h2 { order: ${n}; }`);
      await waitFor(ws.events, () => ws.messages.filter((m) => m === 'marker.css').length >= n, 'the marker');
    };
    await quiet();
    secondsAgo(app, 'index.php', 6);
    before = reportsFor(r);
    fs.writeFileSync(app.file('notes.txt'), 'notes');
    await app.loggedLine(`build pass: report 200 for ${r}`, before + 1);
    await marker(1);
    assert.deepStrictEqual(ws.messages, ['live', 'marker.css'], 'notes.txt reloaded nothing');

    console.log('ok');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    if (ws) ws.ws.close();
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The real program on a copy of tests/fixtures/compile in simple mode. With "simpleModeFileTypes"
// [".php"]: a just-saved index.php reloads the pages once; a minified stylesheet saved 2 s later
// in the same folder reloads nothing (a changed file the pass has seen stops its own reload); a
// saved notes.txt while index.php is 6 s old reloads nothing. Without the list: a saved page.php
// reloads the pages; a saved data.json, with every other file older than 10 s, reloads nothing.
// A `ws` client records what the pages hear; each "nothing" is checked against a later
// stylesheet save, whose refresh must be the next message. Every check waits for the
// file-watching self-test first: its passes would reload the pages for a recent file.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { requireProgramOrSkip } = require('./app');
const {
  started, withApp, quiet, save, socketClient, marker, requireSocketOrSkip,
} = require('./compile-project');

requireProgramOrSkip();
requireSocketOrSkip();

const secondsAgo = (app, rel, s) => {
  const t = (Date.now() - s * 1000) / 1000;
  fs.utimesSync(app.file(rel), t, t);
};

// Every file of the project dated `s` seconds ago.
function allSecondsAgo(app, s) {
  const t = (Date.now() - s * 1000) / 1000;
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(p);
      else fs.utimesSync(p, t, t);
    }
  };
  walk(app.project);
}

// The program in simple mode with `settings`; `body(ws)` runs once the file-watching self-test
// is done, with a socket client.
async function inSimpleMode(settings, prepare, body) {
  const app = await started((s) => Object.assign(s, { type: 'simple', reload: 0 }, settings), prepare);
  let ws;
  await withApp(app, async () => {
    await app.selfTest.done();
    ws = socketClient(app.port);
    await ws.opened();
    await body(app, ws);
  }).finally(() => ws && ws.close());
}

// The messages heard from `change()` up to the refresh of a marker saved after it (a marker saved
// before it first, so that nothing earlier is counted).
async function heardAround(app, ws, change) {
  await marker(app, ws);
  ws.messages.length = 0;
  await change();
  await marker(app, ws);
  return ws.messages;
}

async function listedTypes() {
  await inSimpleMode({ simpleModeFileTypes: ['.php'] }, (a) => fs.writeFileSync(a.file('theme.min.css'), 'h3{order:1}'),
    async (app, ws) => {
      // index.php: one reload. Then, 2 s after that save, two minified stylesheets change: the one
      // beside index.php is seen by a pass that would otherwise find index.php recent.
      assert.deepStrictEqual(await heardAround(app, ws, async () => {
        const saved = Date.now();
        save(app, 'index.php', '<?php echo 1;');
        await ws.heard('live');
        await quiet(Math.max(0, saved + 2000 - Date.now()));
        save(app, 'theme.min.css', 'h3{order:2}');
        save(app, 'styles/main.min.css', 'h1{color:red}');
      }), ['live', 'marker.css'], 'one reload for index.php');

      // notes.txt while index.php is 6 s old: nothing before the marker stylesheet's refresh.
      await quiet();
      secondsAgo(app, 'index.php', 6);
      assert.deepStrictEqual(await heardAround(app, ws, () => save(app, 'notes.txt', 'notes')), ['marker.css'],
        'notes.txt reloaded nothing');
    });
}

async function everyOtherType() {
  await inSimpleMode({}, (a) => allSecondsAgo(a, 60), async (app, ws) => {
    assert.deepStrictEqual(await heardAround(app, ws, async () => {
      save(app, 'page.php', '<?php echo 2;');
      await ws.heard('live');
    }), ['live', 'marker.css'], 'one reload for page.php');

    // data.json (a type that never reloads) with page.php 20 s old and everything else older.
    secondsAgo(app, 'page.php', 20);
    assert.deepStrictEqual(await heardAround(app, ws, () => save(app, 'data.json', '{"a":1}')), ['marker.css'],
      'data.json reloaded nothing');
  });
}

async function main() {
  await listedTypes();
  await everyOtherType();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Shared pieces of the compile tests: the program on a copy of tests/fixtures/compile, saves
// made in one step, the quiet second that each change waits for, and the file-watching
// self-test; the `ws` client and the other pieces of any program's run come from app.js.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const {
  fromFixture, withApp, read, exists, projectReport, socketClient, requireSocketOrSkip,
} = require('./app');
const { waitFor } = require('./browser');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'compile');
const MARKER_TAKEN = 'file watcher: the watching marker arrived; watching works';

// A copy of the fixture in a fresh `App`'s project folder on a port of its own, its settings
// changed by `settings`, then `prepare(app)`; the program is not started.
const copied = (settings, prepare) => fromFixture(FIXTURE, settings, prepare);

// A copy started; `app.selfTest.done()` follows the self-test, and the start-up pass has reported.
async function started(settings, prepare) {
  const app = await copied(settings, prepare);
  app.selfTest = selfTest(app.project, app.events, () => app.log);
  await app.start();
  await app.loggedMatch(projectReport(app), 120000);
  return app;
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

// Saves `rel` (outside every location: refreshed by its own path) and waits for its message.
// Passes run one after another, so every pass started before it has ended by then.
async function marker(app, client, rel = 'marker.css') {
  const n = client.messages.filter((m) => m === rel).length;
  await quiet();
  save(app, rel, `h2 { order: ${n + 1}; }`);
  await client.heard(rel, n + 1);
}

// Follows the program's file-watching self-test; made before the program starts. Ten seconds
// after the start the self-test writes a marker into R; the watcher removes it as its event
// arrives, without a pass (or, when no event came within ten seconds, the self-test itself).
// `done()` resolves once the marker is gone and the watcher has said so.
function selfTest(root, events, log) {
  const name = '.filewatching';
  const markerPath = path.join(root, name);
  let created = false;
  let removedAt = null;
  // An event naming the marker means it was made, even when it is gone by the time the event is
  // handled (a busy test process may take both the creation and the removal in one go).
  const look = (_, file) => {
    if (file === name || fs.existsSync(markerPath)) created = true;
    if (created && removedAt === null && !fs.existsSync(markerPath)) removedAt = log().length;
    events.emit('change');
  };
  const watcher = fs.watch(root, look);
  watcher.on('error', () => {});
  return {
    done: async () => {
      try {
        await waitFor(events, () => removedAt !== null && log().includes(MARKER_TAKEN),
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

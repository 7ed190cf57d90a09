// The program's own state files that cannot be read are kept, never overwritten: the recent
// projects list cut short mid-entry (as a full disk or a crash leaves it) is kept byte for byte
// as "recent-documents.json.broken" once the real program starts and lists the opened project in
// a new file; the log says so. An empty list file is no fault and leaves no ".broken" copy.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip, makeProject, withApp } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

// Starts `app` with `text` as its recent projects file; resolves with the file's path once the
// program has listed the opened project there.
async function startWithRecent(app, text) {
  const folder = path.join(app.home, 'd', 'Vantrel');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, 'recent-documents.json');
  fs.writeFileSync(file, text);
  const watcher = fs.watch(folder, () => app.events.emit('change'));
  try {
    await makeProject(app);
    await app.start();
    const listed = () => {
      try {
        return JSON.parse(fs.readFileSync(file, 'utf8')).includes(app.project);
      } catch (e) {
        return false;
      }
    };
    await waitFor(app.events, listed, 'the opened project in the recent list', 30000);
  } finally {
    watcher.close();
  }
  return file;
}

async function main() {
  const truncated = '["/keep/one","/keep/two","/keep/thr';
  const app = new App();
  await withApp(app, async () => {
    const file = await startWithRecent(app, truncated);
    assert.strictEqual(fs.readFileSync(`${file}.broken`, 'utf8'), truncated, 'the unreadable list is kept whole');
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(file, 'utf8')), [app.project]);
    assert.match(app.log, /^recent projects: .*recent-documents\.json cannot be read \(.*\); kept as recent-documents\.json\.broken; starting with an empty list$/m);
  });

  const empty = new App();
  await withApp(empty, async () => {
    const file = await startWithRecent(empty, '');
    assert.ok(!fs.existsSync(`${file}.broken`), 'an empty list is no fault');
  });
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

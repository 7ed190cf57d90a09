// The project folder moved or deleted while the program has it open. Nothing is made at the old
// path: a compile that ends after the move writes neither into the old path nor into a folder
// made again under its name. The program says so once, in the log and as one issue on the
// dashboard's list, and runs no pass until a folder is opened. The file-watching self-test
// writes its marker only into the folder that was opened: a folder made again under the old name
// gets none, and no "unable to track file changes" sheet follows.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, freePort, requireProgramOrSkip, escaped, withApp } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const GONE_LINE = (root) => `file watcher: the project folder ${root} was moved or deleted while open; ` +
  'nothing more is built or written there until a project folder is opened';
const ISSUE = (root) => `issue (Watcher) ${root}: The project folder was moved or deleted while it was open`;
const NO_MARKER = 'file watching self-test: the project folder that was opened is gone; no marker is written';
const SHEET = 'sheet: Error watching project directory';

async function project(app, files) {
  app.port = await freePort();
  const all = Object.assign({
    'vantrel.json': JSON.stringify({ projectName: 'Gone', type: 'vantrel', serverPort: app.port,
      serverHostname: '127.0.0.1', preprocessorLocations: ['less'] }),
    'index.html': '<!DOCTYPE html><p>one</p>',
  }, files);
  for (const [rel, text] of Object.entries(all)) {
    fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
    fs.writeFileSync(app.file(rel), text);
  }
}

// Moved during a compile, and a folder made again under the old name at once.
async function movedDuringCompile() {
  const app = new App();
  const root = app.project;
  await project(app, { 'less/site.less': '@r: 4px;\n.box { border-radius: @r; }\n' });
  // The program's Node waits for the test's word: the start-up pass's Less compile is held.
  const gate = path.join(app.home, 'node-may-start');
  const slowNode = path.join(app.home, 'slow-node');
  fs.writeFileSync(slowNode, '#!/bin/sh\n' +
    `while [ ! -e '${gate}' ]; do /bin/sleep 0.1; done\n` +
    `exec '${process.execPath}' "$@"\n`, { mode: 0o755 });
  const moved = path.join(app.home, 'moved');

  await withApp(app, async () => {
    await app.start([], { env: { VANTREL_NODE: slowNode } });
    await app.logged(`build pass: start ${root} flag ""`);
    fs.renameSync(root, moved);
    fs.mkdirSync(root);
    fs.writeFileSync(path.join(root, 'note.txt'), 'a folder of the same name, not the project');
    fs.writeFileSync(gate, '');

    await app.logged(ISSUE(root), 1, 60000);
    assert.strictEqual(app.count(GONE_LINE(root)), 1, 'said once in the log');
    assert.deepStrictEqual(fs.readdirSync(root), ['note.txt'], 'nothing written into the folder of the old name');
    assert.ok(!fs.existsSync(path.join(moved, 'less', 'site.css')), 'nor through a name that is gone');
    assert.ok(!new RegExp(`^build pass: report \\d+ for ${escaped(root)}$`, 'm').test(app.log),
      'the pass that found it gone reports no success');

    // The self-test ten seconds after opening: no marker into the folder of the old name, and so
    // no sheet. A save there starts no pass.
    fs.writeFileSync(path.join(root, 'index.html'), '<!DOCTYPE html><p>two</p>');
    await waitFor(app.events, () => app.log.includes(NO_MARKER) || fs.existsSync(path.join(root, '.filewatching')),
      'the self-test', 30000);
    assert.ok(!fs.existsSync(path.join(root, '.filewatching')), 'no marker in the folder of the old name');
    assert.ok(!fs.existsSync(path.join(moved, '.filewatching')), 'nor in the moved one');
    assert.strictEqual(app.count(`build pass: start `), 1, 'no pass after the one that found it gone');
    assert.strictEqual(app.count(GONE_LINE(root)), 1, 'still said once');
    assert.strictEqual(app.count(ISSUE(root)), 1, 'one issue');
    assert.ok(!app.log.includes(SHEET), 'no sheet');
    assert.strictEqual(app.child.exitCode, null, 'still running');
  });
}

// Deleted while idle: noticed from the watch on the folder itself, said once.
async function deletedWhileIdle() {
  const app = new App();
  const root = app.project;
  await project(app, { 'less/a.less': '.a { b: c; }\n' });
  await withApp(app, async () => {
    await app.start();
    await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escaped(root)}$`, 'm'), 60000);
    fs.rmSync(root, { recursive: true });
    await app.logged(ISSUE(root));
    await app.loggedLine(`issues listed: 1 after the report for ${root}`);
    const passes = app.count('build pass: start ');
    // Made again and written to: no pass, nothing said again.
    fs.mkdirSync(root);
    fs.writeFileSync(path.join(root, 'index.html'), '<!DOCTYPE html><p>new</p>');
    fs.mkdirSync(path.join(root, 'less'));
    fs.writeFileSync(path.join(root, 'less', 'a.less'), '.a { b: c; }\n');
    await waitFor(app.events, () => app.log.includes(NO_MARKER) || fs.existsSync(path.join(root, '.filewatching')),
      'the self-test', 30000);
    assert.ok(!fs.existsSync(path.join(root, '.filewatching')), 'no marker in the new folder');
    assert.ok(!fs.existsSync(path.join(root, 'less', 'a.css')), 'nothing compiled there');
    assert.strictEqual(app.count(GONE_LINE(root)), 1, 'said once');
    assert.strictEqual(app.count(ISSUE(root)), 1, 'one issue');
    assert.strictEqual(app.count('build pass: start '), passes, 'no pass after it');
  });
}

async function main() {
  await Promise.all([movedDuringCompile(), deletedWhileIdle()]);
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

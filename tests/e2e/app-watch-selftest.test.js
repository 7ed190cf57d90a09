// The file-watching self-test on the real program when the start-up pass outlasts it: a Node that
// is slow to start holds the pass's Less compile until the self-test has checked. The marker goes
// as its event arrives, no "Error watching project directory" sheet shows, the marker starts no
// pass, and saves after the long pass are compiled.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, freePort, requireProgramOrSkip, read, escaped, projectReport, withApp } = require('./app');

requireProgramOrSkip();

const TAKEN = 'file watcher: the watching marker arrived; watching works';
const CHECKED = 'file watching self-test: the marker was taken in time';
const SHEET = 'sheet: Error watching project directory';

async function main() {
  const app = new App();
  app.port = await freePort();
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
    fs.writeFileSync(app.file(rel), text);
  };
  write('vantrel.json', JSON.stringify({ projectName: 'Slow', type: 'vantrel', serverPort: app.port,
    serverHostname: '127.0.0.1', preprocessorLocations: ['less'] }));
  write('less/site.less', '@r: 4px;\n.box { border-radius: @r; }\n');
  // The program's Node (VANTREL_NODE): the machine's, once the test lets it start.
  const gate = path.join(app.home, 'node-may-start');
  const slowNode = path.join(app.home, 'slow-node');
  fs.writeFileSync(slowNode, '#!/bin/sh\n' +
    `while [ ! -e '${gate}' ]; do /bin/sleep 0.1; done\n` +
    `exec '${process.execPath}' "$@"\n`, { mode: 0o755 });

  await withApp(app, async () => {
    await app.start([], { env: { VANTREL_NODE: slowNode } });
    // The self-test writes its marker ten seconds after opening and checks ten seconds later,
    // while the start-up pass still waits for Node.
    await app.loggedMatch(new RegExp(`^(${escaped(CHECKED)}|${escaped(SHEET)})`, 'm'), 60000);
    assert.ok(!app.log.includes(SHEET), 'no sheet');
    assert.strictEqual(app.count(TAKEN), 1, 'the marker was taken as its event arrived');
    assert.ok(!projectReport(app).test(app.log), 'the start-up pass was still running at the check');

    fs.writeFileSync(gate, '');
    await app.loggedMatch(projectReport(app), 60000);
    assert.ok(read(app, 'less/site.css').includes('border-radius: 4px'), 'the start-up pass compiled');

    // A save after it is compiled; once its pass has reported, the marker's events (queued behind
    // the long pass) have been taken in, and they started no pass.
    const spare = path.join(app.home, 'site.less');  // saved in one step: written beside, renamed in
    fs.writeFileSync(spare, '@r: 8px;\n.box { border-radius: @r; }\n');
    fs.renameSync(spare, app.file('less/site.less'));
    await app.loggedLine(`build pass: report 200 for ${app.file('less')}`, 1, 60000);
    assert.ok(read(app, 'less/site.css').includes('border-radius: 8px'), 'the save compiled');
    assert.strictEqual(app.count(`build pass: start ${app.project} flag`), 1, 'one pass over the project');
    assert.ok(!app.log.includes(SHEET), 'no sheet');
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

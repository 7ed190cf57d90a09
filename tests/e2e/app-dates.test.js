// A file's change is any change of its date, earlier or later, its size or its identity, and a
// change seen while the program runs is compiled whatever the output's date: a source restored
// with `cp -p` (an older date), one dated 1970, an output dated in the future, and the saves that
// follow a source dated 2100 at the start are all compiled, on the real program. The same holds
// for a minified copy and a joined file dated 2100: a save of what they are made from rebuilds
// them.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, freePort, requireProgramOrSkip, projectReport, withApp } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const YEAR_2100 = new Date('2100-01-01T00:00:00Z');
const YEAR_2020 = new Date('2020-06-01T12:00:00Z');
const YEAR_1970 = new Date(0);

async function main() {
  const app = new App();
  app.port = await freePort();
  const write = (rel, text, date) => {
    fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
    fs.writeFileSync(app.file(rel), text);
    if (date) fs.utimesSync(app.file(rel), date, date);
  };
  const output = (rel) => {
    try {
      return fs.readFileSync(app.file(rel), 'utf8');
    } catch {
      return '';
    }
  };
  // Waits until the compiled `rel` holds `value` as the value of `v`.
  const compiled = (rel, value, what) =>
    waitFor(app.events, () => new RegExp(`v: ${value};`).test(output(rel)), `${rel} with v: ${value} (${what})`, 30000);

  write('vantrel.json', JSON.stringify({ projectName: 'Dates', type: 'vantrel', serverPort: app.port,
    serverHostname: '127.0.0.1', preprocessorLocations: ['css'] }));
  write('index.html', '<!DOCTYPE html><p>dates</p>');
  write('css/a.scss', 'a { v: 1; }\n');
  write('css/later.scss', 'l { v: 1; }\n', YEAR_2100);
  // A stylesheet whose minified copy, and a join whose output, are dated 2100 (kept at the start).
  write('css/m.css', 'm { v: 1; }\n');
  write('css/m.min.css', 'm{v:0}', YEAR_2100);
  write('css/all.van.css', 'j { v: 1; }\n');
  write('css/all.css', 'j { v: 0; }\n', YEAR_2100);

  await withApp(app, async () => {
    await app.start();
    await app.loggedMatch(projectReport(app), 60000);
    await compiled('css/a.css', 1, 'at the start');
    await compiled('css/later.css', 1, 'a source dated 2100 at the start');

    // A copy restored with `cp -p`: its date (2020) is earlier than the one known.
    const backup = path.join(app.home, 'a.scss');
    fs.writeFileSync(backup, 'a { v: 2; }\n');
    fs.utimesSync(backup, YEAR_2020, YEAR_2020);
    assert.strictEqual(spawnSync('cp', ['-p', backup, app.file('css/a.scss')]).status, 0);
    await compiled('css/a.css', 2, 'restored with cp -p');

    // Unpacked from an archive that dates it 1970.
    write('css/a.scss', 'a { v: 3; }\n', YEAR_1970);
    await compiled('css/a.css', 3, 'dated 1970');

    // The output dated in the future, then the source saved.
    fs.utimesSync(app.file('css/a.css'), YEAR_2100, YEAR_2100);
    write('css/a.scss', 'a { v: 4; }\n');
    await compiled('css/a.css', 4, 'the output dated 2100');

    // Every save after a source dated 2100 at the start (its output is dated now, its saves too).
    write('css/later.scss', 'l { v: 2; }\n');
    await compiled('css/later.css', 2, 'the first save after the start');
    write('css/later.scss', 'l { v: 3; }\n');
    await compiled('css/later.css', 3, 'the second save');

    // A save that replaces the file with one of the same size, dated as it was (to the millisecond).
    const stat = fs.statSync(app.file('css/a.scss'));
    const spare = path.join(app.home, 'spare.scss');
    fs.writeFileSync(spare, 'a { v: 5; }\n');
    fs.utimesSync(spare, stat.atime, stat.mtime);
    fs.renameSync(spare, app.file('css/a.scss'));
    await compiled('css/a.css', 5, 'another file with the same date and size');

    // The minified copy and the joined file dated 2100, then what they are made from saved.
    assert.strictEqual(output('css/m.min.css'), 'm{v:0}');
    assert.strictEqual(output('css/all.css'), 'j { v: 0; }\n');
    write('css/m.css', 'm { v: 2; }\n');
    await waitFor(app.events, () => /v:2/.test(output('css/m.min.css')), 'css/m.min.css minified again', 30000);
    write('css/all.van.css', 'j { v: 2; }\n');
    await compiled('css/all.css', 2, 'the joined file dated 2100');
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Which saves start a pass in the real program, read from its log: hidden and ignored folders,
// a burst of files, a renamed template folder, passes one after another, and the first meeting
// of a file copied with an old date.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { EventEmitter } = require('events');
const { execFileSync } = require('child_process');
const { App, makeProject, passTookIn, requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const SETTLES = 6;
const BURST = 50;
const WINDOW_MS = 100;  // the event stream's batch window

async function main() {
  const app = new App();
  await makeProject(app);
  // One folder per settle: its report can only come from that settle's save.
  for (let i = 1; i <= SETTLES; i++) fs.mkdirSync(app.file(`marks/${i}`), { recursive: true });
  const r = app.project;
  const starts = (dir, flag = '') => app.count(`build pass: start ${dir} flag "${flag}"`);
  // Passes that took in a change of `dir`: its own, and those that took it together with others.
  const tookIn = (dir) => starts(dir) + app.countLines(`build pass: takes in ${dir}`);
  // Passes run one at a time in the order of their events, so once the pass that took in a save
  // made now has reported (its own, or one that took it together with changes asked for
  // meanwhile), every earlier event has had its pass.
  let settles = 0;
  const settle = async () => {
    settles++;
    assert.ok(settles <= SETTLES, 'more settles than marks folders');
    const from = app.log.length;
    fs.writeFileSync(app.file(`marks/${settles}/m.txt`), 'x');
    await passTookIn(app, app.file(`marks/${settles}`), from);
  };
  // The watching self-test writes its marker into the project about 10 s after opening, and a
  // pass removes it: two changes of the name in the project folder, watched from before the
  // start so that neither can be missed. The checks below run after it, so that its passes
  // and batch windows cannot mingle with theirs on a machine slow enough to reach it.
  const selfTest = new EventEmitter();
  let markerChanges = 0;
  const projectWatch = fs.watch(r, (type, name) => {
    if (name === '.filewatching') markerChanges++;
    selfTest.emit('change');
  });
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${r}`);
    await waitFor(selfTest, () => markerChanges >= 2 && !fs.existsSync(app.file('.filewatching')),
      'the watching self-test', 60000);
    projectWatch.close();
    await settle();

    // 4. A hidden folder at the first level starts a pass; the others start none. (A write
    // slowed down past the window may reach the stream in two batches: at least one pass.)
    fs.writeFileSync(app.file('.compass/config.rb'), 'x');
    for (const dir of ['css/.sass-cache', '.github', 'ignore-old', 'converted-html']) {
      fs.writeFileSync(app.file(`${dir}/f.txt`), 'x');
    }
    await settle();
    assert.ok(tookIn(app.file('.compass')) >= 1, 'a pass for .compass');
    // A changed Compass settings file sets watching up again (with a start-up pass, which takes in
    // whatever changed meanwhile): the saves below wait for the new watches.
    await app.logged('File watching set up: ', 2, 30000);
    for (const dir of ['css/.sass-cache', '.github', 'ignore-old', 'converted-html']) {
      assert.strictEqual(tookIn(app.file(dir)), 0, dir);
    }

    // Fifty files written at once: one pass for each batch window the burst spans. A window
    // opens with the first event after idle and takes in everything for 0.1 s, so a burst of
    // T ms spans at most ceil(T / 100) windows: one pass when it took 100 ms or less, and
    // never one per file, however slowly a busy machine writes them.
    const css = app.file('css');
    const before = tookIn(css);
    const began = process.hrtime.bigint();
    for (let i = 0; i < BURST; i++) fs.writeFileSync(app.file(`css/f${i}.txt`), `${i}`);
    const tookMs = Number(process.hrtime.bigint() - began) / 1e6;
    await settle();
    const burstPasses = tookIn(css) - before;
    const windows = Math.max(1, Math.ceil(tookMs / WINDOW_MS));
    assert.ok(burstPasses >= 1 && burstPasses <= windows,
      `${burstPasses} passes for a burst of ${tookMs.toFixed(0)} ms (at most ${windows})`);

    // A renamed template folder: a "rename" pass for it.
    fs.renameSync(app.file('templates'), app.file('views'));
    await app.logged(`build pass: start ${app.file('templates')} flag "rename"`);
    // The move is written into the settings ("templateDirectory": "views"), and watching is set
    // up again for it: the saves below wait for the new watches.
    await app.logged('File watching set up: ', 3, 30000);
    await settle();

    // 5. Saves in two folders: each pass reports before the next starts, over the whole run.
    // (Saves that arrive while a pass runs are taken in together by the next one.)
    const beforeTwo = app.log.length;
    fs.writeFileSync(app.file('css/a.txt'), 'a');
    fs.writeFileSync(app.file('marker/b.txt'), 'b');
    await settle();
    await passTookIn(app, app.file('marker'), beforeTwo);
    const frame = /^build pass: (?:start (.*) flag ".*"|report \d+ for (.*))$/;
    const order = app.log.split('\n').map((l) => l.match(frame)).filter(Boolean)
      .map((m) => (m[1] !== undefined ? ['start', m[1]] : ['report', m[2]]));
    if (order.length % 2) order.pop();  // a pass still under way
    for (let i = 0; i < order.length; i += 2) {
      assert.deepStrictEqual([order[i], order[i + 1]], [['start', order[i][1]], ['report', order[i][1]]],
        `pass ${i / 2 + 1}`);
    }

    // A page copied with its 2001 date is dated now by the first pass that meets it. The copy
    // is made outside the project and moved in whole: a pass meeting it while `cp` was still
    // writing it would date it now before `cp` set the old date.
    const old = path.join(app.home, 'old-src.html');
    fs.writeFileSync(old, '<p>old</p>');
    fs.utimesSync(old, new Date('2001-06-01'), new Date('2001-06-01'));
    execFileSync('cp', ['-p', old, path.join(app.home, 'copied.html')]);
    fs.renameSync(path.join(app.home, 'copied.html'), app.file('copied.html'));
    assert.ok(fs.statSync(app.file('copied.html')).mtimeMs < Date.parse('2002-01-01'), 'copied with its date');
    const startOfTest = Date.now() - 60000;
    await settle();
    assert.ok(fs.statSync(app.file('copied.html')).mtimeMs > startOfTest, 'dated now');
    console.log('ok');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    projectWatch.close();
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

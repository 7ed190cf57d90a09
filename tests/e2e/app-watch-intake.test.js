// Which saves start a pass in the real program, read from its log: hidden and ignored folders,
// a burst of files, a renamed template folder, passes one after another, and the first meeting
// of a file copied with an old date.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { App, makeProject, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();

const SETTLES = 8;  // five, and two more when the burst is written again
const BURST = 50;

async function main() {
  const app = new App();
  makeProject(app.project);
  // One folder per settle: its report can only come from that settle's save.
  for (let i = 1; i <= SETTLES; i++) fs.mkdirSync(app.file(`marks/${i}`), { recursive: true });
  const r = app.project;
  const starts = (dir, flag = '') => app.count(`build pass: start ${dir} flag "${flag}"`);
  // Passes run one at a time in the order of their events, so once a save made now has its
  // report, every earlier event has had its pass.
  let settles = 0;
  const settle = async () => {
    settles++;
    assert.ok(settles <= SETTLES, 'more settles than marks folders');
    fs.writeFileSync(app.file(`marks/${settles}/m.txt`), 'x');
    await app.loggedLine(`build pass: report 200 for ${app.file(`marks/${settles}`)}`);
  };
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${r}`);

    // 4. A hidden folder at the first level starts a pass; the others start none.
    fs.writeFileSync(app.file('.compass/config.rb'), 'x');
    for (const dir of ['css/.sass-cache', '.github', 'ignore-old', 'converted-html']) {
      fs.writeFileSync(app.file(`${dir}/f.txt`), 'x');
    }
    await settle();
    assert.strictEqual(starts(app.file('.compass')), 1);
    for (const dir of ['css/.sass-cache', '.github', 'ignore-old', 'converted-html']) {
      assert.strictEqual(starts(app.file(dir)), 0, dir);
    }

    // Fifty files written at once: one pass. The claim is about a burst shorter than the
    // stream's 0.1 s window; a machine too busy to write them in 50 ms gets another try.
    const css = app.file('css');
    let burstPasses = null;
    for (let attempt = 0; attempt < 3 && burstPasses === null; attempt++) {
      const before = starts(css);
      const began = process.hrtime.bigint();
      for (let i = 0; i < BURST; i++) fs.writeFileSync(app.file(`css/f${i}.txt`), `${attempt} ${i}`);
      const tookMs = Number(process.hrtime.bigint() - began) / 1e6;
      await settle();
      if (tookMs <= 50) burstPasses = starts(css) - before;
      else console.log(`the burst took ${tookMs.toFixed(0)} ms; writing it again`);
    }
    assert.strictEqual(burstPasses, 1);

    // A renamed template folder: a "rename" pass for it.
    fs.renameSync(app.file('templates'), app.file('views'));
    await app.logged(`build pass: start ${app.file('templates')} flag "rename"`);
    await settle();

    // 5. Saves in two folders: each pass reports before the next starts.
    const from = app.log.length;
    fs.writeFileSync(app.file('css/a.txt'), 'a');
    fs.writeFileSync(app.file('marker/b.txt'), 'b');
    await settle();
    const order = app.log.slice(from).split('\n').filter((l) => l.startsWith('build pass: start') ||
      l.startsWith('build pass: report')).map((l) => l.split(' ')[2]);
    assert.ok(order.length >= 4, order.join());
    for (let i = 0; i < order.length; i += 2) assert.deepStrictEqual(order.slice(i, i + 2), ['start', 'report'], order.join());

    // A page copied with its 2001 date is dated now by the first pass that meets it. The
    // source lies outside the project: a pass that met it there would date it now first.
    const old = path.join(app.home, 'old-src.html');
    fs.writeFileSync(old, '<p>old</p>');
    fs.utimesSync(old, new Date('2001-06-01'), new Date('2001-06-01'));
    execFileSync('cp', ['-p', old, app.file('copied.html')]);
    assert.ok(fs.statSync(app.file('copied.html')).mtimeMs < Date.parse('2002-01-01'), 'copied with its date');
    const startOfTest = Date.now() - 60000;
    await settle();
    assert.ok(fs.statSync(app.file('copied.html')).mtimeMs > startOfTest, 'dated now');
    console.log('ok');
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

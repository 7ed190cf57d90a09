// A burst of new folders while the real program runs (what an `npm install`, an unpacked archive
// or a checkout does in a project): the changes that arrive while a pass runs are taken in by the
// next one together, so the burst costs a pass per batch window of the event stream at most,
// not one per folder; each pass reloads the open page at most once; a page saved in the middle of
// the burst is still reloaded; and a folder's own save afterwards is a pass of its own again.
//
// BURST_FILES (2,000) sets the size: files in folders of nine, ten folders to a parent. The
// figures (passes, reloads, seconds from the burst's start to its last report) are printed.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, makeProject, page, passTookIn, requireProgramOrSkip, socketClient } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const FILES = Number(process.env.BURST_FILES || 2000);
const PER_FOLDER = 9;
const WINDOW_MS = 100;  // the event stream's batch window
const KINDS = ['js', 'css', 'json', 'md', 'txt', 'html', 'js', 'map', 'd.ts'];

// FILES files in new folders below `top`, made breadth-first like an unpacking: top/p0 ... p9,
// then top/p0/p0 ... and so on; `midway` runs once half of them are written.
function burst(top, midway) {
  let written = 0;
  let folders = 0;
  const queue = [top];
  while (written < FILES) {
    const dir = queue.shift();
    fs.mkdirSync(dir, { recursive: true });
    folders++;
    for (let i = 0; i < 10; i++) queue.push(path.join(dir, `p${i}`));
    for (let f = 0; f < PER_FOLDER && written < FILES; f++, written++) {
      const kind = KINDS[f % KINDS.length];
      fs.writeFileSync(path.join(dir, `f${f}.${kind}`), kind === 'html' ? page(`${written}`) : `/* ${written} */\n`);
      if (written === Math.floor(FILES / 2)) midway();
    }
  }
  return folders;
}

async function main() {
  const app = new App();
  await makeProject(app);
  fs.mkdirSync(app.file('after'));
  const r = app.project;
  let ws = null;
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${r}`);
    ws = socketClient(app.port, 60000);
    await ws.opened();

    const passesBefore = app.count('build pass: start ');
    const began = process.hrtime.bigint();
    let savedAt = -1;
    const folders = burst(app.file('node_modules'), () => {
      fs.writeFileSync(app.file('index.html'), page('saved during the burst'));
      savedAt = ws.messages.length;
    });
    const tookMs = Number(process.hrtime.bigint() - began) / 1e6;

    // A save made after the burst: once a pass has taken it in, every change of the burst had
    // its pass (passes run in the order their changes arrived).
    const from = app.log.length;
    fs.writeFileSync(app.file('after/done.txt'), 'done');
    await passTookIn(app, app.file('after'), from, Math.max(120000, FILES * 60));
    // The page saved midway is reloaded by a pass after the save (the reload travels on the
    // socket, and may land after the pass's report).
    await waitFor(ws.events, () => ws.messages.slice(savedAt).includes('live'), 'a reload after the page was saved', 30000);
    const settledMs = Number(process.hrtime.bigint() - began) / 1e6;
    const passes = app.count('build pass: start ') - passesBefore;
    const reloads = ws.messages.filter((m) => m === 'live').length;
    console.log(`burst of ${FILES} files in ${folders} folders written in ${tookMs.toFixed(0)} ms: ` +
      `${passes} passes, ${reloads} reloads, settled after ${(settledMs / 1000).toFixed(1)} s`);

    // A pass for each batch window the burst spans at most (one window opens with the first
    // event after idle), with room for the save after it and one window running over.
    const windows = Math.max(1, Math.ceil(tookMs / WINDOW_MS));
    assert.ok(passes <= windows + 3, `${passes} passes for ${folders} new folders (at most ${windows + 3})`);
    assert.ok(reloads <= passes, `${reloads} reloads in ${passes} passes`);
    // And the burst went through the compile stage: its stylesheets were seen (a refresh each is
    // asked for by name, or the page is reloaded for them all).
    assert.ok(reloads >= 1, 'the burst reloaded the page');

    // Quiet again: a save in one folder is a pass of that folder alone.
    const quiet = app.log.length;
    fs.writeFileSync(app.file('after/again.txt'), 'again');
    await passTookIn(app, app.file('after'), quiet);
    assert.ok(new RegExp(`^build pass: start ${app.file('after').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} flag ""$`, 'm')
      .test(app.log.slice(quiet)), `a pass of its own:\n${app.log.slice(quiet)}`);
    console.log('ok');
  } catch (e) {
    console.log(app.log.split('\n').filter((l) => !l.startsWith('build pass: takes in ')).slice(-200).join('\n'));
    throw e;
  } finally {
    if (ws) ws.ws.terminate();
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

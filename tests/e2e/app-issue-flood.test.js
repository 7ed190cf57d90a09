// Thousands of issues arriving keep the window answering: a project whose Sass sources all fail
// starts with STARTING of them and gets ADDED more in BATCHES saves while it runs; each pass
// reports the whole issue list to the window. The main thread is pinged throughout (see
// main-probe.js); the longest wait for its answer is printed, and it must stay far below what
// laying out every row again at each report cost.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip, withApp, nameFreePort } = require('./app');
const { watch, ping } = require('./main-probe');

requireProgramOrSkip();

const STARTING = Number(process.env.VANTREL_ISSUES_STARTING || 1000);
const ADDED = Number(process.env.VANTREL_ISSUES_ADDED || 500);
const BATCHES = 10;

// A source that fails to compile, with a message of a few words that differs per file.
const failing = (i) => `.rule-${i} { color: $not-defined-${i}; }\n`;

async function main() {
  const app = new App();
  const root = app.project;
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify({
    projectName: 'Issues', type: 'vantrel', serverHostname: '127.0.0.1', preprocessorLocations: ['styles'],
    sass: { useLibSass: true },
  }));
  await nameFreePort(root);
  fs.mkdirSync(path.join(root, 'styles'));
  fs.writeFileSync(path.join(root, 'index.html'), '<!DOCTYPE html><title>issues</title>');
  for (let i = 0; i < STARTING; i++) fs.writeFileSync(path.join(root, 'styles', `s${i}.scss`), failing(i));

  await withApp(app, async () => {
    await app.start();
    await ping(app);  // the first answer brings the window forward once, which takes a while
    const probe = watch(app);
    await app.logged(`issues listed: ${STARTING} after the report for `, 1, 300000);
    // More failing sources while the program runs: each batch is a pass of its own whose report
    // carries every issue listed so far.
    let total = STARTING;
    for (let b = 0; b < BATCHES; b++) {
      const spare = path.join(app.home, `batch-${b}`);
      fs.mkdirSync(spare);
      for (let k = 0; k < ADDED / BATCHES; k++, total++) fs.writeFileSync(path.join(spare, `s${total}.scss`), failing(total));
      for (const name of fs.readdirSync(spare)) fs.renameSync(path.join(spare, name), path.join(root, 'styles', name));
      await app.logged(`issues listed: ${total} after the report for `, 1, 300000);
    }
    await ping(app);
    const { longest, pings } = await probe.stop();
    console.log(`issues: ${STARTING} at start, ${total} in the end; longest main-thread answer ` +
      `${Math.round(longest)} ms over ${pings} pings`);
    // A bound far above what a loaded machine needs: it catches work for the whole list at every
    // report. Laying out every row again cost 16 s at 1,500 issues; copying the list into JSON and
    // reading it back at every report, over 6 s at 4,000.
    assert.ok(longest < 4000, `the main thread did not answer for ${Math.round(longest)} ms`);
  });
}

main().then(() => {
  console.log('1 passed, 0 failed');
  process.exit(0);
}, (error) => {
  console.error(error && error.stack ? error.stack : error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

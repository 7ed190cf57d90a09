// The issues list of the real program on an X display, read from screen grabs: every row shown
// whole at the width it is shown at. Each row of the list ends in a separator line, and its text
// ends some 30 pixels above it; a row measured at another width shows a blank band under its
// text or has its text cut off at the line (see issue-rows-support.js).
//  - A fresh start on five failing Sass sources, the window made 900 x 950: five whole rows, and
//    nothing below the fifth (the list was filled while hidden, before its first layout).
//  - Thirty such issues, scrolled through with the mouse wheel: whole rows at every stop.
//  - Longer issues at 1500 pixels wide (one shown, then seven more), then 900, then 1500 again:
//    each time the window is first made low (a row in view), then tall, so that most rows come
//    into view after the width changed: every row whole, the list full down to its bottom.
'use strict';
const assert = require('assert');
const fs = require('fs');
const {
  requireScreenOrSkip, startOnScreen, sizeMainWindow, moveOtherWindows, grabUntil, keep, listRows, badRows, xdo,
} = require('./issue-rows-support');

requireScreenOrSkip();

const sass = { preprocessorLocations: ['styles'], sass: { useLibSass: true } };

async function fiveIssues() {
  const files = {};
  for (let n = 1; n <= 5; n++) files[`styles/s${n}.scss`] = `@error "Issue 000${n} alpha bravo END000${n}";\n`;
  const { app, display } = await startOnScreen('1280x1024x24', { projectName: 'Rows', ...sass }, files);
  try {
    await app.logged('issues listed: 5 after the report for ');
    await sizeMainWindow(app, display, 'Rows', 900, 950);
    const { png, value } = await grabUntil(app, display, (p) => {
      const list = listRows(p, 900, 950);
      return list && list.rows.length === 5 && badRows(list.rows).length === 0 && !list.after ? list : null;
    }, 15000);
    const list = listRows(png, 900, 950);
    const shot = keep(png, 'issue-rows', 'five.png');
    assert.ok(value, `five whole rows and nothing below them (${shot}): ${JSON.stringify(list)}`);
    console.log('five issues: five whole rows');
  } finally {
    await app.stop();
    await display.stop();
  }
}

// Thirty issues of a fresh start at 900 x 950, scrolled down with the mouse wheel: at each stop
// whole rows, and the list full down to its bottom (the start of the next row under the last
// whole one); at the end the last row whole with nothing below it.
async function thirtyIssues() {
  const files = {};
  for (let n = 1; n <= 30; n++) files[`styles/s${n}.scss`] = `@error "Issue ${n} alpha bravo END${n}";\n`;
  const { app, display } = await startOnScreen('1280x1024x24', { projectName: 'Pages', ...sass }, files);
  try {
    await app.logged('issues listed: 30 after the report for ');
    await sizeMainWindow(app, display, 'Pages', 900, 950);
    const full = (list) => {
      if (!list || list.rows.length === 0 || badRows(list.rows).length > 0) return false;
      return !list.after || (list.after.inkTop - list.after.top < 40 && list.bottom - list.after.inkBottom <= 45);
    };
    // Five stops of five wheel steps, then the wheel on to the end of the list.
    xdo(display, 'mousemove', '500', '500');
    let shown = '';
    for (let stop = 0; stop <= 6; stop++) {
      const end = stop === 6;
      if (stop > 0) xdo(display, 'click', '--repeat', end ? '150' : '5', '5');
      const { png, value } = await grabUntil(app, display, (p) => {
        const list = listRows(p, 900, 950);
        return full(list) && (end ? !list.after : JSON.stringify(list.rows) !== shown) ? list : null;
      }, 15000);
      const shot = keep(png, 'issue-rows', 'pages.png');
      assert.ok(value, `${end ? 'at the end' : `stop ${stop}`}: whole rows down to the list's bottom (${shot}): ` +
        JSON.stringify(listRows(png, 900, 950)));
      shown = JSON.stringify(value.rows);
    }
    console.log('thirty issues: whole rows from the top to the end');
  } finally {
    await app.stop();
    await display.stop();
  }
}

async function widthChanges() {
  const words = Array.from({ length: 40 }, (_, i) => `word${i}`).join(' ');
  const source = (n) => `@error "Issue ${n} ${words} END${n}";\n`;
  const { app, display } = await startOnScreen('2600x1100x24', { projectName: 'Widths', ...sass },
    { 'styles/long1.scss': source(1) });
  try {
    // One issue on screen at 1500 pixels, then seven more: the list is filled while it shows.
    await app.logged('issues listed: 1 after the report for ');
    moveOtherWindows(display, 'Widths', 2000);
    await sizeMainWindow(app, display, 'Widths', 1500, 1050);
    await grabUntil(app, display, (p) => (listRows(p, 1500, 1050) || { rows: [] }).rows.length === 1);
    for (let n = 2; n <= 8; n++) fs.writeFileSync(app.file(`styles/long${n}.scss`), source(n));
    await app.logged('issues listed: 8 after the report for ');
    const steps = [[1500, 1050], [1500, 450], [900, 450], [900, 1050], [1500, 450], [1500, 1050]];
    for (const [w, h] of steps) {
      await sizeMainWindow(app, display, 'Widths', w, h);
      // Whole rows, at least one, and the list full: below the last whole row either nothing
      // (all eight shown) or the start of the next one, its text running on to the list's
      // bottom edge (a row's margin under it at most).
      const { png, value } = await grabUntil(app, display, (p) => {
        const list = listRows(p, w, h);
        if (!list || list.rows.length === 0 || badRows(list.rows).length > 0) return null;
        if (!list.after) return list.rows.length === 8 ? list : null;
        return list.after.inkTop - list.after.top < 40 && list.bottom - list.after.inkBottom <= 45 ? list : null;
      }, 15000);
      const list = listRows(png, w, h);
      const shot = keep(png, 'issue-rows', `width-${w}x${h}.png`);
      assert.ok(value, `at ${w} x ${h}: whole rows down to the list's bottom (${shot}): ${JSON.stringify(list)}`);
      console.log(`at ${w} x ${h}: ${list.rows.length} whole rows`);
    }
  } finally {
    await app.stop();
    await display.stop();
  }
}

(async () => {
  await fiveIssues();
  await thirtyIssues();
  await widthChanges();
  console.log('1 passed, 0 failed');
})().catch((e) => {
  console.error(e);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

// The dashboard's left column and the window's title strip of the real program on an X display,
// read from screen grabs:
//  - 300 issues and 1,000 to-dos: each count drawn whole inside its button, right of its title
//    (a count that starts 20 pixels from the edge loses its third digit at the column's edge).
//  - A right-to-left name with a number and a second script: in the left column its start at the
//    right edge and an ellipsis at its left, where its logical end is; in the title strip, where
//    it fits, whole and centred.
//  - A name of 255 bytes: in both places its start at the left and an ellipsis at the right end
//    (not a run from its middle, not cut off at the edge).
// Ink is told from the ground by colour; an ellipsis is told from letters by its height: its dots
// span a few pixel rows, a letter many.
'use strict';
const assert = require('assert');
const { requireScreenOrSkip, startOnScreen, sizeMainWindow, grabUntil, keep, dashboardTop } = require('./issue-rows-support');
const { readPng } = require('./screen-pixels');

requireScreenOrSkip();

const WIDTH = 900;  // the main window's width (as the program opens it)

// The ink of the rectangle [x, y, w, h] of the picture: pixels for which `inked(pixel, x, y)`
// holds. Gives its columns' extent and, for the 6 columns at each end, how many pixel rows
// hold ink there; the runs of inked columns (gaps of 6 columns or more between runs).
function inkIn(picture, [x0, y0, w, h], inked) {
  const columns = [];
  for (let x = x0; x < x0 + w; x++) {
    const rows = [];
    for (let y = y0; y < y0 + h; y++) if (inked(picture.at(x, y), x, y)) rows.push(y);
    columns.push(rows);
  }
  const lit = columns.map((rows, i) => (rows.length ? x0 + i : -1)).filter((x) => x >= 0);
  if (!lit.length) return null;
  const left = lit[0], right = lit[lit.length - 1];
  const rowsAt = (from, to) => new Set(columns.slice(from - x0, to - x0 + 1).flat()).size;
  const runs = [];
  for (const x of lit) {
    const last = runs[runs.length - 1];
    if (last && x - last.right < 6) last.right = x;
    else runs.push({ left: x, right: x });
  }
  return { left, right, leftRows: rowsAt(left, left + 5), rightRows: rowsAt(right - 5, right), runs };
}

const bright = (threshold) => (p) => p[0] + p[1] + p[2] > 3 * threshold;

// The left column's project name (20, 16, 130 x 24 below the dashboard's top), white on grey.
function columnName(png) {
  const top = dashboardTop(png);
  if (top < 0) return null;
  return inkIn(readPng(png), [20, top + 16, 130, 24], bright(150));
}

// The title strip's centred title field (300 pixels wide), above the dashboard: ink is what
// differs from the strip's own gradient, read left of the field on the same row.
function titleName(png) {
  const top = dashboardTop(png);
  if (top < 0) return null;
  const picture = readPng(png);
  const ground = WIDTH / 2 - 160;
  return inkIn(picture, [WIDTH / 2 - 150, 0, 300, top], (p, x, y) => {
    const g = picture.at(ground, y);
    return Math.abs(p[0] - g[0]) + Math.abs(p[1] - g[1]) + Math.abs(p[2] - g[2]) > 90;
  });
}

// The issue and to-do buttons (40 pixels high, 92 and 132 below the dashboard's top): the last
// run of ink is the count.
function count(png, which) {
  const top = dashboardTop(png);
  if (top < 0) return null;
  const ink = inkIn(readPng(png), [0, top + (which === 'issues' ? 92 : 132), 200, 40], bright(120));
  return ink && ink.runs.length >= 2 ? ink.runs[ink.runs.length - 1] : null;
}

async function onScreen(name, files, waits, check, settings = {}) {
  const { app, display } = await startOnScreen('1280x1024x24', { projectName: name, ...settings }, files);
  try {
    for (const [line, times] of waits) await app.logged(line, times, 120000);
    const { png, value } = await grabUntil(app, display, (p) => check(p, false), 15000);
    const shot = keep(png, 'names-counts', `${Buffer.from(name).length > 40 ? 'long' : name.length}.png`);
    if (!value) check(png, true, shot);
  } finally {
    await app.stop();
    await display.stop();
  }
}

(async () => {
  // 300 issues (failing Sass sources) and 1,000 to-dos (one page).
  const files = {};
  for (let i = 0; i < 300; i++) files[`styles/s${i}.scss`] = `.r${i} { color: $missing-${i}; }\n`;
  files['notes.liquid'] = Array.from({ length: 1000 }, (_, i) => `<!-- TODO: item ${i} -->\n`).join('');
  await onScreen('Counts', files, [['issues listed: 300 after the report for ', 1]], (png, final, shot) => {
    const issues = count(png, 'issues'), todos = count(png, 'todos');
    const whole = (c, digits) => c && c.right <= 197 && c.right - c.left + 1 >= 7 * digits;
    if (!final) return whole(issues, 3) && whole(todos, 4);
    assert.ok(whole(issues, 3), `"300" whole inside the issues button (${shot}): ${JSON.stringify(issues)}`);
    assert.ok(whole(todos, 4), `"1000" whole inside the to-dos button (${shot}): ${JSON.stringify(todos)}`);
    return true;
  }, { preprocessorLocations: ['styles'], sass: { useLibSass: true } });
  console.log('counts: 300 issues and 1000 to-dos drawn whole');

  // Right to left: the logical end elided at the left in the column; whole in the title.
  const rtl = 'פרויקט שלי 2024 مشروع';
  await onScreen(rtl, {}, [], (png, final, shot) => {
    const column = columnName(png), title = titleName(png);
    const columnOk = column && column.right >= 145 && column.leftRows <= 4 && column.rightRows >= 8;
    const titleOk = title && Math.abs(title.left + title.right - 2 * (WIDTH / 2)) <= 12 && title.leftRows >= 6;
    if (!final) return columnOk && titleOk;
    assert.ok(columnOk, `the right-to-left name in the column: its start at the right, an ellipsis at the left (${shot}): ${JSON.stringify(column)}`);
    assert.ok(titleOk, `the right-to-left name whole and centred in the title strip (${shot}): ${JSON.stringify(title)}`);
    return true;
  });
  console.log('a right-to-left name elided at its logical end');

  // 255 bytes: the start at the left, an ellipsis at the right, in both places.
  const long = `Wide Start ${'m'.repeat(244)}`;
  await onScreen(long, {}, [], (png, final, shot) => {
    const column = columnName(png), title = titleName(png);
    const elidedAtTheEnd = (ink, left) => ink && ink.left <= left + 6 && ink.rightRows <= 4 && ink.leftRows >= 8;
    const columnOk = elidedAtTheEnd(column, 20), titleOk = elidedAtTheEnd(title, WIDTH / 2 - 150);
    if (!final) return columnOk && titleOk;
    assert.ok(columnOk, `the long name in the column: its start, then an ellipsis (${shot}): ${JSON.stringify(column)}`);
    assert.ok(titleOk, `the long name in the title strip: its start, then an ellipsis (${shot}): ${JSON.stringify(title)}`);
    return true;
  });
  console.log('a 255-byte name elided at its end');
  console.log('1 passed, 0 failed');
})().catch((e) => {
  console.error(e);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

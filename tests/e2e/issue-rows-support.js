// Whole-program checks of the dashboard's left column and its lists on a screen of their own: the
// program on an X display, its main window sized with xdotool, the screen grabbed and read.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, projectReport, requireProgramOrSkip } = require('./app');
const { Display, band, requireGrabScreenOrSkip, requireXvfbOrSkip } = require('./display');
const { readPng } = require('./screen-pixels');

function requireScreenOrSkip() {
  requireProgramOrSkip();
  requireGrabScreenOrSkip();
  requireXvfbOrSkip();
  if (spawnSync('sh', ['-c', 'command -v xdotool']).status !== 0) {
    console.log('SKIP: xdotool is missing (run scripts/install-deps.sh --tests)');
    process.exit(77);
  }
}

const COLUMN = '60,60,60';       // the dashboard's left column, 200 pixels wide
const SEPARATOR = [239, 239, 239];  // the line at the bottom of each row of a list
const TITLE_STRIP = 43;          // the window's title strip above the dashboard
const STATUS_STRIP = 64;         // the dashboard's status strip above its lists
const HOST_BAND = 50;            // the host choice under the lists
const SCROLL_BAR = 20;           // room for a list's scroll bar at its right edge

// The program on a display of its own, on a project with `settings` and `files` (relative path ->
// text), until its start-up pass has reported.
async function startOnScreen(screen, settings, files) {
  const display = new Display(screen);
  const app = new App();
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign({ type: 'vantrel', serverHostname: '127.0.0.1' }, settings)));
  await app.ownPort();
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
    fs.writeFileSync(app.file(rel), text);
  }
  await display.start();
  await app.start([], { env: display.env({ QT_QPA_PLATFORM: 'xcb' }) });
  await app.loggedMatch(projectReport(app), 120000);
  return { app, display };
}

function xdo(display, ...args) {
  const r = spawnSync('xdotool', args, { encoding: 'utf8', env: display.env({ ...process.env }) });
  assert.strictEqual(r.status, 0, `xdotool ${args.join(' ')}: ${r.stderr}`);
  return r.stdout.trim();
}

// The main window's client area is sized `w` x `h` (it stands at the screen's top left: there is
// no window manager). The window is the one whose title names the project.
async function sizeMainWindow(app, display, name, w, h) {
  let id = '';
  for (const until = Date.now() + 30000; !id && Date.now() < until;) {
    const r = spawnSync('xdotool', ['search', '--name', `^${name} - Vantrel$`], { encoding: 'utf8', env: display.env({ ...process.env }) });
    id = (r.stdout || '').trim().split('\n')[0];
    if (!id) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.ok(id, `no window named "${name} - Vantrel"`);
  xdo(display, 'windowsize', id, String(w), String(h));
  return id;
}

// Other windows of the program (the account window, shown while nobody is signed in) are moved to
// `x` on the screen, out of the main window's way when it grows.
function moveOtherWindows(display, name, x) {
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { encoding: 'utf8', env: display.env({ ...process.env }) });
  for (const id of (r.stdout || '').trim().split('\n').filter(Boolean)) {
    const title = spawnSync('xdotool', ['getwindowname', id], { encoding: 'utf8', env: display.env({ ...process.env }) }).stdout.trim();
    if (title !== `${name} - Vantrel`) xdo(display, 'windowmove', id, String(x), '0');
  }
}

// Grabs the screen until `done(png)` gives a value other than null/false (the window paints after
// the program changed it), at most `ms`; resolves with { png, value } of the last grab.
async function grabUntil(app, display, done, ms = 30000) {
  const png = path.join(app.home, 'screen.png');
  let value = null;
  for (const until = Date.now() + ms; ;) {
    const r = spawnSync(requireGrabScreenOrSkip(), ['shot', png], { env: display.env({ ...process.env, QT_QPA_PLATFORM: 'xcb' }) });
    if (r.status === 0) {
      value = done(png);
      if (value) return { png, value };
    }
    if (Date.now() > until) return { png, value };
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

// Keeps a grab under out/shots/NAME for a look after a failure.
function keep(png, folder, name) {
  const shots = path.join(__dirname, '..', '..', 'out', 'shots', folder);
  fs.mkdirSync(shots, { recursive: true });
  fs.copyFileSync(png, path.join(shots, name));
  return path.join('out', 'shots', folder, name);
}

// The dashboard's top edge on the screen (its left column's first row), or -1.
function dashboardTop(png) {
  const down = band(png, COLUMN, [195, 0, 1, 4000]);
  return down.count > 100 ? down.y : -1;
}

// The rows of the list right of the left column, between the status strip and `bottom` (the
// window's bottom edge; the band of the host choice above it is left out): each row ends in its separator line; for each, its top and bottom (the
// separator's row) and the first and last rows holding text (pixels much darker than the list's
// white). `after` is the text found below the last separator (a row that does not end in view),
// `bottom` the list's bottom edge.
function listRows(png, width, bottom) {
  const picture = readPng(png);
  const top = dashboardTop(png);
  if (top < 0) return null;
  // The list's scroll bar, at its right edge, is left out.
  const from = top + STATUS_STRIP, x0 = 200, x1 = Math.min(width, picture.width) - 1 - SCROLL_BAR;
  const same = (p, q) => p[0] === q[0] && p[1] === q[1] && p[2] === q[2];
  const rows = [];
  let rowTop = from, inkTop = -1, inkBottom = -1;
  for (let y = from; y < Math.min(bottom - HOST_BAND, picture.height); y++) {
    let line = 0, ink = 0;
    for (let x = x0; x <= x1; x++) {
      const p = picture.at(x, y);
      if (same(p, SEPARATOR)) line++;
      else if (p[0] + p[1] + p[2] < 600) ink++;
    }
    if (line > 0.9 * (x1 - x0 + 1)) {
      rows.push({ top: rowTop, bottom: y, inkTop, inkBottom });
      rowTop = y + 1;
      inkTop = inkBottom = -1;
    } else if (ink > 0) {
      if (inkTop < 0) inkTop = y;
      inkBottom = y;
    }
  }
  return { rows, after: inkTop < 0 ? null : { top: rowTop, inkTop, inkBottom }, bottom: Math.min(bottom - HOST_BAND, picture.height) };
}

// Rows whose text does not end where a whole row's does, some 25 to 40 pixels above its separator
// (a row measured at another width ends its text far above it, a blank band, or has it cut off
// at it). The first row may have scrolled partly out of view: it may show its margin alone.
function badRows(rows) {
  return rows.filter((r, i) => (r.inkBottom < 0 ? i > 0 || r.bottom - r.top > 45
    : r.bottom - r.inkBottom < 20 || r.bottom - r.inkBottom > 45));
}

module.exports = { HOST_BAND, requireScreenOrSkip, startOnScreen, sizeMainWindow, moveOtherWindows, grabUntil, keep, dashboardTop, listRows, badRows, xdo, TITLE_STRIP };

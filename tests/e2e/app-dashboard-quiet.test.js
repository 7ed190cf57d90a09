// The real program's window under a virtual X display, left alone for 30 s: a project with models
// and a connected page, the user reading the devices pane. The file-watching self-test runs in
// that time (its marker is written and removed in the project), and nothing else happens: no
// message on the live-refresh socket, no pass, and the window stays on the devices pane (the
// issues pane, with its green strip, is never brought back).
// The Devices button is clicked with xdotool, where the left column (found by its colour) has it.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, makeProject, requireProgramOrSkip, socketClient, projectReport } = require('./app');
const { Display, band, requireGrabScreenOrSkip, requireXvfbOrSkip } = require('./display');

requireProgramOrSkip();
const GRAB = requireGrabScreenOrSkip();
requireXvfbOrSkip();
if (spawnSync('sh', ['-c', 'command -v xdotool']).status !== 0) {
  console.log('SKIP: xdotool is missing (run scripts/install-deps.sh --tests)');
  process.exit(77);
}

const GREEN = '128,185,85';  // the issues pane's status strip
const COLUMN = '60,60,60';  // the dashboard's left column, 200 pixels wide
const BLACK = '0,0,0';  // the QR code's modules, shown on the devices pane only
const DEVICES_ROW = 410;  // the middle of the Devices button in the column
const SHOTS = path.join(__dirname, '..', '..', 'out', 'shots', 'dashboard-quiet');
const QUIET_MS = 30000;

function shot(app, display, name) {
  const png = path.join(app.home, `${name}.png`);
  const r = spawnSync(GRAB, ['shot', png], { env: display.env({ ...process.env, QT_QPA_PLATFORM: 'xcb' }) });
  assert.strictEqual(r.status, 0, `the screen could not be grabbed: ${r.stderr}`);
  fs.mkdirSync(SHOTS, { recursive: true });
  fs.copyFileSync(png, path.join(SHOTS, `${name}.png`));
  return png;
}

// The dashboard's left column: its grey down a line near its right edge (the window stands at the
// screen's left edge: there is no window manager), then across one row near its top. Text drawn
// elsewhere on the screen may hold pixels of the same grey, so each probe is one line.
function findColumn(png) {
  const down = band(png, COLUMN, [195, 0, 1, 4000]);
  if (down.count < DEVICES_ROW) return null;
  const across = band(png, COLUMN, [0, down.y + 5, 400, 1]);
  if (across.w !== 200) return null;
  return { x: across.x, y: down.y, w: across.w, h: down.h };
}

// The dashboard's panes, right of its left column: the devices pane shows the QR code and no
// status strip.
function onDevicesPane(png, column) {
  const panes = [column.x + column.w, column.y, 700, column.h];
  return band(png, GREEN, panes).count < 100 && band(png, BLACK, panes).count > 1000;
}

async function main() {
  const display = new Display('1280x900x24');
  const app = new App();
  await makeProject(app);
  fs.mkdirSync(app.file('models'));
  fs.writeFileSync(app.file('models/site.json'), '{"title": "Quiet"}');
  let socket;
  try {
    await display.start();
    const started = Date.now();
    await app.start([], { env: display.env({ QT_QPA_PLATFORM: 'xcb' }) });
    await app.loggedMatch(projectReport(app), 60000);
    const passes = app.count('build pass: start ');
    socket = socketClient(app.port);
    await socket.opened();

    // The dashboard's left column on the screen, and a click on its Devices button.
    const xdo = (...args) => spawnSync('xdotool', args, { encoding: 'utf8', env: display.env({ ...process.env }) });
    let png = null;
    let column = null;
    for (const until = Date.now() + 60000; Date.now() < until;) {
      png = shot(app, display, 'devices');
      column = findColumn(png);
      if (column && column.h > DEVICES_ROW + 20) {
        if (onDevicesPane(png, column)) break;
        const r = xdo('mousemove', String(column.x + 100), String(column.y + DEVICES_ROW), 'click', '1');
        assert.strictEqual(r.status, 0, `xdotool: ${r.stderr}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    assert.ok(column && onDevicesPane(png, column),
      `no devices pane after the click (out/shots/dashboard-quiet): column ${JSON.stringify(column)}` +
      (column ? `, green ${band(png, GREEN, [column.x + column.w, column.y, 700, column.h]).count}` +
        `, black ${band(png, BLACK, [column.x + column.w, column.y, 700, column.h]).count}` : ''));

    // The self-test runs about 10 s after the start; the rest of the 30 s is left alone.
    await app.logged('file watcher: the watching marker arrived; watching works', 1, QUIET_MS + 30000);
    const left = QUIET_MS - (Date.now() - started);
    if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
    png = shot(app, display, 'after-quiet');
    assert.ok(onDevicesPane(png, column), 'the window left the devices pane (out/shots/dashboard-quiet/after-quiet.png)');
    assert.deepStrictEqual(socket.messages, [], 'nothing was sent to the page');
    assert.strictEqual(app.count('build pass: start '), passes, 'no pass ran');
    assert.ok(!fs.existsSync(app.file('.filewatching')), 'the marker was removed');
    console.log('ok');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    if (socket) socket.ws.terminate();
    await app.stop();
    await display.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

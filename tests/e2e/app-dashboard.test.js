// The real program's window under a virtual X display: an open project shows the dashboard (its
// green strip and the dashed frame of an empty issue list), and no stand-in says the dashboard
// is missing. A project whose collection entry has a broken front matter shows the red strip and
// the issue in place of the dashed frame.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip } = require('./app');
const { Display, band, requireGrabScreenOrSkip, requireXvfbOrSkip } = require('./display');

requireProgramOrSkip();
const GRAB = requireGrabScreenOrSkip();
requireXvfbOrSkip();

const FIXTURES = path.join(__dirname, '..', 'fixtures');
const GREEN = '128,185,85';
const RED = '247,113,117';
const DASHED = '228,228,228';
// The dashed frame's grey below the status strip: the frame makes some 3,000 pixels of it, the
// rest of the window a few dozen. (The title strip above passes through that grey on one row or
// two, as the window is active or not: it is not counted.)
const FRAME = 2500;
const SHOTS = path.join(__dirname, '..', '..', 'out', 'shots', 'dashboard');

// Pixels of exactly `rgb` in the picture.
const count = (png, rgb) => band(png, rgb).count;
// Pixels of the dashed frame's grey below the status strip of colour `strip`.
function frameBelow(png, strip) {
  const { y, count: shown } = band(png, strip);
  return shown ? band(png, DASHED, [0, y, 1280, 900 - y]).count : 0;
}

// Grabs the screen until `done(png)` holds (the window paints after the pass has reported).
async function grabUntil(app, display, done, what) {
  const png = path.join(app.home, 'screen.png');
  for (const until = Date.now() + 30000; Date.now() < until;) {
    const r = spawnSync(GRAB, ['shot', png], { env: display.env({ ...process.env, QT_QPA_PLATFORM: 'xcb' }) });
    if (r.status === 0 && done(png)) return png;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  fs.mkdirSync(SHOTS, { recursive: true });
  if (fs.existsSync(png)) fs.copyFileSync(png, path.join(SHOTS, 'program-failed.png'));
  assert.fail(`the screen never showed ${what} (out/shots/dashboard/program-failed.png)`);
}

async function run(fixture, change, check) {
  const display = new Display('1280x900x24');
  const app = new App();
  try {
    fs.cpSync(fixture, app.project, { recursive: true });
    await app.ownPort();
    if (change) change(app.project);
    await display.start();
    await app.start([], { env: display.env({ QT_QPA_PLATFORM: 'xcb' }) });
    await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${app.project.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'), 60000);
    await check(app, display);
    assert.ok(!app.log.includes('not built yet: the project dashboard'), 'no stand-in dashboard');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    await app.stop();
    await display.stop();
  }
}

(async () => {
  await run(path.join(FIXTURES, 'dashboard', 'site'), null, async (app, display) => {
    const png = await grabUntil(app, display, (p) => count(p, GREEN) > 1000 && frameBelow(p, GREEN) > FRAME, 'the green strip and the dashed frame');
    fs.mkdirSync(SHOTS, { recursive: true });
    fs.copyFileSync(png, path.join(SHOTS, 'program.png'));
  });
  await run(path.join(FIXTURES, 'collections', 'blog'), (project) => {
    fs.writeFileSync(path.join(project, 'collections', 'blog', 'post-01.md'), '---\ntitle: [broken\n---\nText\n');
  }, async (app, display) => {
    await grabUntil(app, display, (p) => count(p, RED) > 1000 && frameBelow(p, RED) < FRAME - 1000, 'the red strip without the dashed frame');
  });
  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

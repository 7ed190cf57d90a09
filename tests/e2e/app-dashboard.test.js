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

requireProgramOrSkip();
const GRAB = process.env.VANTREL_GRAB_SCREEN;
if (!GRAB || !fs.existsSync(GRAB) || spawnSync('xvfb-run', ['--help']).error) {
  console.log('SKIP: xvfb-run or the screen grabber is missing');
  process.exit(77);
}

const FIXTURES = path.join(__dirname, '..', 'fixtures');
const GREEN = '128,185,85';
const RED = '247,113,117';
const DASHED = '228,228,228';
// The title strip's gradient passes through the dashed frame's grey: one row of 900 pixels and a
// few more are that grey without a frame; the frame adds some 3,000.
const FRAME = 2500;
const SHOTS = path.join(__dirname, '..', '..', 'out', 'shots', 'dashboard');

// Pixels of exactly `rgb` in the picture.
function count(png, rgb) {
  const r = spawnSync(GRAB, ['band', png, rgb], { encoding: 'utf8' });
  const m = r.stdout.match(/band -?\d+ -?\d+ -?\d+ -?\d+ (\d+)/);
  return m ? Number(m[1]) : 0;
}

// Grabs the screen until `done(png)` holds (the window paints after the pass has reported).
async function grabUntil(app, done, what) {
  const m = app.log.match(/^display (\S+) (\S+) \d+$/m);
  assert.ok(m, 'the display is logged');
  const png = path.join(app.home, 'screen.png');
  for (const until = Date.now() + 30000; Date.now() < until;) {
    const r = spawnSync(GRAB, ['shot', png], { env: { ...process.env, QT_QPA_PLATFORM: 'xcb', DISPLAY: m[1], XAUTHORITY: m[2] } });
    if (r.status === 0 && done(png)) return png;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  fs.mkdirSync(SHOTS, { recursive: true });
  if (fs.existsSync(png)) fs.copyFileSync(png, path.join(SHOTS, 'program-failed.png'));
  assert.fail(`the screen never showed ${what} (out/shots/dashboard/program-failed.png)`);
}

async function run(fixture, change, check) {
  const app = new App();
  try {
    fs.cpSync(fixture, app.project, { recursive: true });
    if (change) change(app.project);
    await app.start([], {
      wrap: ['xvfb-run', '-a', '-s', '-screen 0 1280x900x24', 'sh', '-c',
        'echo "display $DISPLAY $XAUTHORITY $$" >&2; exec "$@"', 'sh'],
      env: { QT_QPA_PLATFORM: 'xcb' },
    });
    await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${app.project.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'), 60000);
    await check(app);
    assert.ok(!app.log.includes('not built yet: the project dashboard'), 'no stand-in dashboard');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    // The program runs under xvfb-run, which does not hand on a SIGTERM: the program is ended by
    // its own process id (the shell's, which it replaced), and xvfb-run then ends with it.
    const m = app.log.match(/^display \S+ \S+ (\d+)$/m);
    if (m && app.child && app.child.exitCode === null) {
      try { process.kill(Number(m[1]), 'SIGTERM'); } catch (e) { /* already gone */ }
      // xvfb-run stops its server once the program has ended; a SIGTERM of its own would leave it.
      let guard;
      await Promise.race([app.exited, new Promise((resolve) => { guard = setTimeout(resolve, 15000); })]);
      clearTimeout(guard);
    }
    await app.stop();
  }
}

(async () => {
  await run(path.join(FIXTURES, 'dashboard', 'site'), null, async (app) => {
    const png = await grabUntil(app, (p) => count(p, GREEN) > 1000 && count(p, DASHED) > FRAME, 'the green strip and the dashed frame');
    fs.mkdirSync(SHOTS, { recursive: true });
    fs.copyFileSync(png, path.join(SHOTS, 'program.png'));
  });
  await run(path.join(FIXTURES, 'collections', 'blog'), (project) => {
    fs.writeFileSync(path.join(project, 'collections', 'blog', 'post-01.md'), '---\ntitle: [broken\n---\nText\n');
  }, async (app) => {
    await grabUntil(app, (p) => count(p, RED) > 1000 && count(p, DASHED) < FRAME - 1000, 'the red strip without the dashed frame');
  });
  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The real program on an X display of its own (xvfb-run): after the start-up pass reports 200,
// a picture of the whole screen shows the main window's status strip as a green band exactly
// 64 rows high across the window, with the happy face 52 to 20 from its right edge and 16 rows
// below its top. The picture is kept as out/shots/ui/window-200.png.
'use strict';
const assert = require('assert');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, makeProject, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();
const GRAB = process.env.VANTREL_GRAB_SCREEN;
if (!GRAB || !fs.existsSync(GRAB)) {
  console.log('SKIP: the grab-screen tool was not given (VANTREL_GRAB_SCREEN)');
  process.exit(77);
}
if (spawnSync('sh', ['-c', 'command -v xvfb-run']).status !== 0) {
  console.log('SKIP: xvfb-run is missing (run scripts/install-deps.sh)');
  process.exit(77);
}

const GREEN = '128,185,85';
const WIDTH = 900; // the main window's width as the shell makes it

async function main() {
  const app = new App();
  makeProject(app.project);
  const shots = path.join(__dirname, '..', '..', 'out', 'shots', 'ui');
  fs.mkdirSync(shots, { recursive: true });
  const picture = path.join(shots, 'window-200.png');
  try {
    // The display's name and authority are written to the log before the program starts.
    const announce = 'echo "display=$DISPLAY xauthority=$XAUTHORITY" >&2; exec "$@"';
    await app.start([], {
      wrap: ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24', 'sh', '-c', announce, 'sh'],
      env: { QT_QPA_PLATFORM: 'xcb' },
    });
    await app.loggedLine(`build pass: report 200 for ${app.project}`, 1, 60000);
    const m = app.log.match(/^display=(\S+) xauthority=(\S*)$/m);
    assert.ok(m, 'the display was announced');
    const env = Object.assign({}, process.env, { DISPLAY: m[1], XAUTHORITY: m[2], ASAN_OPTIONS: 'detect_leaks=0' });
    delete env.QT_QPA_PLATFORM;

    // The window is drawn shortly after the report: grab until the band is there (bounded).
    let band;
    for (let attempt = 0; attempt < 100; attempt++) {
      execFileSync(GRAB, ['shot', picture], { env });
      const out = execFileSync(GRAB, ['band', picture, GREEN]).toString().trim().split(' ');
      band = { x: +out[1], y: +out[2], w: +out[3], h: +out[4], count: +out[5] };
      if (band.count > 0 && band.w >= WIDTH) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.strictEqual(band.w, WIDTH, `the band spans the window: ${JSON.stringify(band)}`);
    assert.strictEqual(band.h, 64, `the band is 64 rows high: ${JSON.stringify(band)}`);
    assert.ok(band.count < band.w * band.h, 'the text and the face lie on the band');
    const face = path.join(__dirname, '..', '..', 'resources', 'images', 'happy-face.png');
    const fx = band.x + band.w - 52, fy = band.y + 16;
    const match = execFileSync(GRAB, ['match', picture, face, String(fx), String(fy), GREEN]).toString().trim();
    assert.ok(+match.split(' ')[1] <= 2, `the happy face in its place: ${match}`);
    console.log('ok');
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

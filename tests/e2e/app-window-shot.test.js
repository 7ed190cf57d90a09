// The real program on an X display of its own: after the start-up pass reports 200, a picture of
// the whole screen shows the dashboard's status strip as a green band exactly 64 rows high across
// the window right of the dashboard's 200-pixel left column, with the happy face 52 to 20 from its right edge and 16 rows below its top.
// The picture is kept as out/shots/ui/window-200.png.
//
// The display is the test's own (display.js), wide enough for the account window to stand beside
// the main window (it shows there while nobody is signed in in the session's keyring); the band
// is looked for left of it. At the end the program is stopped first, then Xvfb, and each is waited
// for.
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, makeProject, requireProgramOrSkip } = require('./app');
const { Display, band: bandOf, requireGrabScreenOrSkip, requireXvfbOrSkip } = require('./display');

requireProgramOrSkip();
const GRAB = requireGrabScreenOrSkip();
requireXvfbOrSkip();

const GREEN = '128,185,85';
const WIDTH = 700; // the main window's 900 pixels less the dashboard's left column
// The main window stands at the screen's left edge; the account window, when shown, 16 pixels right
// of it.
const MAIN_WINDOW = [0, 0, 916, 1080];

async function main() {
  const display = new Display('1920x1080x24');
  const app = new App();
  await makeProject(app);
  const shots = path.join(__dirname, '..', '..', 'out', 'shots', 'ui');
  fs.mkdirSync(shots, { recursive: true });
  const picture = path.join(shots, 'window-200.png');
  try {
    await display.start();
    await app.start([], { env: display.env({ QT_QPA_PLATFORM: 'xcb' }) });
    await app.loggedLine(`build pass: report 200 for ${app.project}`, 1, 60000);
    const env = display.env(Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }));
    delete env.QT_QPA_PLATFORM;

    // The window is drawn shortly after the report: grab until the band is there (bounded).
    let band;
    for (let attempt = 0; attempt < 100; attempt++) {
      execFileSync(GRAB, ['shot', picture], { env });
      band = bandOf(picture, GREEN, MAIN_WINDOW);
      if (band.count > 0 && band.w >= WIDTH) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.strictEqual(band.w, WIDTH, `the band spans the window right of the left column: ${JSON.stringify(band)}`);
    assert.strictEqual(band.h, 64, `the band is 64 rows high: ${JSON.stringify(band)}`);
    assert.ok(band.count < band.w * band.h, 'the text and the face lie on the band');
    const face = path.join(__dirname, '..', '..', 'resources', 'images', 'happy-face.png');
    const fx = band.x + band.w - 52, fy = band.y + 16;
    const match = execFileSync(GRAB, ['match', picture, face, String(fx), String(fy), GREEN]).toString().trim();
    assert.ok(+match.split(' ')[1] <= 2, `the happy face in its place: ${match}`);
    console.log('ok');
  } finally {
    await app.stop();
    await display.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

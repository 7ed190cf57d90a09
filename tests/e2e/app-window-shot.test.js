// The real program on an X display of its own: after the start-up pass reports 200, a picture of
// the whole screen shows the main window's status strip as a green band exactly 64 rows high
// across the window, with the happy face 52 to 20 from its right edge and 16 rows below its top.
// The picture is kept as out/shots/ui/window-200.png.
//
// The test starts Xvfb itself (no wrapper shell between it and the processes it stops): Xvfb
// picks a free display and names it on a descriptor once it takes connections, listens on this
// machine only and admits only holders of a cookie made for this run. At the end the program is
// stopped first, then Xvfb, and each is waited for.
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const { execFileSync, spawn, spawnSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { App, makeProject, requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();
const GRAB = process.env.VANTREL_GRAB_SCREEN;
if (!GRAB || !fs.existsSync(GRAB)) {
  console.log('SKIP: the grab-screen tool was not given (VANTREL_GRAB_SCREEN)');
  process.exit(77);
}
if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0) {
  console.log('SKIP: Xvfb is missing (run scripts/install-deps.sh)');
  process.exit(77);
}

const GREEN = '128,185,85';
const WIDTH = 900; // the main window's width as the shell makes it

// An authority file with one cookie for any display of this machine (family "wild"), in the
// binary layout of X authority files: each field a 16-bit big-endian length and its bytes.
function writeAuthority(file, cookie) {
  const field = (bytes) => {
    const length = Buffer.alloc(2);
    length.writeUInt16BE(bytes.length);
    return Buffer.concat([length, bytes]);
  };
  const family = Buffer.from([0xff, 0xff]);
  const entry = Buffer.concat([family, field(Buffer.alloc(0)), field(Buffer.alloc(0)),
    field(Buffer.from('MIT-MAGIC-COOKIE-1')), field(cookie)]);
  fs.writeFileSync(file, entry, { mode: 0o600 });
}

// A virtual X server on a display it chooses. Resolves once it takes connections.
class Display {
  constructor() {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-display-'));
    this.authority = path.join(this.folder, 'authority');
    writeAuthority(this.authority, crypto.randomBytes(16));
    this.events = new EventEmitter();
    this.announced = '';
    this.log = '';
    this.ended = null;
  }

  async start() {
    this.server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp',
      '-auth', this.authority, '-noreset'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) => this.server.on('exit', (code, signal) => {
      this.ended = { code, signal };
      this.events.emit('change');
      resolve(this.ended);
    }));
    this.server.on('error', (e) => {
      this.ended = { error: e.message };
      this.events.emit('change');
    });
    this.server.stderr.on('data', (chunk) => { this.log += chunk.toString(); });
    this.server.stdio[3].on('data', (chunk) => {
      this.announced += chunk.toString();
      this.events.emit('change');
    });
    await waitFor(this.events, () => {
      if (this.ended) throw new Error(`Xvfb ended before taking connections: ${JSON.stringify(this.ended)}\n${this.log}`);
      return /^\d+\n/.test(this.announced);
    }, 'Xvfb to name its display', 30000);
    this.name = `:${this.announced.trim()}`;
  }

  // The environment of a client of this display.
  env(base) {
    return Object.assign({}, base, { DISPLAY: this.name, XAUTHORITY: this.authority });
  }

  async stop() {
    if (this.server && this.server.exitCode === null && this.server.signalCode === null && !this.ended) {
      this.server.kill('SIGTERM');
      const guard = setTimeout(() => this.server.kill('SIGKILL'), 15000);
      await this.exited;
      clearTimeout(guard);
    }
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

async function main() {
  const display = new Display();
  const app = new App();
  makeProject(app.project);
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
    await display.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

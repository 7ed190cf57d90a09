// A virtual X server of the test's own, for whole-program checks of the real window: Xvfb picks a
// free display and names it on a descriptor once it takes connections, listens on this machine
// only and admits only holders of a cookie made for this run. No wrapper shell stands between the
// test and the processes it stops: stop the program first, then the display.
'use strict';
const crypto = require('crypto');
const { spawn, spawnSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { waitFor } = require('./browser');

function requireXvfbOrSkip() {
  if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0) {
    console.log('SKIP: Xvfb is missing (run scripts/install-deps.sh)');
    process.exit(77);
  }
}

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
  constructor(screen = '1280x1024x24') {
    this.screen = screen;
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-display-'));
    this.authority = path.join(this.folder, 'authority');
    writeAuthority(this.authority, crypto.randomBytes(16));
    this.events = new EventEmitter();
    this.announced = '';
    this.log = '';
    this.ended = null;
  }

  async start() {
    this.server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', this.screen, '-nolisten', 'tcp',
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

// The grab-screen tool named by VANTREL_GRAB_SCREEN (skips the test when it was not given).
function requireGrabScreenOrSkip() {
  const grab = process.env.VANTREL_GRAB_SCREEN;
  if (!grab || !fs.existsSync(grab)) {
    console.log('SKIP: the grab-screen tool was not given (VANTREL_GRAB_SCREEN)');
    process.exit(77);
  }
  return grab;
}

// The bounding box and count of the pixels of exactly `rgb` ("R,G,B") in the picture, inside
// `area` ([x, y, w, h]) when given.
function band(png, rgb, area = []) {
  const grab = requireGrabScreenOrSkip();
  const r = spawnSync(grab, ['band', png, rgb, ...area.map(String)], { encoding: 'utf8' });
  const m = r.stdout.match(/band (-?\d+) (-?\d+) (-?\d+) (-?\d+) (\d+)/);
  if (!m) throw new Error(`grab-screen band: ${r.stdout}${r.stderr}`);
  return { x: Number(m[1]), y: Number(m[2]), w: Number(m[3]), h: Number(m[4]), count: Number(m[5]) };
}

module.exports = { Display, requireXvfbOrSkip, requireGrabScreenOrSkip, band };

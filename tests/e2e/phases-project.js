// Shared pieces of the tests on copies of tests/fixtures/phases: the program started on a copy
// that has settled, saves made in one step, and small JPEG and PNG files made here.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { fromFixture, settled } = require('./app');

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'phases');

// A copy of the fixture with `prepare(app)` done, started and quiet.
async function started(prepare = () => {}, settings = (s) => s) {
  const app = await fromFixture(FIXTURE, settings, prepare);
  await app.start();
  await settled(app);
  return app;
}

// Writes `rel` in one step (written beside the project, then renamed into it), with `mode`.
function save(app, rel, bytes, mode) {
  const spare = path.join(app.home, `save-${process.pid}-${Date.now()}-${Math.random()}`);
  fs.writeFileSync(spare, bytes);
  if (mode !== undefined) fs.chmodSync(spare, mode);
  fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
  fs.renameSync(spare, app.file(rel));
}

function write(app, rel, text) {
  fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
  fs.writeFileSync(app.file(rel), text);
}

function run(command, args, input) {
  const r = spawnSync(command, args, { input, maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// A colour pattern of `w` x `h` as a binary PPM.
function ppm(w = 96, h = 64) {
  const pixels = Buffer.alloc(w * h * 3);
  for (let y = 0; y < h; ++y)
    for (let x = 0; x < w; ++x) pixels.set([(x * 2) & 255, (y * 3) & 255, ((x * y) >> 4) & 255], (y * w + x) * 3);
  return Buffer.concat([Buffer.from(`P6\n${w} ${h}\n255\n`), pixels]);
}

// A JPEG by cjpeg (`args`) of a `w` x `h` pattern, with an EXIF segment (orientation 6) and an ICC
// segment after its SOI.
function jpeg(args = [], w = 96, h = 64) {
  const plain = run('cjpeg', args, ppm(w, h));
  const segment = (marker, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt16BE(marker, 0);
    head.writeUInt16BE(body.length + 2, 2);
    return Buffer.concat([head, body]);
  };
  // TIFF big-endian, one IFD entry: Orientation (0x0112), SHORT, 1, value 6.
  const exif = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'),
    Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0])]);
  const icc = Buffer.concat([Buffer.from('ICC_PROFILE\0', 'latin1'), Buffer.from([1, 1]),
    Buffer.from('a colour profile of the test '.repeat(8), 'latin1')]);
  return { bytes: Buffer.concat([plain.subarray(0, 2), segment(0xffe1, exif), segment(0xffe2, icc), plain.subarray(2)]),
    exif, icc };
}

// ---- PNG ------------------------------------------------------------------------------------

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data = Buffer.alloc(0)) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A PNG of `width` x `height` whose samples come from `sample(x, y)` (an array of the channel
// values of colour type `colorType` at `bitDepth` 8 or 16), stored uncompressed (zlib level 0,
// as Qt writes quality 100), with `before` chunks after IHDR and `after` chunks before IEND.
function png({ width = 48, height = 32, colorType = 2, bitDepth = 8, sample, before = [], after = [], tail }) {
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colorType];
  const bytes = bitDepth / 8;
  const rows = [];
  for (let y = 0; y < height; ++y) {
    const row = Buffer.alloc(1 + width * channels * bytes);
    for (let x = 0; x < width; ++x) {
      sample(x, y).forEach((v, i) => {
        const at = 1 + (x * channels + i) * bytes;
        if (bytes === 2) row.writeUInt16BE(v, at); else row[at] = v;
      });
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = bitDepth;
  ihdr[9] = colorType;
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), ...before,
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows), { level: 0 })), ...after, chunk('IEND')];
  if (tail) parts.push(tail);
  return Buffer.concat(parts);
}

const gradient = (x, y) => [x * 5, y * 7, (x * y) % 256];

module.exports = { FIXTURE, started, save, write, run, jpeg, png, chunk, gradient };

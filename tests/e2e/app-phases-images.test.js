// The real program on copies of tests/fixtures/phases: JPEGs, PNGs and SVGs saved into a
// preprocessor location are optimised in place, losslessly, with one activity line each, and
// never again while they stay as they are.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { requireProgramOrSkip, withApp, settled, escaped, fromFixture } = require('./app');
const { FIXTURE, started, save, run, jpeg, png, chunk, gradient } = require('./phases-project');
const { smallProject, noSmallDisk } = require('./small-disk');

requireProgramOrSkip();
const PIXELS = process.env.VANTREL_PNG_PIXELS;
if (!PIXELS || !fs.existsSync(PIXELS)) {
  console.log('SKIP: png-pixels was not given (VANTREL_PNG_PIXELS)');
  process.exit(77);
}

// The size as the activity line gives it: "%4.2f" and the unit, dividing by 1024 while above it.
function byteSized(bytes) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let unit = 0;
  while (bytes > 1024 && unit < units.length - 1) {
    bytes /= 1024;
    unit += 1;
  }
  return bytes.toFixed(2) + units[unit];
}

const optimisedLine = (name, from, to) => `activity: Optimised: ${name} from ${byteSized(from)} to ${byteSized(to)}`;
const alreadyLine = (name) => `activity: Optimised: ${name} (already optimised)`;
const refusedLine = (name, why) => `activity: Not optimised: ${name} (left as it was: ${why})`;
// The refusal line of `name`, whatever the tool said (a RegExp of the line, its reason in [1]).
const refusedMatch = (name, tool) => new RegExp(`^activity: Not optimised: ${escaped(name)} \\(left as it was: ${tool}(.*)\\)$`, 'm');

// The pixels of PNG bytes as png-pixels sees them.
function pixelsOf(app, bytes) {
  const file = path.join(app.home, `pixels-${Math.random()}.png`);
  fs.writeFileSync(file, bytes);
  return String(run(PIXELS, [file])).trim();
}

// Chunk types of PNG bytes, in order.
function chunkTypes(bytes) {
  const types = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    types.push(bytes.toString('latin1', at + 4, at + 8));
    at += 12 + length;
    if (types[types.length - 1] === 'IEND') break;
  }
  return types;
}

function chunkBytes(bytes, type) {
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === type) return bytes.subarray(at, at + 12 + length);
    at += 12 + length;
  }
  return null;
}

// 1: an unoptimised baseline JPEG with EXIF orientation and a colour profile, mode 0640.
async function jpegOptimised() {
  const app = await started();
  await withApp(app, async () => {
    const { bytes, exif, icc } = jpeg();
    save(app, 'img/photo.jpg', bytes, 0o640);
    const file = app.file('img/photo.jpg');
    await app.loggedMatch(/^activity: Optimised: photo\.jpg /m);
    const after = fs.readFileSync(file);
    await app.loggedLine(optimisedLine('photo.jpg', bytes.length, after.length));
    assert.ok(after.length < bytes.length, `${after.length} < ${bytes.length}`);
    assert.ok(after.includes(exif), 'the EXIF segment is kept');
    assert.ok(after.includes(icc), 'the colour profile is kept');
    assert.strictEqual(fs.statSync(file).mode & 0o777, 0o640);
    assert.ok(run('djpeg', ['-pnm'], after).equals(run('djpeg', ['-pnm'], bytes)), 'the same pixels');
    await settled(app);
    assert.strictEqual(app.count('Optimised: photo.jpg'), 1, 'no later line');
  });
}

// 2: what jpegtran refuses or cannot make smaller stays as it was; only the latter is "already
// optimised", a refusal says why.
async function jpegsLeftAlone() {
  const app = await started();
  await withApp(app, async () => {
    const whole = jpeg().bytes;
    const refused = {
      'notajpeg.jpg': Buffer.from('not a jpeg'),
      'truncated.jpg': whole.subarray(0, Math.floor(whole.length * 0.6)),
      'empty.jpg': Buffer.alloc(0),
      'disguised.jpg': png({ sample: gradient }),
    };
    // Large enough for progressive scans to beat an optimised sequential encoding.
    const progressive = run('jpegtran', ['-copy', 'all', '-progressive'], jpeg(['-quality', '90'], 640, 480).bytes);
    for (const [name, bytes] of Object.entries(refused)) save(app, `img/${name}`, bytes);
    save(app, 'img/progressive.jpg', progressive);
    for (const [name, bytes] of Object.entries(refused)) {
      const line = await app.loggedMatch(refusedMatch(name, 'jpegtran: '));
      assert.ok(line[1].trim().length > 0, `${name}: why`);
      assert.ok(fs.readFileSync(app.file(`img/${name}`)).equals(bytes), `${name} unchanged`);
      assert.strictEqual(app.count(`Optimised: ${name}`), 0, `${name} is not "optimised"`);
    }
    await app.loggedLine(alreadyLine('progressive.jpg'));
    assert.ok(fs.readFileSync(app.file('img/progressive.jpg')).equals(progressive), 'progressive.jpg unchanged');
  });
}

// 3: three stored PNGs copied in at once; a touched one is already optimised.
async function pngsOptimised() {
  const app = await started();
  await withApp(app, async () => {
    const names = ['a.png', 'b.png', 'c.png'];
    const originals = names.map((_, i) => png({ sample: (x, y) => gradient(x + i, y) }));
    names.forEach((name, i) => save(app, `img/${name}`, originals[i]));
    for (let i = 0; i < names.length; ++i) {
      await app.loggedMatch(new RegExp(`^activity: Optimised: ${escaped(names[i])} from `, 'm'), 60000);
    }
    for (let i = 0; i < names.length; ++i) {
      const after = fs.readFileSync(app.file(`img/${names[i]}`));
      assert.ok(app.log.includes(optimisedLine(names[i], originals[i].length, after.length)), names[i]);
      run('pngcheck', ['-q', app.file(`img/${names[i]}`)]);
      assert.strictEqual(pixelsOf(app, after), pixelsOf(app, originals[i]), `${names[i]}: the same pixels`);
    }
    await settled(app);
    for (const name of names) assert.strictEqual(app.count(`Optimised: ${name}`), 1, `${name} is not queued again`);

    const before = fs.readFileSync(app.file('img/b.png'));
    const now = new Date();
    fs.utimesSync(app.file('img/b.png'), now, now);
    await app.loggedLine(alreadyLine('b.png'), 1, 60000);
    assert.ok(fs.readFileSync(app.file('img/b.png')).equals(before), 'byte for byte');
  });
}

// 4: what the PNG optimiser keeps, leaves alone and reduces.
async function pngTable() {
  const app = await started();
  await withApp(app, async () => {
    const profile = zlibbed(Buffer.from('a colour profile '.repeat(20)));
    const kept = [chunk('gAMA', Buffer.from([0, 0, 0xb1, 0x8f])), chunk('iCCP', Buffer.concat([Buffer.from('icc\0\0'), profile])),
      chunk('pHYs', Buffer.from([0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x13, 1])),
      chunk('tEXt', Buffer.from('Title\0Phases', 'latin1'))];
    const itxt = chunk('iTXt', Buffer.from('Comment\0\0\0\0\0made here', 'latin1'));
    const cases = {
      'chunks.png': { bytes: png({ sample: gradient, before: kept, after: [itxt] }) },
      'animated.png': { bytes: png({ sample: gradient, before: [chunk('acTL', Buffer.from([0, 0, 0, 1, 0, 0, 0, 0]))] }),
        alone: 'an animated PNG' },
      'trailing.png': { bytes: png({ sample: gradient, tail: Buffer.from('bytes after the end') }), alone: 'bytes after IEND' },
      'damaged.png': { bytes: Buffer.concat([png({ sample: gradient }).subarray(0, 60)]), alone: 'truncated' },
      'sixteen.png': { bytes: png({ bitDepth: 16, sample: (x, y) => gradient(x, y).map((v) => v * 257) }), depth: 8, type: 2 },
      'opaque.png': { bytes: png({ colorType: 6, sample: (x, y) => [...gradient(x, y), 255] }), type: 2 },
      'palette.png': { bytes: png({ sample: (x, y) => { const i = (x + y * 48) % 200; return [i, 255 - i, (i * 7) % 256]; } }), type: 3 },
    };
    for (const [name, c] of Object.entries(cases)) save(app, `img/${name}`, c.bytes);
    for (const [name, c] of Object.entries(cases)) {
      const after = await (async () => {
        if (c.alone) {
          await app.loggedLine(refusedLine(name, c.alone), 1, 60000);
          return fs.readFileSync(app.file(`img/${name}`));
        }
        await app.loggedMatch(new RegExp(`^activity: Optimised: ${escaped(name)} from `, 'm'), 60000);
        return fs.readFileSync(app.file(`img/${name}`));
      })();
      if (c.alone) {
        assert.ok(after.equals(c.bytes), `${name} is left alone`);
        continue;
      }
      assert.strictEqual(pixelsOf(app, after), pixelsOf(app, c.bytes), `${name}: the same pixels`);
      run('pngcheck', ['-q', app.file(`img/${name}`)]);
      if (c.depth) assert.strictEqual(after[24], c.depth, `${name}: bit depth`);
      if (c.type) assert.strictEqual(after[25], c.type, `${name}: colour type`);
    }
    const after = fs.readFileSync(app.file('img/chunks.png'));
    assert.deepStrictEqual(chunkTypes(after).filter((t) => !['IHDR', 'IDAT', 'IEND'].includes(t)),
      ['gAMA', 'iCCP', 'pHYs', 'tEXt', 'iTXt']);
    for (const type of ['gAMA', 'iCCP', 'pHYs', 'tEXt', 'iTXt']) {
      assert.ok(chunkBytes(after, type).equals(chunkBytes(cases['chunks.png'].bytes, type)), `${type} byte for byte`);
    }
    const verbose = String(run('pngcheck', ['-v', app.file('img/chunks.png')]));
    const order = ['gAMA', 'iCCP', 'pHYs', 'tEXt', 'iTXt'].map((t) => verbose.indexOf(`chunk ${t}`));
    assert.deepStrictEqual(order, [...order].sort((x, y) => x - y), verbose);
  });
}

function zlibbed(bytes) {
  return require('zlib').deflateSync(bytes);
}

// 10 (SVG): an editor's comment goes; what svgo cannot read stays byte for byte and says why.
async function svgOptimised() {
  const app = await started();
  await withApp(app, async () => {
    const text = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><!-- saved by an editor -->' +
      '<rect width="10" height="10" fill="#ff0000"/></svg>';
    const refused = { 'broken.svg': ['<svg><g></svg>', 'svgo: '], 'text.svg': ['not xml at all', 'svgo: '],
      'empty.svg': ['', 'the file is empty'] };
    save(app, 'img/logo.svg', text);
    for (const [name, [bytes]] of Object.entries(refused)) save(app, `img/${name}`, bytes);
    const line = await app.loggedMatch(/^activity: Optimised: logo\.svg from (\S+) to (\S+)$/m, 60000);
    assert.strictEqual(line[1], byteSized(text.length));
    assert.ok(!fs.readFileSync(app.file('img/logo.svg'), 'utf8').includes('editor'));
    for (const [name, [bytes, why]] of Object.entries(refused)) {
      await app.loggedMatch(refusedMatch(name, escaped(why)), 60000);
      assert.strictEqual(fs.readFileSync(app.file(`img/${name}`), 'utf8'), bytes, `${name} unchanged`);
    }
    await settled(app);
    assert.strictEqual(app.count('Optimised: logo.svg'), 1);
    for (const name of Object.keys(refused)) assert.strictEqual(app.count(`Optimised: ${name}`), 0, name);
  });
}

// 11: images that are links. One out of the project is never written through: it gets one issue
// naming where it leads, and the picture out there stays byte for byte; one to an image of the
// project is optimised through.
async function linksOut() {
  const app = await started();
  await withApp(app, async () => {
    const outside = path.join(app.home, 'pictures');
    fs.mkdirSync(outside);
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"><!-- theirs --><rect width="1" height="1"/></svg>';
    const theirs = { 'linked.png': png({ sample: gradient }), 'linked.jpg': jpeg().bytes, 'linked.svg': Buffer.from(svg) };
    for (const [name, bytes] of Object.entries(theirs)) fs.writeFileSync(path.join(outside, name), bytes);
    const inside = png({ sample: (x, y) => gradient(x + 3, y) });
    save(app, 'pics/real.png', inside);
    for (const name of Object.keys(theirs)) fs.symlinkSync(path.join(outside, name), app.file(`img/${name}`));
    fs.symlinkSync('../pics/real.png', app.file('img/inner.png'));
    for (const name of Object.keys(theirs)) {
      const real = fs.realpathSync(path.join(outside, name));
      await app.loggedLine(`issue (Image) ${app.file(`img/${name}`)}: img/${name} is a link to ${real}, outside the ` +
        'project: it was not optimised, and what it leads to was left as it was', 1, 60000);
    }
    await app.loggedMatch(/^activity: Optimised: inner\.png from /m, 60000);
    assert.ok(fs.readFileSync(app.file('pics/real.png')).length < inside.length, 'optimised through the link');
    await settled(app);
    for (const [name, bytes] of Object.entries(theirs)) {
      assert.ok(fs.readFileSync(path.join(outside, name)).equals(bytes), `${name} out there is byte for byte`);
      assert.strictEqual(app.count(`Optimised: ${name}`), 0, `no line for ${name}`);
    }
  });
}

// 12: an optimised copy that the full disk will not take: the line says it failed, and why; the
// picture stays whole.
async function diskFull() {
  let disk = null;
  const app = await fromFixture(FIXTURE, (s) => s, (a) => { disk = smallProject(a, 16 << 20); });
  if (!disk) {
    noSmallDisk('an optimised copy on a full disk');
    await app.stop();
    return;
  }
  await app.start();
  await settled(app);
  await withApp(app, async () => {
    const cases = { 'full.png': png({ width: 160, height: 120, sample: gradient }), 'full.jpg': jpeg([], 400, 300).bytes };
    for (const [name, bytes] of Object.entries(cases)) {
      // Room for the picture, not for its optimised copy beside it.
      disk.fill(bytes.length + 4096);
      const spare = path.join(disk.dir, `spare-${name}`);
      fs.writeFileSync(spare, bytes);
      fs.renameSync(spare, app.file(`img/${name}`));
      await app.loggedLine(`activity: Optimising failed: ${name} (the optimised copy could not be written: ` +
        'No space left on device)', 1, 60000);
      assert.ok(fs.readFileSync(app.file(`img/${name}`)).equals(bytes), `${name} whole`);
      assert.strictEqual(app.count(`Optimised: ${name}`), 0, `${name} is not "optimised"`);
      disk.free();
    }
  });
}

async function main() {
  await jpegOptimised();
  await jpegsLeftAlone();
  await pngsOptimised();
  await pngTable();
  await svgOptimised();
  await linksOut();
  await diskFull();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

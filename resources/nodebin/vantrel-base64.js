// Inlines small images into one stylesheet as data URIs.
//   node vantrel-base64.js FILE ROOT
// Only references that opt in are inlined: url(…?base64), with or without quotes. The image
// must resolve (relative paths from FILE's folder, a leading "/" from ROOT) to a real path
// under ROOT, be a png, jpg, jpeg, gif, svg or webp file and hold at most 32 KiB; it then
// becomes "data:<type>;base64,…" inside the same quotes. Every other reference, and everything
// else in the file, stays exactly as written.
// Prints "true" when the file was rewritten (whole, through a temporary file, keeping its mode;
// only when its real path lies under ROOT), else "false". Standard error carries one plain line
// only when the file cannot be read or written.
'use strict';

const fs = require('fs');
const path = require('path');
const { errorLine, isWithin, writeAtomically } = require('./vantrel-text.js');

const MAX_BYTES = 32 * 1024;
const TYPES = {
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
};
const MARKER = '?base64';
// url( [quote] reference ending in ?base64 [same quote] )
const REFERENCE = /url\(\s*(["']?)([^"'()\s]*?\?base64)\1\s*\)/g;

// The data URI for one reference, or null when it is refused.
function dataUri(reference, file, rootReal) {
  if (!rootReal) return null;
  let name = reference.slice(0, -MARKER.length);
  if (name === '' || /^[a-z][a-z0-9+.-]*:/i.test(name) || name.startsWith('//')) return null;
  try {
    name = decodeURIComponent(name);
  } catch (error) {
    return null;
  }
  if (name.includes('\0')) return null;
  const target = name.startsWith('/') ? path.join(rootReal, name) : path.resolve(path.dirname(file), name);
  let real;
  let stat;
  try {
    real = fs.realpathSync(target);
    stat = fs.statSync(real);
  } catch (error) {
    return null;
  }
  const type = TYPES[path.extname(real).toLowerCase()];
  if (!type || TYPES[path.extname(target).toLowerCase()] !== type) return null;
  if (!isWithin(rootReal, real) || !stat.isFile() || stat.size > MAX_BYTES) return null;
  let bytes;
  try {
    bytes = fs.readFileSync(real);
  } catch (error) {
    return null;
  }
  if (bytes.length > MAX_BYTES) return null;
  return `data:${type};base64,${bytes.toString('base64')}`;
}

function main() {
  const [file, root] = process.argv.slice(2);
  if (!file) {
    process.stderr.write('usage: vantrel-base64.js FILE ROOT\n');
    process.exitCode = 2;
    return;
  }
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (error) {
    process.stderr.write(`Cannot read ${file}: ${errorLine(error)}\n`);
    process.exitCode = 1;
    return;
  }
  // Bytes that are not UTF-8 are kept as they are (Latin-1 maps every byte to one character).
  const asUtf8 = bytes.toString('utf8');
  const encoding = Buffer.from(asUtf8, 'utf8').equals(bytes) ? 'utf8' : 'latin1';
  const css = encoding === 'utf8' ? asUtf8 : bytes.toString('latin1');
  if (!css.includes(MARKER)) {
    process.stdout.write('false\n');
    return;
  }
  let rootReal = null;
  try {
    if (root) rootReal = fs.realpathSync(root);
  } catch (error) {
    rootReal = null;
  }
  let changed = false;
  const rewritten = css.replace(REFERENCE, (whole, quote, reference) => {
    const uri = dataUri(reference, file, rootReal);
    if (!uri) return whole;
    changed = true;
    return whole.replace(quote + reference + quote, () => quote + uri + quote);
  });
  if (changed) {
    try {
      writeAtomically(file, Buffer.from(rewritten, encoding), undefined, { within: rootReal });
    } catch (error) {
      process.stderr.write(`Cannot write ${file}: ${errorLine(error)}\n`);
      process.exitCode = 1;
      return;
    }
  }
  process.stdout.write(changed ? 'true\n' : 'false\n');
}

try {
  main();
} catch (error) {
  process.stderr.write(`vantrel-base64.js: ${errorLine(error)}\n`);
  process.exitCode = 1;
}

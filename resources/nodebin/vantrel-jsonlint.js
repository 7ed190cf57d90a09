// Checks that JSON files parse.
//   node vantrel-jsonlint.js FILE
//   node vantrel-jsonlint.js --each FILE...
// One file: prints nothing when the file is valid JSON, else the parser's report ("Parse error on
// line N:" and its excerpt) or "Cannot read <file>: <reason>" on standard output.
// Each file (a file named "--each" is given as "./--each"): one JSON line per file, in the order
// given, {"file": FILE, "report": TEXT}, where TEXT is what the one-file form prints without its
// final line break ("" for a valid file); a report's own line breaks stay inside the JSON text.
// Either way, standard error carries one plain line only when the check itself could not run
// (then the files not yet printed have no line).
// A file is read as the preview reads a model: a byte-order mark decides (UTF-8, UTF-16 LE or
// BE), else the bytes are taken as UTF-8. UTF-16 that does not decode (an odd length, a lone
// surrogate) is reported as "<file> is not valid UTF-16 LE text (byte N)".
'use strict';

const fs = require('fs');
const { errorLine } = require('./vantrel-text.js');

function main() {
  const each = process.argv[2] === '--each';
  const files = each ? process.argv.slice(3) : process.argv.slice(2, 3);
  if (!each && !files[0]) {
    process.stderr.write('usage: vantrel-jsonlint.js FILE | --each FILE...\n');
    process.exitCode = 2;
    return;
  }
  let parser;
  try {
    parser = require('jsonlint/lib/jsonlint.js').parser;
  } catch (error) {
    process.stderr.write(`jsonlint could not be loaded: ${errorLine(error)}\n`);
    process.exitCode = 2;
    return;
  }
  for (const file of files) {
    const report = check(parser, file);
    if (report) process.exitCode = 1;
    if (each) process.stdout.write(`${JSON.stringify({ file, report })}\n`);
    else if (report) process.stdout.write(`${report}\n`);
  }
}

// The report on FILE, "" when it is valid JSON.
function check(parser, file) {
  let text;
  try {
    text = decoded(file, fs.readFileSync(file));
  } catch (error) {
    return `Cannot read ${file}: ${reason(error)}`;
  }
  if (text.failure) return text.failure;
  text = text.text;
  try {
    parser.parse(text);
  } catch (error) {
    return error && error.message ? error.message : String(error);
  }
  return '';
}

// {text} of FILE's BYTES, decoded by their byte-order mark; {failure} for UTF-16 that does not
// decode.
function decoded(file, bytes) {
  const little = bytes[0] === 0xff && bytes[1] === 0xfe;
  const big = bytes[0] === 0xfe && bytes[1] === 0xff;
  if (!little && !big) return { text: bytes.toString('utf8') };  // a UTF-8 mark is dropped here
  const name = little ? 'UTF-16 LE' : 'UTF-16 BE';
  const units = Buffer.from(bytes.subarray(2));
  const broken = (at) => ({ failure: `${file} is not valid ${name} text (byte ${at + 2})` });
  if (units.length % 2) return broken(units.length - 1);
  if (big) units.swap16();
  const text = units.toString('utf16le');
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
      else return broken(2 * i);
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return broken(2 * i);
    }
  }
  return { text };
}

// "no such file or directory" out of Node's "ENOENT: no such file or directory, open 'x'".
function reason(error) {
  const match = /^[A-Z]+: ([^,]+)/.exec(String(error && error.message));
  return match ? match[1] : errorLine(error);
}

try {
  main();
} catch (error) {
  process.stderr.write(`vantrel-jsonlint.js: ${errorLine(error)}\n`);
  process.exitCode = 2;
}

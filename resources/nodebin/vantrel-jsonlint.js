// Checks that one JSON file parses.
//   node vantrel-jsonlint.js FILE
// Prints nothing when the file is valid JSON, else the parser's report ("Parse error on line N:"
// and its excerpt) or "Cannot read <file>: <reason>" on standard output. Standard error carries
// one plain line only when the check itself could not run.
'use strict';

const fs = require('fs');
const { errorLine } = require('./vantrel-text.js');

function main() {
  const file = process.argv[2];
  if (!file) {
    process.stderr.write('usage: vantrel-jsonlint.js FILE\n');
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
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    process.stdout.write(`Cannot read ${file}: ${reason(error)}\n`);
    process.exitCode = 1;
    return;
  }
  try {
    parser.parse(text);
  } catch (error) {
    process.stdout.write(`${error && error.message ? error.message : String(error)}\n`);
    process.exitCode = 1;
  }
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

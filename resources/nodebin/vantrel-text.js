// Small helpers shared by the Vantrel Node tools beside this file.
'use strict';

const fs = require('fs');
const path = require('path');

// TEXT on one line: every line feed, with the white space around it, becomes one space, and the
// ends are trimmed. With `returns`, a run of carriage returns and line feeds counts as one break,
// so a lone carriage return breaks too; with `trim: false` the ends stay as they are.
function oneLine(text, { returns = false, trim = true } = {}) {
  const line = String(text).replace(returns ? /\s*[\r\n]+\s*/g : /\s*\n\s*/g, ' ');
  return trim ? line.trim() : line;
}

// ERROR's message (or ERROR itself when it has none) on one line, its ends as they are.
function errorLine(error) {
  return oneLine(error && error.message ? error.message : error, { trim: false });
}

// Whether FILE lies strictly inside FOLDER (both resolved the same way; FOLDER itself is not).
function isWithin(folder, file) {
  const inside = path.relative(folder, file);
  return inside !== '' && inside !== '..' && !inside.startsWith('..' + path.sep) && !path.isAbsolute(inside);
}

// Replaces `file` whole: a temporary file beside it, then a rename, keeping the old mode. A file
// that does not exist yet is created with `newFileMode`; without one, it must exist.
function writeAtomically(file, data, newFileMode) {
  let mode;
  try {
    mode = fs.statSync(file).mode & 0o7777;
  } catch (error) {
    if (newFileMode === undefined) throw error;
    mode = newFileMode;
  }
  const temporary = path.join(path.dirname(file), `.${path.basename(file)}.${process.pid}.tmp`);
  try {
    fs.writeFileSync(temporary, data, { mode });
    fs.chmodSync(temporary, mode);
    fs.renameSync(temporary, file);
  } catch (error) {
    try { fs.unlinkSync(temporary); } catch (ignored) { /* nothing left to remove */ }
    throw error;
  }
}

module.exports = { oneLine, errorLine, isWithin, writeAtomically };

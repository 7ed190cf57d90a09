// The program's log as its lines were said: each entry's time stamp and level taken off, and the
// further lines of a text of several lines without their indent. Tests match these lines.
'use strict';

const STAMP = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(debug|info|warning|error)\] /;

// A reader of a log that arrives in pieces: each call takes a piece and returns the whole lines
// completed by it, as plain lines (a line is handed out once its line break has come).
function plainLogReader() {
  let partial = '';
  return (chunk) => {
    const parts = (partial + chunk.toString()).split('\n');
    partial = parts.pop();
    return parts.map((line) => `${plainLine(line)}\n`).join('');
  };
}

function plainLine(line) {
  const m = STAMP.exec(line);
  if (m) return line.slice(m[0].length);
  return line.startsWith('  ') ? line.slice(2) : line;
}

const plainLog = (text) => text.split('\n').map(plainLine).join('\n');

module.exports = { STAMP, plainLogReader, plainLine, plainLog };

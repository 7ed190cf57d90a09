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

// A name the project compiles or joins from: never the target of a write.
const SOURCE_NAME = /\.(sass|scss|less|styl|coffee)$|\.van\.(css|js)/i;
const TEMPORARY_LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

// ".NAME." and six characters nobody can guess, cut to fit one file name as the program's own are.
function temporaryName(name) {
  const random = require('crypto').randomBytes(6);
  let tail = '';
  for (const byte of random) tail += TEMPORARY_LETTERS[byte % TEMPORARY_LETTERS.length];
  return `.${name.slice(0, 255 - 8)}.${tail}`;
}

// Replaces `file` whole, keeping the old mode: a link at `file` is followed to its real target,
// which is written (the link stays). A file that does not exist yet is created with `newFileMode`;
// without one, it must exist. `within`: a folder the real target must lie strictly inside. A
// source (.scss, .less, ... or a .van.css / .van.js join) is never written.
// The write holds at the moment it is made: the real target's folder is opened once and every
// later step goes through that open folder (/proc/self/fd/N), the temporary file is created there
// exclusively under an unpredictable name and never through a link, and it is renamed over the
// final name inside that folder only when no link has appeared there meanwhile.
function writeAtomically(file, data, newFileMode, { within } = {}) {
  const c = fs.constants;
  let target;
  try {
    target = fs.realpathSync(file);
  } catch (error) {
    if (newFileMode === undefined || error.code !== 'ENOENT') throw error;
    if (fs.lstatSync(file, { throwIfNoEntry: false })) throw new Error(`${file} is a link that leads nowhere: not written`);
    target = path.join(fs.realpathSync(path.dirname(file)), path.basename(file));
  }
  const folderPath = path.dirname(target);
  const name = path.basename(target);
  if (SOURCE_NAME.test(name)) throw new Error(`${file} leads to a file the project compiles from: not written`);
  if (within !== undefined && !isWithin(fs.realpathSync(within), target)) {
    throw new Error(`${file} lies outside the project: not written`);
  }
  const folder = fs.openSync(folderPath, c.O_RDONLY | c.O_DIRECTORY);
  const here = (entry) => `/proc/self/fd/${folder}/${entry}`;
  const unchanged = () => {
    if (fs.readlinkSync(`/proc/self/fd/${folder}`) !== folderPath) {
      throw new Error(`${file}: its folder changed while it was written: not written`);
    }
    const now = fs.lstatSync(here(name), { throwIfNoEntry: false });
    if (now && now.isSymbolicLink()) throw new Error(`${file} became a link while it was written: not written`);
    return now;
  };
  let temporary = null;
  try {
    const old = unchanged();
    if (!old && newFileMode === undefined) throw new Error(`${file} is gone: not written`);
    const mode = old && old.isFile() ? old.mode & 0o7777 : newFileMode;
    let fd = -1;
    for (let tries = 0; fd < 0; tries++) {
      const candidate = temporaryName(name);
      try {
        fd = fs.openSync(here(candidate), c.O_WRONLY | c.O_CREAT | c.O_EXCL | c.O_NOFOLLOW, 0o600);
        temporary = candidate;
      } catch (error) {
        if (error.code !== 'EEXIST' || tries >= 100) throw error;
      }
    }
    try {
      const bytes = Buffer.isBuffer(data) ? data : Buffer.from(String(data), 'utf8');
      for (let at = 0; at < bytes.length;) at += fs.writeSync(fd, bytes, at, bytes.length - at);
      fs.fchmodSync(fd, mode);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    unchanged();
    fs.renameSync(here(temporary), here(name));
    temporary = null;
  } finally {
    if (temporary !== null) {
      try { fs.unlinkSync(here(temporary)); } catch (ignored) { /* nothing left to remove */ }
    }
    fs.closeSync(folder);
  }
}

module.exports = { oneLine, errorLine, isWithin, writeAtomically };

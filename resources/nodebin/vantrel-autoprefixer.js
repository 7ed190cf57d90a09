// Adds vendor prefixes to one stylesheet and prints the CSS on standard output.
//   node vantrel-autoprefixer.js BROWSERS INPUT SOURCEMAP UNUSED RELATIVE
// BROWSERS: browserslist queries joined with ","; INPUT: the stylesheet's path; SOURCEMAP "true"
// or "false"; UNUSED: always empty; RELATIVE: INPUT relative to the project, used in messages.
//
// With SOURCEMAP "true", a map file that the stylesheet's sourceMappingURL annotation names is
// brought up to date (written whole through a temporary file) when its name ends in ".map" and it
// lies inside the project folder (INPUT less RELATIVE); no map is made when there is none, and the
// annotation stays as written. With "false" nothing touches maps or annotation.
// Warnings (postcss's and browserslist's note on old data) are not printed: anything on
// standard error is a failure, told in one line: "RELATIVE:LINE:COLUMN: reason" for a CSS
// syntax error, browserslist's own line for a bad query.
'use strict';

process.env.BROWSERSLIST_IGNORE_OLD_DATA = '1';

const fs = require('fs');
const path = require('path');
const { oneLine, isWithin, writeAtomically } = require('./vantrel-text.js');

// The project folder: INPUT without RELATIVE at its end; when RELATIVE is not such an end (no root
// was cut out), the stylesheet's own folder.
function projectFolder(input, relative) {
  if (relative && relative !== input && input.endsWith(relative)) {
    return input.slice(0, input.length - relative.length) || '/';
  }
  return path.dirname(input);
}

// The map file named by the last sourceMappingURL annotation, when it is a ".map" file that
// exists inside the project folder (a stylesheet cannot have a file elsewhere, or a source, rewritten).
function annotatedMapFile(css, input, folder) {
  const annotations = [...css.matchAll(/\/\*\s*#\s*sourceMappingURL=([^\s*]+)\s*\*\//g)];
  if (annotations.length === 0) return null;
  const url = annotations[annotations.length - 1][1];
  if (/^[a-z][a-z0-9+.-]*:/i.test(url)) return null;  // data: and other URLs are not files here
  let name;
  try {
    name = decodeURIComponent(url.split(/[?#]/)[0]);
  } catch (error) {
    return null;
  }
  try {
    if (!/\.map$/i.test(name)) return null;
    const file = fs.realpathSync(path.resolve(path.dirname(input), name));
    if (!/\.map$/i.test(file)) return null;
    return fs.statSync(file).isFile() && isWithin(fs.realpathSync(folder), file) ? file : null;
  } catch (error) {
    return null;
  }
}

// The map file's object, when it holds a version 3 source map.
function readMap(file) {
  try {
    const map = JSON.parse(fs.readFileSync(file, 'utf8'));
    return map && map.version === 3 && Array.isArray(map.sources) && typeof map.mappings === 'string' ? map : null;
  } catch (error) {
    return null;
  }
}

// The old map with its "mappings" replaced by those of the prefixed CSS. Only mappings into the
// old map's own sources are kept (postcss adds the stylesheet itself as a source for what it
// cannot trace), so every other member stays as the map's maker wrote it.
function withNewMappings(oldMap, newMap, mapFile, input) {
  const { SourceMapConsumer } = require('source-map-js');
  const sourceIndex = new Map();
  oldMap.sources.forEach((source, i) => {
    const file = path.resolve(path.dirname(mapFile), oldMap.sourceRoot || '', String(source));
    if (!sourceIndex.has(file)) sourceIndex.set(file, i);
  });
  const nameIndex = new Map();
  (oldMap.names || []).forEach((name, i) => {
    if (!nameIndex.has(name)) nameIndex.set(name, i);
  });
  const lines = [];
  new SourceMapConsumer(newMap).eachMapping((m) => {
    if (m.source == null) return;
    const i = sourceIndex.get(path.resolve(path.dirname(input), newMap.sourceRoot || '', m.source));
    if (i === undefined) return;
    const name = m.name != null && nameIndex.has(m.name) ? nameIndex.get(m.name) : undefined;
    (lines[m.generatedLine - 1] = lines[m.generatedLine - 1] || []).push(
      [m.generatedColumn, i, m.originalLine - 1, m.originalColumn, name]);
  });
  return Object.assign({}, oldMap, { mappings: encodeMappings(lines) });
}

const BASE64_DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

function vlq(value) {
  let rest = value < 0 ? (-value << 1) | 1 : value << 1;
  let out = '';
  do {
    let digit = rest & 31;
    rest >>>= 5;
    if (rest > 0) digit |= 32;
    out += BASE64_DIGITS[digit];
  } while (rest > 0);
  return out;
}

// Source map v3 "mappings": per generated line, segments of
// [column, source, original line, original column, name?], each field relative to the one before.
function encodeMappings(lines) {
  let source = 0;
  let originalLine = 0;
  let originalColumn = 0;
  let name = 0;
  const out = [];
  for (let l = 0; l < lines.length; l++) {
    const segments = (lines[l] || []).slice().sort((a, b) => a[0] - b[0]);
    let column = 0;
    let last = null;
    const parts = [];
    for (const s of segments) {
      const key = s.join(',');
      if (key === last) continue;
      last = key;
      let text = vlq(s[0] - column) + vlq(s[1] - source) + vlq(s[2] - originalLine) + vlq(s[3] - originalColumn);
      [column, source, originalLine, originalColumn] = s;
      if (s[4] !== undefined) {
        text += vlq(s[4] - name);
        name = s[4];
      }
      parts.push(text);
    }
    out.push(parts.join(','));
  }
  return out.join(';');
}

async function main() {
  const [browsers, input, sourceMap, , relative] = process.argv.slice(2);
  if (!input) {
    process.stderr.write('usage: vantrel-autoprefixer.js BROWSERS INPUT SOURCEMAP UNUSED RELATIVE\n');
    process.exitCode = 2;
    return;
  }
  const shownName = relative || input;
  let css;
  try {
    css = fs.readFileSync(input, 'utf8');
  } catch (error) {
    process.stderr.write(`Cannot read ${shownName}: ${oneLine(error.message)}\n`);
    process.exitCode = 1;
    return;
  }
  if (css.trim() === '') return;  // nothing to prefix: no output

  const postcss = require('postcss');
  const autoprefixer = require('autoprefixer');
  const queries = String(browsers || '').split(',').map((q) => q.trim()).filter((q) => q !== '');
  const plugin = autoprefixer(queries.length ? { overrideBrowserslist: queries } : {});

  const mapFile = sourceMap === 'true' ? annotatedMapFile(css, input, projectFolder(input, relative)) : null;
  const oldMap = mapFile ? readMap(mapFile) : null;
  const options = { from: input, to: input };
  if (oldMap) {
    options.map = { prev: oldMap, inline: false, annotation: false, sourcesContent: false };
  } else {
    // No map work; unlike `map: false` this keeps the annotation.
    options.map = { prev: false, inline: false, annotation: false };
  }

  let result;
  try {
    result = await postcss([plugin]).process(css, options);
  } catch (error) {
    if (error && error.name === 'CssSyntaxError') {
      process.stderr.write(`${shownName}:${error.line}:${error.column}: ${oneLine(error.reason)}\n`);
    } else {
      process.stderr.write(`${oneLine(error && error.message ? error.message : error)}\n`);
    }
    process.exitCode = 1;
    return;
  }
  if (oldMap && result.map) {
    writeAtomically(mapFile, JSON.stringify(withNewMappings(oldMap, result.map.toJSON(), mapFile, input)), 0o644,
      { within: projectFolder(input, relative) });
  }
  process.stdout.write(result.css);
}

main().catch((error) => {
  process.stderr.write(`vantrel-autoprefixer.js: ${oneLine(error && error.message ? error.message : error)}\n`);
  process.exitCode = 1;
});

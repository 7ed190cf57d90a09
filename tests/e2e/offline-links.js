// Walks an exported folder and checks that every local link names a file inside it: every href
// and src of every .html file (each srcset part too) and every url() of every .css file. Links
// to http(s):, //, mailto:, tel:, data:, javascript: and bare "#…" fragments are not local.
// A link is resolved against its file with the query and fragment cut; a folder link means its
// index.html; a root-relative link is resolved against the folder's root, or, with `file`,
// counted missing as a browser reading the files from disk would.
//
// As a program: node offline-links.js FOLDER [--file]; prints each missing link and
// "<n> missing of <m> links", and exits 1 when any is missing.
'use strict';
const fs = require('fs');
const path = require('path');

const NOT_LOCAL = /^(?:https?:|\/\/|mailto:|tel:|data:|javascript:|#)/i;

function filesBelow(folder) {
  const out = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) out.push(...filesBelow(full));
    else if (entry.isFile()) out.push(full);
  }
  return out;
}

function decodeEntities(text) {
  return text.replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&#39;/g, "'");
}

function linksOfHtml(text) {
  const out = [];
  const attribute = /\s(href|src|srcset)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;
  for (const m of text.matchAll(attribute)) {
    const value = decodeEntities(m[2] ?? m[3] ?? m[4] ?? '');
    if (m[1].toLowerCase() === 'srcset') {
      for (const part of value.split(',')) {
        const url = part.trim().split(/\s+/)[0];
        if (url) out.push(url);
      }
    } else {
      out.push(value.trim());
    }
  }
  return out;
}

function linksOfCss(text) {
  const out = [];
  for (const m of text.matchAll(/url\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*?))\s*\)/gi)) out.push((m[1] ?? m[2] ?? m[3]).trim());
  return out;
}

function isFile(p) {
  try {
    return fs.statSync(p).isFile();
  } catch {
    return false;
  }
}

function isDirectory(p) {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

// { links, missing: [{ file, link }] }
function checkFolder(folder, { file = false } = {}) {
  const root = path.resolve(folder);
  const result = { links: 0, missing: [] };
  for (const from of filesBelow(root)) {
    const ext = path.extname(from).toLowerCase();
    if (ext !== '.html' && ext !== '.css') continue;
    const text = fs.readFileSync(from, 'utf8');
    for (const link of ext === '.html' ? linksOfHtml(text) : linksOfCss(text)) {
      if (link === '' || NOT_LOCAL.test(link)) continue;
      result.links++;
      let target = link.split('#')[0].split('?')[0];
      try {
        target = decodeURIComponent(target);
      } catch {
        // a stray "%" stays as it is
      }
      let resolved;
      if (target.startsWith('/')) {
        if (file) {
          result.missing.push({ file: path.relative(root, from), link });
          continue;
        }
        resolved = path.join(root, target);
      } else {
        resolved = path.resolve(path.dirname(from), target);
      }
      if (target === '' || target.endsWith('/') || isDirectory(resolved)) resolved = path.join(resolved, 'index.html');
      const inside = resolved === root || resolved.startsWith(root + path.sep);
      if (!inside || !isFile(resolved)) result.missing.push({ file: path.relative(root, from), link });
    }
  }
  return result;
}

module.exports = { checkFolder };

if (require.main === module) {
  const args = process.argv.slice(2);
  const folder = args.find((a) => !a.startsWith('--'));
  if (!folder) {
    console.error('usage: node offline-links.js FOLDER [--file]');
    process.exit(2);
  }
  const result = checkFolder(folder, { file: args.includes('--file') });
  for (const m of result.missing) console.log(`missing: ${m.file}: ${m.link}`);
  console.log(`${result.missing.length} missing of ${result.links} links`);
  process.exit(result.missing.length ? 1 : 0);
}

// Symbolic links in a project, for the roads that read it: links out of the project (a file, a
// folder, an include, an includes folder, a layout), links to a dot-file and to the settings
// file, links that stay inside (a file, a folder, an include and an includes folder), and a folder
// link back to the
// project's root, which no walk may follow round and round. Every byte outside the project holds
// MARKER, so "not one byte" is a search for it in what a road carried.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');

const MARKER = 'OUTSIDE-7f3a9c';

// Adds the links to the project at `root` (templates in `templates`, relative to it), with
// their targets outside it in `outside`. Returns what a road must carry and what it must not:
// `inside` maps a carried path to the project path whose bytes it must hold; `left` lists the
// paths that must not arrive (dot-file and settings-file links included), `loops` the folder
// links that lead back to a folder above them (never carried either); `includes` is as
// `inside` for the linked includes folder (only the roads that carry includes carry it).
function addLinks(root, outside, { templates = 'templates', insideFile = 'css/styles.css' } = {}) {
  fs.mkdirSync(path.join(outside, 'folder'), { recursive: true });
  fs.mkdirSync(path.join(outside, 'includes'), { recursive: true });
  fs.writeFileSync(path.join(outside, 'secret.txt'), `${MARKER} private key\n`);
  fs.writeFileSync(path.join(outside, 'folder', 'page.html'), `<p>${MARKER} folder</p>\n`);
  fs.writeFileSync(path.join(outside, 'leak.liquid'), `<p>${MARKER} include</p>\n`);
  fs.writeFileSync(path.join(outside, 'includes', 'part.liquid'), `<p>${MARKER} includes folder</p>\n`);
  fs.writeFileSync(path.join(outside, 'outer.liquid'), `<main>${MARKER} layout {% block body %}{% endblock %}</main>\n`);

  const t = path.join(root, templates);
  fs.mkdirSync(path.join(t, 'includes'), { recursive: true });
  fs.mkdirSync(path.join(t, 'layouts'), { recursive: true });
  fs.writeFileSync(path.join(root, '.env'), `TOKEN=${MARKER}\n`);
  fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(root, 'notes.txt'));
  fs.symlinkSync(path.join(outside, 'folder'), path.join(root, 'shared'));
  fs.symlinkSync('.env', path.join(root, 'env.txt'));
  fs.symlinkSync('vantrel.json', path.join(root, 'settings.txt'));
  fs.symlinkSync(path.join(outside, 'leak.liquid'), path.join(t, 'includes', 'leak.liquid'));
  fs.symlinkSync(path.join(outside, 'includes'), path.join(t, 'includes', 'outside'));
  fs.symlinkSync(path.join(outside, 'outer.liquid'), path.join(t, 'layouts', 'outer.liquid'));
  // Inside: a linked file beside its target, a linked folder, and a linked include; a folder
  // link back to the root (a loop).
  const insideLink = insideFile.replace(/[^/]*$/, 'alias-$&');
  fs.symlinkSync(path.basename(insideFile), path.join(root, insideLink));
  fs.mkdirSync(path.join(root, 'pictures'), { recursive: true });
  fs.writeFileSync(path.join(root, 'pictures', 'pic.txt'), 'INSIDE-PICTURE\n');
  fs.symlinkSync('pictures', path.join(root, 'gallery'));
  fs.symlinkSync('..', path.join(root, 'pictures', 'again'));
  fs.mkdirSync(path.join(root, 'snippets'), { recursive: true });
  fs.writeFileSync(path.join(root, 'snippets', 'part.liquid'), '<p>INSIDE-SNIPPET</p>\n');
  fs.symlinkSync(path.relative(path.join(t, 'includes'), path.join(root, 'snippets')), path.join(t, 'includes', 'inner'));
  fs.writeFileSync(path.join(t, 'includes', 'kept.liquid'), '<p>INSIDE-INCLUDE</p>\n');
  fs.symlinkSync('kept.liquid', path.join(t, 'includes', 'kept-alias.liquid'));
  // The pages: one per include or layout.
  const pages = {
    'links-inside': '<div>{% include "kept-alias" %}{% include "inner/part" %}</div>\n',
    'links-include': '<div>{% include "leak" %}</div>\n',
    'links-folder': '<div>{% include "outside/part" %}</div>\n',
    'links-layout': '{% layout "outer" %}{% block body %}<p>PAGE-BODY</p>{% endblock %}\n',
  };
  for (const [name, text] of Object.entries(pages)) fs.writeFileSync(path.join(t, `${name}.liquid`), text);
  return {
    inside: { [insideLink]: insideFile, 'gallery/pic.txt': 'pictures/pic.txt' },
    left: ['notes.txt', 'shared', 'env.txt', 'settings.txt'],
    loops: ['pictures/again'],
    includes: { [`${templates}/includes/inner/part.liquid`]: 'snippets/part.liquid' },
    pages: Object.keys(pages),
  };
}

// The pages of `addLinks` whose include or layout is a link out of the project: they render as
// the preview's error page, and such a page fails the static export. Roads that export the
// project leave them out of it ("convertHtml"."ignoreUrls" in the settings of `root`).
const FAILING_PAGES = ['links-include', 'links-folder', 'links-layout'];
function leaveFailingPagesOutOfTheExport(root) {
  const file = path.join(root, 'vantrel.json');
  const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  settings.convertHtml = Object.assign({}, settings.convertHtml);
  settings.convertHtml.ignoreUrls = [...(settings.convertHtml.ignoreUrls || []), ...FAILING_PAGES];
  fs.writeFileSync(file, JSON.stringify(settings));
}

// The files under `dir` (links never followed into folders), relative and "/"-separated.
function carriedFiles(dir) {
  const found = [];
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(r);
      else found.push(r);
    }
  };
  walk('');
  return found.sort();
}

// Checks what a road carried: `files` maps each carried path (relative to the carried root) to
// its bytes; `project` is the road's own copy of the project files to compare with (a function
// from a project path to bytes). Every inside link is there with its target's bytes, no path
// left out is, and MARKER is in nothing.
function assertCarried(what, files, links, project) {
  for (const [rel, bytes] of Object.entries(files)) {
    assert.ok(!Buffer.from(bytes).includes(MARKER), `${what}: ${rel} holds bytes from outside the project`);
  }
  for (const rel of Object.keys(files)) {
    assert.ok(![...links.left, ...links.loops].some((left) => rel === left || rel.startsWith(`${left}/`)),
      `${what}: ${rel} was carried`);
  }
  for (const [rel, target] of Object.entries(links.inside)) {
    assert.ok(files[rel] !== undefined, `${what}: the link ${rel} that stays inside is missing`);
    assert.ok(Buffer.from(files[rel]).equals(Buffer.from(project(target))), `${what}: ${rel} does not hold ${target}`);
  }
}

// The same for a folder on disk.
function assertFolderCarried(what, dir, links, project) {
  const files = {};
  for (const rel of carriedFiles(dir)) files[rel] = fs.readFileSync(path.join(dir, rel));
  assertCarried(what, files, links, project || ((rel) => fs.readFileSync(path.join(dir, rel))));
}

module.exports = {
  MARKER, addLinks, leaveFailingPagesOutOfTheExport, carriedFiles, assertCarried, assertFolderCarried,
};

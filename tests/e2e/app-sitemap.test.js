// The real program on copies of tests/fixtures/sitemap: the site map that the start-up pass
// writes and a page draws from it, a restart that leaves it alone, new and touched templates, and
// the settings that turn it on. A `ws` client hears what the pages hear.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const {
  requireProgramOrSkip, requireSocketOrSkip, fromFixture, copyOf, read, exists, mtime, portOf, withSocket, settled,
} = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();
requireSocketOrSkip();

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'sitemap');

async function started(settings) {
  const app = await fromFixture(FIXTURE, settings);
  await app.start();
  return app;
}

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

const names = (nodes) => nodes.map((n) => n.name);

// 9 and 10: the tree, the page, a restart, new and touched templates.
async function treeAndTemplates() {
  const app = await started();
  let again;
  await withSocket(app, async (_, ws) => {
    await settled(app);
    const tree = JSON.parse(read(app, 'models/_sitemap.json'));
    assert.deepStrictEqual(names(tree), ['Index', '2015 Archive', 'About', 'Aboutus', 'Blog', 'My First Page', 'Zeta']);
    const [index, archive, about, us, blog, first, zeta] = tree;
    assert.deepStrictEqual(about.children, [{ key: 'team', name: 'Team', url: '/about/team', directory: false }]);
    assert.strictEqual(us.key, 'aboutUS');
    assert.strictEqual(blog.directory, true);
    assert.deepStrictEqual(names(blog.children), ['Archive', 'Index', 'Post']);
    for (const leaf of [index, archive, us, first, zeta]) {
      assert.strictEqual(leaf.directory, false, leaf.name);
      assert.ok(!('children' in leaf), leaf.name);
    }
    const text = JSON.stringify(tree);
    for (const never of ['base', 'Layouts', 'Nav', 'Includes', 'Drafts', '"D"', '"X"'])
      assert.ok(!text.includes(never), `${never} is left out`);
    const body = await get(portOf(app), '/');
    assert.ok(body.includes('Index;2015 Archive;About;Aboutus;Blog;My First Page;Zeta;'), body);

    // A new template joins the tree in its own pass.
    ws.messages.length = 0;
    fs.writeFileSync(app.file('templates/contact.liquid'), 'contact');
    await waitFor(app.events, () => read(app, 'models/_sitemap.json').includes('"Contact"'), 'Contact', 30000);
    await ws.heard('live');
    assert.deepStrictEqual(names(JSON.parse(read(app, 'models/_sitemap.json'))),
      ['Index', '2015 Archive', 'About', 'Aboutus', 'Blog', 'Contact', 'My First Page', 'Zeta']);

    // A touched template reloads the pages and leaves the unchanged file alone.
    await settled(app);
    ws.messages.length = 0;
    const before = mtime(app, 'models/_sitemap.json');
    const now = new Date();
    fs.utimesSync(app.file('templates/zeta.liquid'), now, now);
    await ws.heard('live');
    await settled(app);
    assert.strictEqual(mtime(app, 'models/_sitemap.json'), before, 'an unchanged site map is not rewritten');
    again = copyOf(app);
  });

  // A restart keeps the file's date.
  const before = mtime(again, 'models/_sitemap.json');
  await again.start();
  await withSocket(again, async () => {
    await settled(again);
    assert.strictEqual(mtime(again, 'models/_sitemap.json'), before);
  });
}

// 11: the settings.
async function settings() {
  const app = await started((s) => { delete s.sitemap; return s; });
  await withSocket(app, async () => {
    await settled(app);
    assert.ok(!exists(app, 'models'), 'no models/ at start-up');
    fs.writeFileSync(app.file('templates/zeta.liquid'), 'zeta again');
    await app.loggedLine(`build pass: report 200 for ${app.project}/templates`);
    await settled(app);
    assert.ok(!exists(app, 'models'), 'no models/ after a template save');

    const settingsFile = app.file('vantrel.json');
    const s = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    let reports = app.countLines(`build pass: report 200 for ${app.project}`);
    fs.writeFileSync(settingsFile, JSON.stringify(Object.assign(s, { sitemap: 1 })));
    await app.loggedLine(`build pass: report 200 for ${app.project}`, reports + 1);
    assert.ok(!exists(app, 'models/_sitemap.json'), '"sitemap": 1 writes nothing in its pass');

    await settled(app);
    fs.rmSync(app.file('models'), { recursive: true, force: true });
    await settled(app);
    reports = app.countLines(`build pass: report 200 for ${app.project}`);
    fs.writeFileSync(settingsFile, JSON.stringify(Object.assign(s, { sitemap: true })));
    await app.loggedLine(`build pass: report 200 for ${app.project}`, reports + 1);
    assert.ok(exists(app, 'models/_sitemap.json'), '"sitemap": true writes the site map in its pass');
  });
}

async function main() {
  await treeAndTemplates();
  await settings();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

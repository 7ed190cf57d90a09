// The collections and placeholder paths of the real program: `vantrel` on the blog fixture runs
// the collections runner in its start-up pass, loads the store, and answers "/_collections";
// saving an entry runs the runner again and the answers follow without a restart; a broken entry
// becomes a "collection" issue while the others stay served, and the issue list holds each
// broken entry once. On a project without collections the query answers the fixed error body.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { App, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();

// The address of the project under test, on its own port.
let BASE;
function baseOf(app) {
  BASE = `http://127.0.0.1:${app.port}`;
}
const FIXTURES = path.join(__dirname, '..', 'fixtures', 'collections');

function get(target) {
  return new Promise((resolve, reject) => {
    http.get(BASE + target, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

async function query(q) {
  const r = await get('/_collections' + q);
  assert.strictEqual(r.status, 200, q);
  assert.strictEqual(r.headers['content-type'], 'application/json', q);
  assert.strictEqual(r.headers['cache-control'], 'max-age=0', q);
  return r.body.length ? JSON.parse(r.body.toString()) : null;
}

const slugs = (answer) => answer.collection.map((item) => item.slug);

// Width and height from a PNG's header; null when the bytes are no PNG.
function pngSize(bytes) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(signature)) return null;
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function placeholders() {
  const sizes = [
    ['/_vantrel_placeholder/300x200', [300, 200]],
    ['/_vantrel_placeholder/120', [120, 120]],
    ['/_vantrel_placeholder/1x2x3', [250, 250]],
    ['/_vantrel_placeholder/300X200', [300, 300]],
    ['/_VANTREL_PLACEHOLDER/300x200/FF0000/FFFFFF', [300, 200]],
  ];
  for (const [target, size] of sizes) {
    const r = await get(target);
    assert.strictEqual(r.status, 200, target);
    assert.strictEqual(r.headers['content-type'], 'image/png', target);
    assert.deepStrictEqual(pngSize(r.body), size, target);
  }
  for (const target of ['/_vantrel_placeholder', '/_vantrel_placeholder/0x0', '/_vantrel_placeholder/300x',
    '/_vantrel_placeholder/5000x10', '/_vantrel_placeholder/abc']) {
    assert.strictEqual((await get(target)).status, 404, target);
  }
}

const escapeRe = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

async function blog() {
  const app = new App();
  try {
    fs.cpSync(path.join(FIXTURES, 'blog'), app.project, { recursive: true });
    await app.ownPort();
    // One folder per look at the issue list: its report can only come from that look's save.
    const LOOKS = 3;
    for (let i = 1; i <= LOOKS; i++) fs.mkdirSync(path.join(app.project, 'marks', String(i)), { recursive: true });
    let looks = 0;
    // The number of issues the hub lists once every pass begun before now has been merged:
    // passes run one at a time in the order of their events, and the hub merges their reports
    // in that order, so the report of a save made now comes after all of theirs.
    const listed = async () => {
      looks++;
      assert.ok(looks <= LOOKS, 'more looks than marks folders');
      const dir = path.join(app.project, 'marks', String(looks));
      fs.writeFileSync(path.join(dir, 'm.txt'), 'x');
      const m = await app.loggedMatch(new RegExp(`^issues listed: (\\d+) after the report for ${escapeRe(dir)}$`, 'm'));
      return Number(m[1]);
    };
    await app.start();
    baseOf(app);
    const entries = path.join(app.project, 'collections', 'blog');
    await app.logged('build pass: report 200 for ' + app.project + '\n');

    assert.deepStrictEqual(await query(''), ['blog']);
    let page = await query('?collection=blog&rpp=5&page=3');
    assert.deepStrictEqual([page.total_records, page.records_per_page, page.page, page.total_pages],
      [11, 5, 3, 3]);
    assert.deepStrictEqual(slugs(page), ['post-01']);
    assert.deepStrictEqual(slugs(await query('?collection=blog&rpp=5&page=3&order=asc')), ['post-12']);
    const all = await query('?collection=blog&rpp=50');
    assert.ok(!slugs(all).includes('post-07'), 'an unpublished entry is never listed');

    page = await query('?collection=blog&rpp=100&page=0');
    assert.deepStrictEqual([page.total_records, page.records_per_page, page.total_pages, page.collection],
      [11, 50, 1, []]);
    for (const rpp of ['0', '-3', 'abc']) {
      assert.strictEqual((await query('?collection=blog&rpp=' + rpp)).records_per_page, 50, rpp);
    }
    for (const p of ['abc', '99999999999999999999']) {
      assert.deepStrictEqual((await query('?collection=blog&page=' + p)).collection, [], p);
    }

    assert.deepStrictEqual(slugs(await query('?collection=blog&tag=news&tag=tips')), ['post-04']);
    assert.deepStrictEqual(slugs(await query('?collection=blog&tag=news&author=ann')),
      ['post-10', 'post-05', 'post-03']);
    assert.deepStrictEqual(slugs(await query('?collection=blog&tag=R%26D')), ['post-08']);
    const nothing = await query('?collection=blog&tag=nothing');
    assert.deepStrictEqual([nothing.total_pages, nothing.collection], [0, []]);

    const [item] = (await query('?collection=blog&tag=tips')).collection;
    for (const key of ['slug', 'title', 'body', 'summary', 'tag', 'date']) assert.ok(key in item, key);
    for (const key of Object.keys(item)) {
      assert.ok(!['ticks', 'published', 'layout', 'month', 'year'].includes(key) && !key.startsWith('vantrel_'), key);
    }
    const store = JSON.parse(fs.readFileSync(path.join(app.project, 'collections/.cache/indexed.json')));
    const stored = Object.values(store.blog.collection).find((e) => e.slug === 'post-04');
    assert.strictEqual(item.date, stored.vantrel_date);

    const unknown = await get('/_collections?collection=nope');
    assert.deepStrictEqual([unknown.status, unknown.headers['content-length'], unknown.headers['content-type']],
      [200, '0', 'application/json']);

    await placeholders();

    // A saved entry is read again while the program runs. The start-up pass touches the entries
    // of collections it has not seen, so a pass for the folder may still be under way, begun
    // before the save: the answer is awaited, not the next report line.
    const post05 = path.join(entries, 'post-05.md');
    fs.writeFileSync(post05, fs.readFileSync(post05, 'utf8').replace('published: true', 'published: false'));
    const wanted = JSON.stringify(['post-10', 'post-03']);
    let answer = null;
    for (const until = Date.now() + 20000; Date.now() < until;) {
      answer = JSON.stringify(slugs(await query('?collection=blog&tag=news&author=ann')));
      if (answer === wanted) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.strictEqual(answer, wanted, 'the saved entry is served again');
    await app.logged('build pass: report 200 for ' + entries + '\n');

    // A broken front matter is an issue of that file; the other entries stay served.
    const failed = 'build pass: report 500 for ' + entries + '\n';
    const broken = '---\ntitle: [broken\n---\nText\n';
    const post09 = path.join(entries, 'post-09.md');
    const post11 = path.join(entries, 'post-11.md');
    let before = app.count(failed);
    fs.writeFileSync(post09, broken);
    await app.logged(failed, before + 1);
    await app.logged('issue (collection) ' + post09 + ': ');
    const left = slugs(await query('?collection=blog&rpp=50'));
    for (const slug of ['post-12', 'post-10', 'post-03', 'post-01']) assert.ok(left.includes(slug), slug);

    // The issue list holds each broken entry once, however many passes have run the
    // collections since (every run lists every broken entry again); a mended one leaves it.
    assert.strictEqual(await listed(), 1, 'one broken entry');
    before = app.count(failed);
    fs.writeFileSync(post11, broken);
    await app.logged(failed, before + 1);
    await app.logged('issue (collection) ' + post11 + ': ');
    assert.strictEqual(await listed(), 2, 'two broken entries');
    before = app.count(failed);
    fs.writeFileSync(post09, fs.readFileSync(path.join(FIXTURES, 'blog/collections/blog/post-09.md')));
    await app.logged(failed, before + 1);
    assert.strictEqual(await listed(), 1, 'one of them mended');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    await app.stop();
  }
}

async function none() {
  const app = new App();
  try {
    fs.cpSync(path.join(FIXTURES, 'none'), app.project, { recursive: true });
    await app.ownPort();
    await app.start();
    baseOf(app);
    await app.logged('build pass: report 200 for ' + app.project + '\n');
    for (const q of ['', '?collection=blog']) {
      const r = await get('/_collections' + q);
      assert.strictEqual(r.status, 200);
      assert.strictEqual(r.body.toString(), '{ "error": "This project has 0 collections" }');
    }
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    await app.stop();
  }
}

(async () => {
  await blog();
  await none();
  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Publishing a project from `vantrel-preview` to the service stand-in and the local S3
// (s3-standin.js: every signature checked, objects kept by s3rver): the sheets, the reports, the
// requests, what the bucket holds and how it was rewritten, a published page in Chromium, the
// settings file, a later publish, and the download of the published project. The project holds
// symbolic links out of it (links-fixture.js): the bucket gets the ones that stay inside, files,
// folders and an includes folder, and not one byte from outside.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { requireBrowserOrSkip, launchChromium } = require('./browser');
const { skipUnlessReady, get, makeProject, startStorage, startService, startHarness, FIRST_SHEET, REPEAT_SHEET } =
  require('./app-publish-support');
const { addLinks, assertCarried } = require('./links-fixture');

skipUnlessReady();
const playwright = requireBrowserOrSkip();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-'));

async function main() {
  const storage = await startStorage(work);
  const S3 = storage.url;
  const service = await startService(work, S3);
  const root = await makeProject(work);
  const links = addLinks(root, path.join(work, 'outside'), { insideFile: 'css/site.css' });
  // The stand-in itself, so that its log holds the header fields as the program sent them.
  const h = startHarness(work, root, { VANTREL_API_BASE_URL: service.directApi, VANTREL_S3_ENDPOINT: `http://127.0.0.1:${storage.front}` });
  const requests = service.requests;
  const keys = storage.keys;
  const s3rver = storage.s3rver;
  let browser;
  try {
    await h.started();
    // The start pass writes the collections store that the archive is made from.
    // Its report may carry issues (the links fixture's includes that leave the project).
    const startReport = (line) => /build pass: report \d+ for /.test(line) && line.endsWith(` for ${root}`);
    await h.until(() => (h.out + h.err).split('\n').some(startReport), 'the start pass', 120000);
    assert.ok(fs.existsSync(path.join(root, 'collections/.cache/processed.json')));

    // First publish.
    const settingsBefore = JSON.parse(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'));
    let from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(FIRST_SHEET), 'the first-publish sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === '201'), 'published', 120000);
    // The build passes report "100" and "200" of their own meanwhile.
    const statuses = h.reports(from).map((r) => r.status);
    const own = statuses.filter((s) => ['103', '104', '105', '201'].includes(s));
    assert.deepStrictEqual(own.slice(0, 2), ['103', '104'], statuses.join());
    assert.strictEqual(own[own.length - 1], '201', statuses.join());
    assert.ok(statuses.indexOf('100') >= 0 && statuses.indexOf('100') < statuses.indexOf('103'), statuses.join());
    const percentages = h.reports(from).filter((r) => r.status === '105').map((r) => r.percentage);
    assert.ok(percentages.length > 0 && percentages.every((p, i) => i === 0 || p > percentages[i - 1]), percentages.join());
    await h.until(() => /^progress: 0$/m.test(h.out.slice(from)), 'the progress box collapsed');
    await h.until(() => /^publishButton: on$/m.test(h.out.slice(from)), 'the publish button enabled again');
    const buttons = h.lines(from).filter((l) => l.startsWith('publishButton: '));
    assert.deepStrictEqual(buttons, ['publishButton: off', 'publishButton: on'], 'off during the upload, on after it');

    const sent = requests();
    assert.deepStrictEqual(sent.map((r) => r.target), ['/v2/publish', '/v2/completepublish']);
    assert.strictEqual(sent[0].body, 'name=Shop&description=Tea%20%26%20cake&id=&domain=&password=');
    assert.deepStrictEqual(sent[0].headers.map(([n]) => n).filter((n) => !['Host', 'User-Agent', 'Content-Length'].includes(n)),
      ['content-type', 'Accept', 'Authorization', 'Authorization-Token']);
    assert.strictEqual(sent[1].body, 'name=Shop&id=p42');
    const settings = fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8');
    assert.deepStrictEqual(JSON.parse(settings), Object.assign({}, settingsBefore, { publishedId: 'p42' }),
      'the id added after the other keys, which keep their values and order');
    assert.deepStrictEqual(Object.keys(JSON.parse(settings)), [...Object.keys(settingsBefore), 'publishedId']);
    assert.deepStrictEqual(await keys(), ['big.bin', 'collections.zip', 'collections/posts/hello.md', 'css/alias-site.css',
      'css/site.css', 'css/site.min.css', 'gallery/pic.txt', 'images/logo.png', 'js/app.js', 'models/blog/post.json',
      'pictures/pic.txt', 'snippets/part.liquid', 'templates/about.html.liquid', 'templates/blog/post.html',
      'templates/includes/inner/part.liquid', 'templates/includes/kept-alias.liquid',
      'templates/includes/kept.liquid', 'templates/index.liquid', ...links.pages.map((p) => `templates/${p}.liquid`),
      'vantrel.json'].map((k) => `u1/shop/${k}`).sort());
    const objects = {};
    for (const key of await keys()) objects[key.slice('u1/shop/'.length)] = (await get(s3rver, `/b/${key}`)).body;
    assertCarried('the publish', objects, { ...links, inside: { ...links.inside, ...links.includes } }, (rel) => objects[rel]);

    // Rewritten.
    const base = `${S3}/b/u1/shop/`;
    const index = (await get(s3rver, '/b/u1/shop/templates/index.liquid')).body.toString();
    assert.ok(index.includes(`{{ '${base}css/site.min.css' | asset_url: 'u1/shop' | stylesheet_tag }}`), index);
    assert.ok(index.includes(`<img src='${base}images/logo.png'>`), index);
    assert.ok(index.includes("{% raw %}{{ 'x.css' | asset_url }}{% endraw %}"), index);
    const app = (await get(s3rver, '/b/u1/shop/js/app.js')).body.toString();
    assert.ok(app.includes(`'${base}images/logo.png'`) && app.includes("'data/a.json'"), app);
    browser = await launchChromium(playwright);
    const page = await browser.newPage();
    const styles = [];
    page.on('response', (r) => { if (r.url().endsWith('.css')) styles.push(r.status()); });
    await page.goto(`${base}templates/blog/post.html`);
    assert.deepStrictEqual(styles, [200]);
    assert.strictEqual(await page.$eval('h1', (e) => getComputedStyle(e).color), 'rgb(18, 52, 86)');

    // Download into an empty folder: the rewriting undone, scripts as stored, no archive.
    const folder = path.join(work, 'download');
    fs.mkdirSync(folder);
    from = h.out.length;
    h.send(`download p42 ${folder}`);
    await h.until(() => /^posted: endDownloadProject$/m.test(h.out.slice(from)), 'the download');
    assert.deepStrictEqual(h.lines(from).filter((l) => l.startsWith('posted: ')),
      ['posted: startDownloadProject', 'posted: endDownloadProject']);
    assert.ok(!/^sheet: /m.test(h.out.slice(from)), h.out.slice(from));
    assert.ok(fs.readFileSync(path.join(folder, 'templates/index.liquid'), 'utf8')
      .includes("{{ '/css/site.min.css' | asset_url | stylesheet_tag }}"));
    assert.strictEqual(fs.readFileSync(path.join(folder, 'js/app.js'), 'utf8'), app);
    assert.ok(!fs.existsSync(path.join(folder, 'collections.zip')));

    // A later publish: the repeat sheet, the id, and only what changed.
    fs.writeFileSync(path.join(root, 'css/site.css'), 'h1{color:#654321}\n');
    fs.writeFileSync(path.join(root, 'templates/about.html.liquid'), '<p>About us</p>\n');
    fs.rmSync(path.join(root, 'js/app.js'));
    fs.writeFileSync(path.join(root, 'templates/new.liquid'), '<p>New</p>\n');
    from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(REPEAT_SHEET), 'the repeat sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === '201'), 'published again', 120000);
    const second = requests().filter((r) => r.target === '/v2/publish').pop();
    assert.ok(second.body.includes('&id=p42&'), second.body);
    const stored = await keys();
    assert.ok(stored.includes('u1/shop/templates/about.liquid') && stored.includes('u1/shop/templates/about.html.liquid'));
    assert.ok(!stored.includes('u1/shop/js/app.js'));
    assert.ok(stored.includes('u1/shop/templates/new.liquid'));
    console.log('ok');
  } catch (e) {
    console.log(h.out.slice(-20000));
    console.log(h.err.slice(-20000));
    throw e;
  } finally {
    if (browser) await browser.close();
    await h.stop();
    storage.child.kill();
    service.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

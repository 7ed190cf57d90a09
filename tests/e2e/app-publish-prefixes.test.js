// Two projects in one bucket whose storage prefixes begin alike ("u1/shop" and "u1/shopping",
// "p4" and "p42"): publishing one from `vantrel-preview`, publishing it again with a file deleted
// (which prunes), and downloading it leave every object of the other byte for byte, and the
// download holds nothing of the other. The prefix names a folder, with or without its "/".
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { nameFreePort } = require('./app');
const { skipUnlessReady, get, ageAll, startStorage, startService, startHarness, underProgram } =
  require('./app-publish-support');
const http = require('http');

skipUnlessReady();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-prefixes-'));

const FILES = {
  'vantrel.json': '{"projectName":"Shop","type":"vantrel","serverHostname":"127.0.0.1"}\n',
  'index.html': '<p>mine</p>\n',
  'css/site.css': 'h1{color:#123456}\n',
  'js/app.js': 'var mine = 1;\n',
};

// Stored straight into s3rver (no signature needed there): the other project's objects, some at
// the same paths as the project's files, and keys that merely begin with the prefix's text.
function othersOf(mine) {
  const keys = ['index.html', 'js/app.js', 'css/site.css', 'only/theirs.txt'].map((k) => `${mine}2/${k}`)
    .concat(['index.html', 'js/app.js'].map((k) => `${mine}ping/${k}`), [`${mine}.txt`, `${mine}`]);
  return new Map(keys.map((k) => [k, `object of another project: ${k}\n`]));
}

function put(port, key, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'PUT', path: `/b/${key}`,
      headers: { 'Content-Length': Buffer.byteLength(body) } }, (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`PUT ${key}: ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// The files below `folder`, relative, sorted.
function filesBelow(folder) {
  return fs.readdirSync(folder, { recursive: true }).filter((f) => fs.statSync(path.join(folder, f)).isFile()).sort();
}

async function main() {
  const storage = await startStorage(work);
  const service = await startService(work, storage.url);
  const root = path.join(work, 'shop');
  for (const [name, text] of Object.entries(FILES)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  await nameFreePort(root);
  ageAll(root);
  const h = startHarness(work, root, { VANTREL_API_BASE_URL: service.api, VANTREL_S3_ENDPOINT: `http://127.0.0.1:${storage.front}` });

  // Every object of `others` exactly as stored at the start.
  const othersIntact = async (others, when) => {
    for (const [key, bytes] of others) {
      const got = await get(storage.s3rver, `/b/${key}`);
      assert.strictEqual(got.status, 200, `${when}: ${key} is gone`);
      assert.strictEqual(got.body.toString(), bytes, `${when}: ${key} changed`);
    }
  };
  const publish = async (ending) => {
    const from = h.out.length;
    h.send('publish');
    await h.until(() => /^sheet: Confirm publish/m.test(h.out.slice(from)), 'the confirmation sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === ending) || h.issue(from), `report ${ending}`, 120000);
    assert.strictEqual(h.issue(from), undefined, h.out.slice(from));
    await h.until(() => /^publishButton: on$/m.test(h.out.slice(from)), 'the button enabled again');
  };

  await underProgram(h, { storage, service, work }, async () => {
    await h.started();
    const cases = [
      { mine: 'u1/shop', download: 'u1/shop/' },  // the stand-in's own forms
      { mine: 'p4', download: 'p4' },
    ];
    for (const c of cases) {
      const others = othersOf(c.mine);
      for (const [key, bytes] of others) await put(storage.s3rver, key, bytes);
      service.answer('/v2/publish', { edit: (r) => Object.assign(r, { AmazonPrefix: c.mine }) });
      service.answer('/v2/downloadPublished', { edit: (r) => Object.assign(r, { AmazonPrefix: c.download }) });
      const s3From = storage.requests().length;

      // Publish: the project's files under its folder.
      fs.writeFileSync(path.join(root, 'js/app.js'), FILES['js/app.js']);
      await publish('201');
      const keys = await storage.keys();
      for (const name of Object.keys(FILES)) assert.ok(keys.includes(`${c.mine}/${name}`), `${c.mine}/${name} stored`);
      await othersIntact(others, `${c.mine}: the publish`);

      // Publish again with a file gone (and one changed, so that the preparation prunes).
      fs.rmSync(path.join(root, 'js/app.js'));
      fs.writeFileSync(path.join(root, 'css/site.css'), `h1{color:#654321} /* ${c.mine} */\n`);
      await publish('201');
      assert.ok(!(await storage.keys()).includes(`${c.mine}/js/app.js`), 'the gone file is pruned');
      await othersIntact(others, `${c.mine}: the publish that pruned`);

      // Download into an empty folder: the project's files and nothing else.
      const folder = path.join(work, `download-${c.mine.replace('/', '-')}`);
      fs.mkdirSync(folder);
      const from = h.out.length;
      h.send(`download p42 ${folder}`);
      await h.until(() => /^posted: endDownloadProject$/m.test(h.out.slice(from)), 'the download');
      assert.ok(!/^sheet: /m.test(h.out.slice(from)), h.out.slice(from));
      assert.deepStrictEqual(filesBelow(folder), ['css/site.css', 'index.html', 'vantrel.json']);
      assert.strictEqual(fs.readFileSync(path.join(folder, 'index.html'), 'utf8'), FILES['index.html']);
      await othersIntact(others, `${c.mine}: the download`);

      // Every listing asked for the project's folder, never the bare prefix.
      const listings = storage.requests().slice(s3From).filter((r) => r.method === 'GET' && r.target.includes('list-type=2'));
      assert.ok(listings.length >= 3, JSON.stringify(listings));
      for (const r of listings) assert.ok(r.target.endsWith(`prefix=${encodeURIComponent(`${c.mine}/`)}`), r.target);
    }
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

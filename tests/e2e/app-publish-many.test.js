// Publishing many files from `vantrel-preview`: 250 changed files ask once more and Cancel sends
// nothing to the storage; 249 do not ask.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { skipUnlessReady, HOUR_AGO, makeProject, startStorage, startService, startHarness, underProgram, FIRST_SHEET, MANY_SHEET } =
  require('./app-publish-support');

skipUnlessReady();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-many-'));

// The publish fixture counts 13 files (hidden ones, converted-html, the ignored folder and the
// collections never count): 237 pages more make 250.
const COUNTED = 13;

async function main() {
  const storage = await startStorage(work);
  const service = await startService(work, storage.url);
  const root = await makeProject(work);
  fs.mkdirSync(path.join(root, 'pages'));
  for (let i = 0; i < 250 - COUNTED; ++i) {
    const file = path.join(root, 'pages', `p${i}.html`);
    fs.writeFileSync(file, `<p>${i}</p>\n`);
    fs.utimesSync(file, HOUR_AGO, HOUR_AGO);
  }
  const h = startHarness(work, root, { VANTREL_API_BASE_URL: service.api, VANTREL_S3_ENDPOINT: `http://127.0.0.1:${storage.front}` });
  await underProgram(h, { storage, service, work }, async () => {
    await h.started();

    // 250: the many-files sheet; Cancel reports "200" and the storage hears nothing.
    let from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(FIRST_SHEET), 'the first-publish sheet');
    h.send('sheet OK');
    await h.until(() => h.out.slice(from).includes(MANY_SHEET), 'the many-files sheet');
    const cancelled = h.out.length;
    h.send('sheet Cancel');
    await h.until(() => /^publishButton: on$/m.test(h.out.slice(cancelled)), 'the button enabled again');
    assert.ok(h.reports(cancelled).some((r) => r.status === '200'), h.out.slice(cancelled));
    assert.ok(!h.reports(cancelled).some((r) => ['103', '104', '105', '500'].includes(r.status)), h.out.slice(cancelled));
    assert.deepStrictEqual(service.targets(), ['/v2/publish']);
    assert.deepStrictEqual(storage.requests(), []);

    // 249: straight on to the upload.
    fs.rmSync(path.join(root, 'pages', 'p0.html'));
    from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(FIRST_SHEET), 'the first-publish sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === '201'), 'published', 120000);
    assert.ok(!h.out.slice(from).includes(MANY_SHEET));
    assert.deepStrictEqual(service.targets(), ['/v2/publish', '/v2/publish', '/v2/completepublish']);
    const keys = await storage.keys();
    assert.strictEqual(keys.filter((k) => k.startsWith('u1/shop/pages/')).length, 249 - COUNTED);
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Publishing from `vantrel-preview` when the storage answers drip (s3-standin.js's dripping mode:
// 2 bytes a second, which the stall limit passes). The HTTP client's limit on a request as a whole
// is lowered to 5 s here (VANTREL_REQUEST_TIME_LIMIT_MS; 120 s in use): an upload whose answer
// drips ends in the publish's upload failure with the publish button on again and the next publish
// accepted; a listing that drips ends too, and the publish goes on without it.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { skipUnlessReady, makeProject, startStorage, startService, startHarness, underProgram, FIRST_SHEET } =
  require('./app-publish-support');

skipUnlessReady();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-drip-'));
const LIMIT_MS = 5000;
// Far past the lowered limit, far within the drip's 64 KiB at 2 bytes a second (9 hours).
const WAIT_MS = 60000;

async function main() {
  const storage = await startStorage(work);
  const service = await startService(work, storage.url);
  const root = await makeProject(work);
  const h = startHarness(work, root, {
    VANTREL_API_BASE_URL: service.api,
    VANTREL_S3_ENDPOINT: `http://127.0.0.1:${storage.front}`,
    VANTREL_REQUEST_TIME_LIMIT_MS: String(LIMIT_MS),
  });
  await underProgram(h, { storage, service, work }, async () => {
    await h.started();
    const dripped = () => storage.requests().filter((r) => r.dripped);
    const publish = async (sheet) => {
      const from = h.out.length;
      const errFrom = h.err.length;
      h.send('publish');
      await h.until(() => h.out.slice(from).includes(sheet) || h.err.slice(errFrom).includes('a publish is already under way'),
        'the publish taken or refused');
      assert.ok(h.out.slice(from).includes(sheet), `the publish is accepted: ${h.err.slice(errFrom)}`);
      h.send('sheet OK');
      return from;
    };
    const buttonOn = (from) => h.until(() => /^publishButton: on$/m.test(h.out.slice(from)), 'the publish button on again');

    // The answer to one file's upload drips: the upload fails with the limit it met, the button is
    // on again, and nothing more is asked of the service (no completion).
    await storage.drip('PUT', /\/js\/app\.js$/);
    let from = await publish(FIRST_SHEET);
    await h.until(() => h.issue(from), 'the upload failure', WAIT_MS);
    assert.match(h.issue(from), /^Publish error - upload failed: the answer did not end within \d+(\.\d+)? s$/);
    await buttonOn(from);
    assert.deepStrictEqual(dripped().map((r) => `${r.method} ${r.target}`), ['PUT /b/u1/shop/js/app.js']);
    assert.deepStrictEqual(service.targets(), ['/v2/publish']);

    // The storage listing of the next publish drips: the preparation goes on without it once the
    // listing meets the limit, and that publish ends (the queue of publishes is free again).
    await storage.drip('GET', /[?&]list-type=2/);
    from = await publish(FIRST_SHEET);
    await h.until(() => h.reports(from).some((r) => ['201', '210'].includes(r.status)) || h.issue(from),
      'the publish after the dripping listing', WAIT_MS);
    assert.strictEqual(h.issue(from), undefined);
    assert.strictEqual(dripped().filter((r) => r.method === 'GET').length, 1);
    await buttonOn(from);

    // Without drips, the next publish runs to its end.
    await storage.drip();
    from = await publish('sheet: Confirm publish');
    await h.until(() => h.reports(from).some((r) => ['201', '210'].includes(r.status)) || h.issue(from), 'the last publish', WAIT_MS);
    assert.strictEqual(h.issue(from), undefined);
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

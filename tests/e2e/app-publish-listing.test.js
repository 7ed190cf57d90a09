// Publishing from `vantrel-preview` a project that the storage lists in more than one answer
// (1,005 files; s3rver answers 1,000 keys at a time): unchanged, nothing is put; a file gone
// whose key lies past the first answer is deleted.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { nameFreePort } = require('./app');
const { skipUnlessReady, ageAll, startStorage, startService, startHarness, underProgram, FIRST_SHEET, REPEAT_SHEET, MANY_SHEET } =
  require('./app-publish-support');

skipUnlessReady();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-listing-'));

async function main() {
  const storage = await startStorage(work);
  const service = await startService(work, storage.url);
  // No Haml views (they are rendered at every publish): vantrel.json and f/0000.txt ... f/1003.txt.
  const root = path.join(work, 'big');
  fs.mkdirSync(path.join(root, 'f'), { recursive: true });
  fs.writeFileSync(path.join(root, 'vantrel.json'), '{"projectName":"Big","type":"vantrel","serverHostname":"127.0.0.1"}\n');
  for (let i = 0; i < 1004; ++i) fs.writeFileSync(path.join(root, 'f', `${String(i).padStart(4, '0')}.txt`), `${i}\n`);
  await nameFreePort(root);
  ageAll(root);
  const h = startHarness(work, root, { VANTREL_API_BASE_URL: service.api, VANTREL_S3_ENDPOINT: `http://127.0.0.1:${storage.front}` });
  const changes = (from) => storage.requests().slice(from).filter((r) => r.method === 'PUT' || r.method === 'DELETE')
    .map((r) => `${r.method} ${decodeURIComponent(r.target.split('?')[0])}`).sort();
  const publish = async (sheet, ending) => {
    const from = h.out.length;
    const s3From = storage.requests().length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(sheet), 'the confirmation sheet');
    h.send('sheet OK');
    if (sheet === FIRST_SHEET) {
      await h.until(() => h.out.slice(from).includes(MANY_SHEET), 'the many-files sheet');
      h.send('sheet OK');
    }
    await h.until(() => h.reports(from).some((r) => r.status === ending), `report ${ending}`, 150000);
    await h.until(() => /^publishButton: on$/m.test(h.out.slice(from)), 'the button enabled again');
    return changes(s3From);
  };
  await underProgram(h, { storage, service, work }, async () => {
    await h.started();
    assert.strictEqual((await publish(FIRST_SHEET, '201')).length, 1005);
    assert.strictEqual((await storage.keys()).length, 1005);

    // The push wrote its id into vantrel.json, which the next push sends; then every file is as
    // the last push saw it: nothing to do, though 5 keys came in a second answer.
    assert.deepStrictEqual(await publish(REPEAT_SHEET, '201'), ['PUT /b/u1/shop/vantrel.json']);
    assert.deepStrictEqual(await publish(REPEAT_SHEET, '210'), []);

    // One file changed, one gone whose key is the 1,003rd: one put, one delete.
    fs.writeFileSync(path.join(root, 'f', '0001.txt'), 'changed\n');
    fs.rmSync(path.join(root, 'f', '1002.txt'));
    assert.deepStrictEqual(await publish(REPEAT_SHEET, '201'), ['DELETE /b/u1/shop/f/1002.txt', 'PUT /b/u1/shop/f/0001.txt']);

    // The record of the last push cut short: kept aside, as every state file of the program is,
    // and written anew by the next push (which goes by the dates meanwhile).
    const pushes = path.join(h.home, 'd', 'Vantrel', 'Vantrel', 'pushes');
    const [recordName] = fs.readdirSync(pushes).filter((n) => n.endsWith('.json'));
    const record = path.join(pushes, recordName);
    fs.writeFileSync(record, '{"files":{"f/0000.txt":[1,2');
    fs.writeFileSync(path.join(root, 'f', '0003.txt'), 'changed\n');
    const from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(REPEAT_SHEET), 'the confirmation sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === '201'), 'report 201', 150000);
    await h.until(() => /^publishButton: on$/m.test(h.out.slice(from)), 'the button enabled again');
    assert.strictEqual(fs.readFileSync(`${record}.broken`, 'utf8'), '{"files":{"f/0000.txt":[1,2');
    assert.match(h.err, /publish: .*pushes\/.*\.json cannot be read \(.*\); kept as .*\.json\.broken; the dates alone tell what changed/);
    assert.ok(JSON.parse(fs.readFileSync(record, 'utf8')).files['f/0000.txt'], 'the record written anew');
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

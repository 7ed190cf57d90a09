// Publishing from `vantrel-preview` when something goes wrong: no connection, a refused, empty or
// unsafe publish reply, a bucket the storage lacks, a refused download lookup, a refused
// completion, view online with answers that must not be opened, and a second publish while one
// runs. The stand-in sits behind a front that changes its answers per case (app-publish-support.js).
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { skipUnlessReady, makeProject, startStorage, startService, startHarness, FIRST_SHEET, REPEAT_SHEET } =
  require('./app-publish-support');

skipUnlessReady();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-failures-'));
const HELP = /^open url: \S+\/faqs#publish$/m;
const CONNECTION_SHEET = 'sheet: Error connecting to service | I was unable to access the online service';

// Everything below the harness's temporary folders (the publish staging folder lives there).
function temporaryEntries(home) {
  const entries = [];
  for (const name of fs.readdirSync(home)) {
    if (!name.startsWith('vantrel-')) continue;
    for (const entry of fs.readdirSync(path.join(home, name), { recursive: true })) entries.push(path.join(name, entry));
  }
  return entries.sort();
}

async function main() {
  const storage = await startStorage(work);
  const service = await startService(work, storage.url);
  const root = await makeProject(work);
  const env = { VANTREL_API_BASE_URL: service.api, VANTREL_S3_ENDPOINT: `http://127.0.0.1:${storage.front}` };
  let h;
  try {
    // No connection: the issue, the button back on, no request anywhere.
    h = startHarness(work, root, Object.assign({}, env, { VANTREL_API_BASE_URL: 'http://no-such-host.invalid/v2' }));
    await h.started();
    let from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(FIRST_SHEET), 'the first-publish sheet');
    h.send('sheet OK');
    await h.until(() => h.issue(from), 'the connection issue');
    assert.strictEqual(h.issue(from), 'Publish issue: could not connect to server');
    await h.until(() => /^publishButton: on$/m.test(h.out.slice(from)), 'the button enabled again');
    assert.ok(/^analytics: Publish Error \{"Error":"Publish issue: could not connect to server"\}$/m.test(h.out.slice(from)));
    assert.ok(!h.reports(from).some((r) => r.status === '103'), 'no preparation');
    assert.ok(!HELP.test(h.out.slice(from)), 'no help page');
    await h.stop();
    assert.deepStrictEqual(service.requests(), []);
    assert.deepStrictEqual(storage.requests(), []);

    h = startHarness(work, root, env);
    await h.started();
    // As the opening left it (it adds the settings a project lacks).
    const settingsBefore = fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8');

    // One publish through the front's rule for `target`: the issue it ends with, whether the help
    // page opened, and the stand-in's requests it made.
    const publishWith = async (target, rule) => {
      service.answer(target, rule);
      const before = service.targets().length;
      const s3Before = storage.requests().length;
      const temporary = temporaryEntries(h.home);
      from = h.out.length;
      h.send('publish');
      await h.until(() => /^sheet: Confirm publish/m.test(h.out.slice(from)), 'a confirmation sheet');
      h.send('sheet OK');
      await h.until(() => h.issue(from), `the issue of ${JSON.stringify(rule)}`, 120000);
      await h.until(() => /^publishButton: on$/m.test(h.out.slice(from)) || target === '/v2/completepublish', 'the button');
      service.answer(target);
      return {
        issue: h.issue(from),
        help: HELP.test(h.out.slice(from)),
        requests: service.targets().slice(before),
        stored: storage.requests().slice(s3Before).filter((r) => r.method === 'PUT'),
        temporaryKept: JSON.stringify(temporaryEntries(h.home)) === JSON.stringify(temporary),
      };
    };

    const cases = [
      { name: 'refused', target: '/v2/publish', rule: { status: 403, body: '{"Message":"Quota"}' },
        issue: 'Publish issue: Quota', help: true, requests: ['/v2/publish'] },
      { name: 'empty', target: '/v2/publish', rule: { status: 200, body: '' },
        issue: 'Publish issue', help: true, requests: ['/v2/publish'] },
      { name: 'unsafe id', target: '/v2/publish', rule: { edit: (r) => Object.assign(r, { Id: '../x' }) },
        issue: 'Publish issue: invalid project id', help: true, requests: ['/v2/publish'], noFolder: true },
      { name: 'missing bucket', target: '/v2/publish', rule: { edit: (r) => Object.assign(r, { AmazonBucket: 'nobucket' }) },
        issue: /^Publish error - upload failed: .+/, help: false, requests: ['/v2/publish'] },
    ];
    for (const c of cases) {
      const r = await publishWith(c.target, c.rule);
      if (c.issue instanceof RegExp) assert.match(r.issue, c.issue, c.name);
      else assert.strictEqual(r.issue, c.issue, c.name);
      assert.strictEqual(r.help, c.help, c.name);
      assert.deepStrictEqual(r.requests, c.requests, `${c.name}: no completion`);
      if (c.name !== 'missing bucket') assert.deepStrictEqual(r.stored, [], `${c.name}: nothing stored`);
      if (c.noFolder) assert.ok(r.temporaryKept, `${c.name}: no staging folder made`);
      assert.strictEqual(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'), settingsBefore, c.name);
    }

    // A refused download lookup whose body still names the whole bucket: the sheet, not one
    // storage request, nothing written.
    const refusedLookups = [
      { status: 401, body: JSON.stringify({ Message: 'Unauthorized' }) },
      { status: 500, body: JSON.stringify({ AmazonUrl: storage.url, AmazonBucket: 'b', AmazonPrefix: '',
        AccessKeyId: 'AKDOWN', SecretAccessKey: 'SKDOWN', Token: 'STDOWN' }) },
    ];
    for (const [i, rule] of refusedLookups.entries()) {
      service.answer('/v2/downloadPublished', rule);
      const folder = path.join(work, `refused-download-${i}`);
      fs.mkdirSync(folder);
      const s3Before = storage.requests().length;
      from = h.out.length;
      h.send(`download p42 ${folder}`);
      await h.until(() => /^posted: endDownloadProject$/m.test(h.out.slice(from)) &&
        /^sheet: .*Sorry I was unable to download the project/m.test(h.out.slice(from)), `the refused lookup ${rule.status}`);
      h.send('sheet OK');
      assert.deepStrictEqual(fs.readdirSync(folder), [], `${rule.status}: nothing written`);
      assert.deepStrictEqual(storage.requests().slice(s3Before), [], `${rule.status}: nothing listed`);
    }
    service.answer('/v2/downloadPublished');

    // A refused completion: the issue and the help page, the settings file as it was, yet the id
    // is the project's from then on (the repeat sheet).
    const refused = await publishWith('/v2/completepublish', { status: 500, body: '{"Message":"nope"}' });
    assert.strictEqual(refused.issue, 'Publish issue: nope');
    assert.ok(refused.help);
    assert.deepStrictEqual(refused.requests, ['/v2/publish', '/v2/completepublish']);
    assert.ok(refused.stored.length > 0);
    assert.strictEqual(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'), settingsBefore);
    from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(REPEAT_SHEET), 'the repeat sheet');
    h.send('sheet Cancel');

    // View online: only an http(s) address of a 200 answer is opened.
    const own = `http://127.0.0.1:${service.port}/shop`;
    const views = [
      { rule: { status: 200, body: '{"Message":"javascript:x"}' }, sheet: true },
      { rule: { status: 500, body: `{"Message":"${own}"}` }, sheet: true },
      { rule: { status: 200, body: `{"Message":"${own}"}` }, opened: own },
    ];
    for (const v of views) {
      service.answer('/v2/getprojecturl', v.rule);
      from = h.out.length;
      h.send('world');
      await h.until(() => h.out.slice(from).includes(CONNECTION_SHEET) || /^open url: /m.test(h.out.slice(from)),
        `view online with ${JSON.stringify(v.rule)}`);
      const opened = h.lines(from).filter((l) => l.startsWith('open url: '));
      assert.deepStrictEqual(opened, v.opened ? [`open url: ${v.opened}`] : [], JSON.stringify(v.rule));
      if (v.sheet) h.send('sheet OK');
    }
    service.answer('/v2/getprojecturl');

    // A second publish while one runs (its reply held back) shows nothing and sends nothing.
    service.answer('/v2/publish', { delay: 3000 });
    const before = service.targets().length;
    from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes(REPEAT_SHEET), 'the repeat sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === '100') && service.targets().length > before, 'the publish request');
    const errFrom = h.err.length;
    const sheetFrom = h.out.length;
    h.send('publish');
    await h.until(() => h.err.slice(errFrom).includes('a publish is already under way'), 'the refusal');
    await h.until(() => h.reports(from).some((r) => r.status === '201'), 'published', 120000);
    assert.ok(!/^sheet: /m.test(h.out.slice(sheetFrom)), h.out.slice(sheetFrom));
    assert.deepStrictEqual(service.targets().slice(before), ['/v2/publish', '/v2/completepublish']);
    service.answer('/v2/publish');
    console.log('ok');
  } catch (e) {
    if (h) {
      console.log(h.out.slice(-20000));
      console.log(h.err.slice(-20000));
    }
    throw e;
  } finally {
    if (h) await h.stop();
    storage.child.kill();
    service.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

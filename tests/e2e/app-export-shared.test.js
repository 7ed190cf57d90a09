// The static export and the folders beside its output, through `vantrel-preview`'s "export"
// command (the menu action) on two copies of the export fixture, A and B, whose settings send
// both exports into one folder of the home folder ("convertHtml"."path"). Two programs, one home:
//   1. the clean-up of what a killed export left removes only the folders that carry the export's
//      own marker; the user's ".converted-html.old-notes" and ".converted-html.new-draft" (and a
//      folder whose marker names another folder) stay as they were;
//   2. B's export while A's is under way fails at once with "another export is writing into
//      ...", and leaves A's work alone: A's export ends whole; B's next export, alone, replaces it;
//   3. a Liquid page that fails to render fails B's export, naming the page and the error, and
//      the earlier export stays as it was (no success notice);
//   4. the record of export folders, found cut short, is kept as ".broken" before it is written.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { freePort } = require('./app');
const { requireHarnessOrSkip, listing, issueOf, startHarness } = require('./export-support');

requireHarnessOrSkip();
const FIXTURE = path.join(__dirname, '..', 'fixtures', 'export');
const MARKER = '.vantrel-export';
const PAGES = 200;  // A's template pages: its crawl lasts while B tries to export

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-export-shared-'));
const home = path.join(work, 'home');
const shared = path.join(home, 'shared');
const output = path.join(shared, 'converted-html');

async function makeProject(name, prepare) {
  const root = path.join(home, name);
  fs.cpSync(FIXTURE, root, { recursive: true });
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'));
  settings.serverPort = await freePort();
  settings.convertHtml.path = shared;
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify(settings));
  fs.writeFileSync(path.join(root, `only-${name}.txt`), name);
  prepare(root);
  return root;
}

async function main() {
  fs.mkdirSync(home);
  // The user's own folders beside the output, named like the export's hidden ones; a folder a
  // killed export left, with its marker; one whose marker names another folder.
  const own = {
    '.converted-html.old-notes/keep.txt': 'notes',
    '.converted-html.new-draft/keep.txt': 'draft',
    [`.converted-html.old-copied/${MARKER}`]: '.converted-html.old-elsewhere',
  };
  for (const [rel, text] of Object.entries(own)) {
    fs.mkdirSync(path.dirname(path.join(shared, rel)), { recursive: true });
    fs.writeFileSync(path.join(shared, rel), text);
  }
  const killed = path.join(shared, '.converted-html.new-k1lled00');
  fs.mkdirSync(path.join(killed, 'deep'), { recursive: true });
  fs.writeFileSync(path.join(killed, MARKER), path.basename(killed));
  fs.writeFileSync(path.join(killed, 'deep', 'page.html'), 'half');
  // The record of export folders, cut short.
  const record = path.join(home, 'd', 'Vantrel', 'Vantrel', 'export-folders.json');
  fs.mkdirSync(path.dirname(record), { recursive: true });
  const cut = `{"${path.join(home, 'elsewhere', 'converted-html')}":["a.html","b`;
  fs.writeFileSync(record, cut);

  const rootA = await makeProject('a', (root) => {
    fs.mkdirSync(path.join(root, 'templates', 'many'));
    for (let i = 0; i < PAGES; ++i) fs.writeFileSync(path.join(root, 'templates', 'many', `p${i}.liquid`), `<p>page ${i}</p>`);
  });
  const rootB = await makeProject('b', () => {});
  const a = startHarness(rootA, home, path.join(work, 'tmp-a'));
  const b = startHarness(rootB, home, path.join(work, 'tmp-b'));
  const harnesses = [a, b];
  try {
    for (const h of harnesses) {
      await h.until(() => /^listening on [1-9]/m.test(h.out), 'the preview server', 60000);
      await h.until(() => /^report \{"status":"(200|500)".*\}$/m.test(h.out), 'the start-up pass', 60000);
    }

    // 1-2. A's export under way (its staging folder made, after the clean-up and the lock).
    // Looked at every 50 ms: a watch of the whole tree is not on every Node this runs on.
    const watcher = setInterval(() => a.events.emit('change'), 50);
    // The temporary folder changes while it is read (the warm Ruby's folders come and go): a
    // read that meets a folder gone is tried again at the next look.
    const staging = () => {
      try {
        return fs.readdirSync(a.tmp, { recursive: true }).map(String).some((p) => path.basename(p).startsWith('export-'));
      } catch (e) {
        if (e.code === 'ENOENT') return false;
        throw e;
      }
    };
    const exportA = a.exportStart();
    await a.until(staging, 'A\'s staging folder', 60000);
    clearInterval(watcher);
    const refused = await b.exportStart().done();
    assert.strictEqual(refused.status, '500', JSON.stringify(refused));
    assert.strictEqual(issueOf(refused), `Export failed: another export is writing into ${output}`);
    const doneA = await exportA.done();
    assert.strictEqual(doneA.status, '200', JSON.stringify(doneA));
    const exportedA = listing(output);
    assert.ok(exportedA.includes('only-a.txt') && !exportedA.includes('only-b.txt'), exportedA.join());
    assert.ok(exportedA.includes(path.join('many', `p${PAGES - 1}`, 'index.html')), 'A\'s last page');
    assert.ok(!exportedA.includes(MARKER), 'no marker in the export');
    // The clean-up: the killed export's folder went, the user's stayed as they were.
    assert.ok(!fs.existsSync(killed), 'the killed export\'s folder is removed');
    assert.deepStrictEqual(fs.readdirSync(shared).sort(),
      ['.converted-html.new-draft', '.converted-html.old-copied', '.converted-html.old-notes', 'converted-html']);
    for (const [rel, text] of Object.entries(own)) assert.strictEqual(fs.readFileSync(path.join(shared, rel), 'utf8'), text, rel);
    assert.match(a.err, /export: leaving .*\.converted-html\.old-notes alone/);
    // 4. The record, cut short, kept aside before the export recorded its folder.
    assert.strictEqual(fs.readFileSync(`${record}.broken`, 'utf8'), cut);
    assert.ok(Object.keys(JSON.parse(fs.readFileSync(record, 'utf8'))).includes(output));

    // 2. B alone: its export replaces A's whole.
    const doneB = await b.exportStart().done();
    assert.strictEqual(doneB.status, '200', JSON.stringify(doneB));
    const exportedB = listing(output);
    assert.ok(exportedB.includes('only-b.txt') && !exportedB.includes('only-a.txt'), exportedB.join());
    assert.ok(!exportedB.some((p) => p.startsWith('many')), 'nothing of A\'s export is left');

    // 3. A Liquid page that fails to render.
    fs.writeFileSync(path.join(rootB, 'templates', 'broken.liquid'), '<p>{% bogus %}</p>');
    const notices = b.out.split('notification: Successfully converted').length;
    const failed = await b.exportStart().done();
    assert.strictEqual(failed.status, '500', JSON.stringify(failed));
    assert.match(issueOf(failed), /^Export failed: cannot render the page broken: Liquid Error: .*bogus/);
    assert.deepStrictEqual(listing(output), exportedB, 'the earlier export as it was');
    assert.strictEqual(b.out.split('notification: Successfully converted').length, notices, 'no success notice');
    assert.deepStrictEqual(fs.readdirSync(shared).filter((n) => n.startsWith('.converted-html.new-') && n !== '.converted-html.new-draft'), []);
    for (const h of harnesses) h.send('quit');
    for (const h of harnesses) assert.strictEqual((await h.exited).code, 0);
  } catch (e) {
    for (const h of harnesses) {
      console.log(h.out.slice(-4000));
      console.log(h.err.slice(-4000));
    }
    throw e;
  } finally {
    for (const h of harnesses) {
      if (h.child.exitCode === null && h.child.signalCode === null) {
        h.child.kill('SIGKILL');
        await h.exited;
      }
    }
    spawnSync('rm', ['-rf', work]);
  }
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

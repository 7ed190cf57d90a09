// The static export replaces the earlier one only once it is whole, through `vantrel-preview`'s
// "export" command (the menu action) on a copy of the export fixture with an earlier export in
// "converted-html". One run of the program, in order:
//   1. the project's disk fills up while the export is copied there: "Export failed: ..." naming
//      the file, the earlier export as it was, nothing of the new one beside it;
//   2. with room again: the new export in its place, the earlier one's files gone;
//   3. a folder nested past the system's path limit: "Export failed: ..." naming it, the last
//      export as it was; a page 300 folders deep (within the limit) is exported;
//   4. a quit while the export crawls: the earlier export as it was, nothing left beside it, and
//      the export's failure in the log.
// Steps 1-2 need a small file system of the test's own (root): without it they are skipped.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { freePort } = require('./app');
const { requireHarnessOrSkip, listing, issueOf, startHarness } = require('./export-support');
const { smallDisk, noSmallDisk } = require('./small-disk');

requireHarnessOrSkip();
const FIXTURE = path.join(__dirname, '..', 'fixtures', 'export');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-export-replace-'));
const PAGES = 150;  // template pages: the crawl of step 4 lasts long enough to be stopped

const began = Date.now();
function step(name) {
  console.log(`${((Date.now() - began) / 1000).toFixed(1)} s: ${name}`);
}

// What the export may have left beside the output folder.
function leftovers(root) {
  return fs.readdirSync(root).filter((name) => name.startsWith('.converted-html'));
}

// Runs one export; resolves with its last report ("200" or "500").
function exportOnce(h) {
  return h.exportStart().done();
}

// A folder chain below `root` made one step at a time (each path relative to the last folder),
// so it can go past the system's path limit; a file "page.html" at its end.
function deepChain(root, name, depth) {
  const previous = process.cwd();
  process.chdir(root);
  try {
    for (let i = 0; i < depth; ++i) {
      fs.mkdirSync(name);
      process.chdir(name);
    }
    fs.writeFileSync('page.html', '<p>deep</p>');
  } finally {
    process.chdir(previous);
  }
}

async function main() {
  const home = path.join(work, 'home');
  fs.mkdirSync(home);
  const disk = smallDisk(path.join(work, 'disk'), 24 << 20);
  if (!disk) noSmallDisk('steps 1 and 2');
  const root = path.join(disk ? disk.dir : work, 'project');
  fs.cpSync(FIXTURE, root, { recursive: true });
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'));
  settings.serverPort = await freePort();
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify(settings));
  const big = Buffer.alloc(1500000, 7);
  fs.writeFileSync(path.join(root, 'big.bin'), big);
  fs.mkdirSync(path.join(root, 'templates', 'many'));
  for (let i = 0; i < PAGES; ++i) {
    fs.writeFileSync(path.join(root, 'templates', 'many', `p${i}.liquid`), `<p>page ${i}</p>`);
  }
  // The earlier export.
  fs.mkdirSync(path.join(root, 'converted-html', 'old'), { recursive: true });
  fs.writeFileSync(path.join(root, 'converted-html', 'old', 'page.html'), 'earlier');
  fs.writeFileSync(path.join(root, 'converted-html', 'index.html'), 'earlier index');
  const output = path.join(root, 'converted-html');

  const h = startHarness(root, home, path.join(home, 'tmp'));
  try {
    await h.until(() => /^listening on [1-9]/m.test(h.out), 'the preview server', 60000);
    await h.until(() => /^report \{"status":"(200|500)".*\}$/m.test(h.out), 'the start-up pass', 60000);
    let expected = listing(output);
    step('started');

    if (disk) {
      // 1. Room for some of the files, not for all.
      disk.fill(1 << 20);
      const failed = await exportOnce(h);
      assert.strictEqual(failed.status, '500', JSON.stringify(failed));
      assert.match(issueOf(failed), /^Export failed: cannot copy [^/].*: No space left on device$/);
      assert.ok(!h.out.includes('notification: Successfully converted'), 'no success notice');
      assert.deepStrictEqual(listing(output), expected, 'the earlier export as it was');
      assert.strictEqual(fs.readFileSync(path.join(output, 'index.html'), 'utf8'), 'earlier index');
      assert.deepStrictEqual(leftovers(root), [], 'nothing half-made beside it');

      step('a full disk');
      // 2. Room again.
      disk.free();
      const done = await exportOnce(h);
      assert.strictEqual(done.status, '200', JSON.stringify(done));
      assert.ok(!fs.existsSync(path.join(output, 'old')), 'the earlier files went with it');
      assert.ok(fs.readFileSync(path.join(output, 'big.bin')).equals(big), 'big.bin whole');
      assert.ok(fs.existsSync(path.join(output, 'many', `p${PAGES - 1}`, 'index.html')), 'the last page');
      assert.deepStrictEqual(leftovers(root), []);
      expected = listing(output);
    }

    step('room again');
    // 3. A folder past the path limit fails the export; a page 300 folders deep (within the
    // limit) is exported.
    deepChain(root, 'l'.repeat(200), 24);  // about 4,800 bytes below the project
    const tooLong = await exportOnce(h);
    assert.strictEqual(tooLong.status, '500', JSON.stringify(tooLong));
    assert.match(issueOf(tooLong), new RegExp(`^Export failed: cannot read ${root.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/l{200}/.*: File name too long$`));
    assert.deepStrictEqual(listing(output), expected, 'the last export as it was');
    assert.deepStrictEqual(leftovers(root), []);
    spawnSync('rm', ['-rf', path.join(root, 'l'.repeat(200))]);
    step('past the path limit');
    deepChain(root, 'd', 300);
    const deep = await exportOnce(h);
    assert.strictEqual(deep.status, '200', JSON.stringify(deep));
    assert.ok(fs.existsSync(path.join(output, ...Array(300).fill('d'), 'page.html')), 'the deep page is in the export');
    assert.ok(!fs.existsSync(path.join(output, 'converted-html')), 'the earlier export is not copied into it');
    spawnSync('rm', ['-rf', path.join(root, 'd')]);
    expected = listing(output);
    step('300 deep');

    // 4. A quit while the export crawls (its staging folder is there from before the crawl).
    // The program's private temporary folder (made by the earlier exports) holds the staging folder.
    const own = fs.readdirSync(h.tmp).map((name) => path.join(h.tmp, name)).filter((p) => fs.statSync(p).isDirectory());
    const watchers = own.map((folder) => fs.watch(folder, () => h.events.emit('change')));
    const staging = () => own.some((folder) => fs.readdirSync(folder).some((name) => name.startsWith('export-')));
    const from = h.out.length;
    h.send('export');
    await h.until(staging, 'the export\'s staging folder', 60000);
    for (const w of watchers) w.close();
    h.send('quit');
    await h.exited;
    assert.ok(!h.exportReports(from).some((r) => r.status === '200'), 'the export was stopped before it ended');
    assert.match(h.err, /export: stopped before it was finished/);
    assert.deepStrictEqual(listing(output), expected, 'the earlier export as it was');
    assert.deepStrictEqual(leftovers(root), [], 'nothing half-made beside it');
    assert.strictEqual(h.code, 0);
  } catch (e) {
    console.log(h.out.slice(-6000));
    console.log(h.err.slice(-6000));
    throw e;
  } finally {
    if (h.child.exitCode === null) {
      h.child.kill('SIGKILL');
      await h.exited;
    }
    if (disk) disk.unmount();
    spawnSync('rm', ['-rf', work]);
  }
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

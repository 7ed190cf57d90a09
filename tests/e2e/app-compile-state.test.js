// The issue list that the application holds for compile errors, read through `vantrel-preview`'s
// "state" on a copy of tests/fixtures/compile: a Sass error is listed and goes once the source
// is fixed; a Less error inside an imported file names the compiled source and, as the import,
// the file the compiler found the error in.
'use strict';
const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const path = require('path');
const { waitFor } = require('./browser');
const { nameFreePort } = require('./app');
const { FIXTURE, assert, quiet, selfTest } = require('./compile-project');

const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const { plainLogReader } = require('./log-lines');
if (!HARNESS || !fs.existsSync(HARNESS)) {
  console.log('SKIP: vantrel-preview was not given (VANTREL_PREVIEW_HARNESS)');
  process.exit(77);
}

// The harness on a copy of the fixture, with its own HOME and port; standard output and error
// in one log.
async function startHarness() {
  const home = fs.mkdtempSync(path.join(require('os').tmpdir(), 'vantrel-state-'));
  const root = path.join(home, 'project S');
  fs.cpSync(FIXTURE, root, { recursive: true });
  await nameFreePort(root);
  for (const d of ['c', 'd']) fs.mkdirSync(path.join(home, d));
  const env = Object.assign({}, process.env, {
    HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
    XDG_RUNTIME_DIR: home, TMPDIR: home, QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
    VANTREL_DEBUG: '1',
  });
  const events = new EventEmitter();
  const h = { home, root, events, out: '', err: '' };
  h.selfTest = selfTest(root, events, () => h.err);
  const child = spawn(HARNESS, ['--root', root], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  h.child = child;
  child.stdout.on('data', (c) => { h.out += c.toString(); h.events.emit('change'); });
  const plain = plainLogReader();
  child.stderr.on('data', (c) => { h.err += plain(c); h.events.emit('change'); });
  h.exited = new Promise((resolve) => child.on('exit', resolve));
  const lines = (text) => text.split('\n').slice(0, -1);
  h.file = (rel) => path.join(root, rel);
  // The application's issue list once the hub has listed `count` issues after a report that
  // came after `from` (a length of the log).
  h.issuesAfter = async (from, count) => {
    const listed = new RegExp(`^issues listed: ${count} after the report for `, 'm');
    await waitFor(h.events, () => listed.test(h.err.slice(from)), `${count} issues listed`, 30000);
    const before = lines(h.out).filter((l) => l.startsWith('{"projectUrl"')).length;
    child.stdin.write('state\n');
    const answer = await waitFor(h.events, () => lines(h.out).filter((l) => l.startsWith('{"projectUrl"'))[before],
      'the state', 10000);
    return JSON.parse(answer).issues;
  };
  h.stop = async () => {
    h.selfTest.close();
    child.stdin.end('quit\n');
    const guard = setTimeout(() => child.kill('SIGKILL'), 15000);
    await h.exited;
    clearTimeout(guard);
    fs.rmSync(home, { recursive: true, force: true });
  };
  return h;
}

async function main() {
  const h = await startHarness();
  const r = h.root + '/';
  try {
    await waitFor(h.events, () => /^listening on [1-9]/m.test(h.out), 'the preview server', 120000);
    await h.selfTest.done();
    assert.deepStrictEqual(await h.issuesAfter(0, 0), [], 'nothing listed at start');

    // A Sass error is listed; fixing the source takes it off the list.
    await quiet();
    let from = h.err.length;
    fs.writeFileSync(h.file('styles/main.scss'), 'h1 { color: $nope; }\n');
    let issues = await h.issuesAfter(from, 1);
    assert.strictEqual(issues.length, 1, JSON.stringify(issues));
    assert.strictEqual(issues[0].type, 'Sass');
    assert.strictEqual(issues[0].filePath, `${r}styles/main.scss`);
    assert.strictEqual(issues[0].importFilePath, '');
    assert.ok(issues[0].exception.includes('Undefined variable'), issues[0].exception);

    await quiet();
    from = h.err.length;
    fs.writeFileSync(h.file('styles/main.scss'), '@import "palette";\nh1 { color: $brand; }\n');
    issues = await h.issuesAfter(from, 0);
    assert.deepStrictEqual(issues, [], 'the fixed source is no longer listed');

    // While site.less compiles, Less finds an error in the imported _mixins.less (an unclosed
    // block: Less names the file it read; an undefined variable it would name at the mixin's
    // call in site.less).
    await quiet();
    from = h.err.length;
    fs.writeFileSync(h.file('less/_mixins.less'), '.rounded() { border-radius: 4px;\n');
    issues = await h.issuesAfter(from, 1);
    assert.strictEqual(issues.length, 1, JSON.stringify(issues));
    assert.strictEqual(issues[0].type, 'Less');
    assert.strictEqual(issues[0].filePath, `${r}less/site.less`);
    assert.strictEqual(issues[0].importFilePath, `${r}less/_mixins.less`);
    console.log('ok');
  } catch (e) {
    console.log(h.out);
    console.log(h.err.slice(-20000));
    throw e;
  } finally {
    await h.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The real program on copies of tests/fixtures/styles-scripts with the real npm tools: joins of
// ".van.css" and ".van.js" sources, prefixed stylesheets and minified copies, to-dos, failures
// of the minifiers, a missing import, image inlining, lint reports of saved scripts, and output
// folders. A `ws` client hears what the pages hear.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const {
  requireProgramOrSkip, requireSocketOrSkip, fromFixture, read, exists, mtime, escaped, withSocket, settled,
} = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();
requireSocketOrSkip();

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'styles-scripts');
// A 1 x 1 PNG.
const DOT = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

async function started(settings, prepare) {
  const app = await fromFixture(FIXTURE, settings, prepare);
  await app.start();
  return app;
}

// Writes `rel` in one step (written beside the project and renamed into it): one event window.
function save(app, rel, text) {
  const spare = path.join(app.home, `save-${Date.now()}`);
  fs.writeFileSync(spare, text);
  fs.renameSync(spare, app.file(rel));
}

const issueLines = (app) => app.log.split('\n').filter((l) => l.startsWith('issue ('));

// Start-up, the stylesheet saves and the scripts, on one copy.
async function startUpAndSaves() {
  const app = await started();
  const r = app.project + '/';
  await withSocket(app, async (_, ws) => {
    // 1. Start-up.
    await app.loggedLine(`todo ${r}css/all.van.css: drop me - Line 3`);
    await app.loggedLine(`todo ${r}css/_base.css: tidy - Line 2`);
    await settled(app);
    const all = read(app, 'css/all.css');
    assert.ok(all.includes('p{margin:0}'), all);
    assert.ok(all.includes('/* Sorry css files only: theme.less not imported */'), all);
    assert.ok(!all.includes('TODO'), all);
    for (const made of ['css/all.min.css', 'css/Print.css', 'js/all.min.js', 'js/app.min.js'])
      assert.ok(exists(app, made), `${made} is written`);
    const joined = read(app, 'js/all.js');
    assert.ok(joined.includes('var util = 1;') && joined.includes('var extra = 2;'), joined);
    assert.ok(!app.log.includes('issue (Van)'), 'no join issue');

    // 3. Stylesheets in and out of the locations.
    const site = read(app, 'css/site.css');
    assert.ok(site.includes('display: -ms-flexbox') && site.includes('display: flex'), site);
    assert.ok(read(app, 'css/site.min.css').includes('-ms-flexbox'));
    assert.strictEqual(read(app, 'other/x.css'), 'a { display: flex; }');
    assert.ok(!exists(app, 'other/x.min.css'));
    assert.ok(!exists(app, 'css/empty.min.css'));
    assert.ok(!issueLines(app).some((l) => l.includes('empty.css')), 'no issue for an empty minified stylesheet');

    // 4. Scripts: a failed minify is an issue and leaves no copy; a full pass lints nothing.
    await app.loggedLine(`issue (js) ${r}js/notes.js: The file could not be minifed due to an error, please check your script.`);
    assert.ok(!exists(app, 'js/notes.min.js'));
    // The start-up pass's own writes (the joins' outputs, the minified copies) start no pass.
    for (const never of ['js/app.debug.js', 'js/notes.debug.js', 'js/extra.debug.js', 'js/_util.debug.js',
      'js/all.debug.js'])
      assert.ok(!exists(app, never), `${never}: nothing of the project is linted at start-up`);
    assert.strictEqual(app.count('build pass: start '), 1, 'the start-up pass alone');

    // 5. A saved stylesheet is prefixed, minified and swapped; then everything rests.
    ws.messages.length = 0;
    const starts = app.count('build pass: start ');
    save(app, 'css/site.css', 'a { display: flex; color: red }');
    await ws.heard('css/site.min.css');
    await app.loggedLine('activity: Compressed: site.css to site.min.css', 2);
    await settled(app);
    const saved = read(app, 'css/site.css');
    assert.ok(saved.includes('-ms-flexbox') && saved.includes('color: red'), saved);
    assert.strictEqual(app.count('build pass: start ') - starts, 1, 'the save\'s pass alone');
    assert.strictEqual(ws.messages.filter((m) => m === 'css/site.min.css').length, 1, `${ws.messages}`);
    const dates = [mtime(app, 'css/site.css'), mtime(app, 'css/site.min.css')];
    await settled(app);
    assert.deepStrictEqual([mtime(app, 'css/site.css'), mtime(app, 'css/site.min.css')], dates, 'nothing rewritten');

    // A new join is joined and minified once: its outputs' own writes start nothing.
    ws.messages.length = 0;
    save(app, 'css/fresh.van.css', 'p { margin: 0 }\n');
    await ws.heard('css/fresh.min.css');
    await settled(app);
    assert.strictEqual(app.countLines('activity: Compressed: fresh.css to fresh.min.css'), 1, app.log);
    assert.deepStrictEqual(ws.messages, ['css/fresh.min.css']);

    // 6. A prefixer failure is an issue, and the stylesheet keeps what was saved.
    fs.writeFileSync(app.file('css/site.css'), 'a { color: red');
    const unclosed = await app.loggedMatch(new RegExp(`^issue \\(\\w+\\) ${escaped(r)}css/site\\.css: .*$`, 'm'));
    assert.ok(unclosed[0].endsWith('css/site.css:1:1: Unclosed block'), unclosed[0]);
    assert.strictEqual(read(app, 'css/site.css'), 'a { color: red');

    // 3. Image inlining is opt-in per reference.
    await settled(app);
    fs.writeFileSync(app.file('css/dot.png'), DOT);
    await settled(app);
    let compressed = app.countLines('activity: Compressed: site.css to site.min.css');
    fs.writeFileSync(app.file('css/site.css'), 'a { background: url(dot.png?base64); }\nb { background: url(dot.png); }\n');
    await app.loggedLine('activity: Compressed: site.css to site.min.css', compressed + 1);
    const inlined = read(app, 'css/site.css');
    assert.ok(inlined.includes('url(data:image/png;base64,'), inlined);
    assert.ok(inlined.includes('url(dot.png)'), inlined);

    // 7. Lint reports of saved scripts.
    await settled(app);
    ws.messages.length = 0;
    const minBefore = mtime(app, 'js/app.min.js');
    const issuesBefore = issueLines(app).length;
    fs.writeFileSync(app.file('js/app.js'), 'function add(a, b) { return a + b }');
    await waitFor(app.events, () => exists(app, 'js/app.debug.js'), 'app.debug.js', 30000);
    await ws.heard('live');
    await settled(app);
    assert.ok(read(app, 'js/app.debug.js').includes('Missing semicolon'), read(app, 'js/app.debug.js'));
    assert.ok(mtime(app, 'js/app.min.js') > minBefore, 'app.min.js is new');
    assert.strictEqual(issueLines(app).length, issuesBefore, 'linting files no issue');

    const report = read(app, 'js/app.debug.js');
    compressed = app.countLines('activity: Compressed: app.js to app.min.js');
    fs.writeFileSync(app.file('js/app.js'), 'function add(a, b) { return a + b; }');
    await app.loggedLine('activity: Compressed: app.js to app.min.js', compressed + 1);
    await settled(app);
    assert.strictEqual(read(app, 'js/app.debug.js'), report, 'a clean lint keeps the report');

    fs.writeFileSync(app.file('js/solo.van.js'), 'var solo = 2');
    await waitFor(app.events, () => read(app, 'js/solo.js').includes('var solo = 2'), 'solo.js rewritten', 30000);
    await settled(app);
    fs.writeFileSync(app.file('js/_util.js'), 'var util = 3;');
    await waitFor(app.events, () => exists(app, 'js/all.van.debug.js'), 'all.van.debug.js', 30000);
    await settled(app);
    assert.ok(read(app, 'js/all.js').includes('var util = 3;'), read(app, 'js/all.js'));
    for (const never of ['js/app.debug.min.js', 'js/app.debug.debug.js', 'js/solo.van.debug.js'])
      assert.ok(!exists(app, never), `${never} is never written`);
  });
}

// 2. A missing import, and one that leaves the project.
async function missingImports() {
  const app = await started((s) => s, (a) => fs.rmSync(a.file('css/_base.css')));
  const r = app.project + '/';
  await withSocket(app, async () => {
    await app.loggedLine(`issue (Van) ${r}css/all.van.css: File does not exist: _base.css`);
    await settled(app);
    assert.ok(read(app, 'css/all.css').includes('/* File does not exist: _base.css not imported */'));

    fs.writeFileSync(path.join(app.home, 'outside.css'), 'secret { color: red; }');
    fs.writeFileSync(app.file('css/all.van.css'), '@import "../../outside.css";\n');
    await app.loggedLine(`issue (Van) ${r}css/all.van.css: File does not exist: ../../outside.css`);
    await settled(app);
    const all = read(app, 'css/all.css');
    assert.ok(all.includes('/* File does not exist: ../../outside.css not imported */'), all);
    assert.ok(!all.includes('secret'), all);
  });
}

// 8. Output folders, inside and outside the project.
async function outputFolders() {
  let app = await started((s) => Object.assign(s, {
    preprocessorStyleOutput: 'css/build', preprocessorScriptOutput: 'js/build' }));
  await withSocket(app, async () => {
    await settled(app);
    for (const made of ['css/build/all.css', 'css/build/all.min.css', 'js/build/all.js'])
      assert.ok(exists(app, made), `${made} is written`);
    assert.ok(!exists(app, 'css/all.css'));
  });

  app = await started((s) => Object.assign(s, { preprocessorStyleOutput: '../outside' }));
  const r = app.project + '/';
  await withSocket(app, async () => {
    await app.loggedLine(`issue (Van) ${r}css/all.van.css: The output folder "../outside" lies outside the project`);
    await settled(app);
    assert.ok(!fs.existsSync(path.join(app.home, 'outside')), 'nothing written outside');
    assert.ok(!exists(app, 'css/all.css'));
  });
}

// Joins whose outputs lie outside every location: an output is the pass's own write, which
// starts no pass, so the join's pass asks the pages for the new stylesheet, once per save of the
// source or of what it imports, or reloads them for a joined script.
async function joinOutsideLocations() {
  const app = await started((s) => Object.assign(s, {
    preprocessorLocations: ['styles'], preprocessorStyleOutput: 'css', preprocessorScriptOutput: 'js' }),
    (a) => {
      fs.mkdirSync(a.file('styles'));
      fs.writeFileSync(a.file('styles/base.css'), 'p { margin: 0 }\n');
    });
  await withSocket(app, async (_, ws) => {
    await settled(app);
    for (const [step, text] of [['new', 'p { color: red }\n'], ['rewritten', 'p { color: blue }\n']]) {
      ws.messages.length = 0;
      save(app, 'styles/all.van.css', `@import "base.css";\n${text}`);
      await ws.heard('css/all.css');
      await settled(app);
      assert.ok(read(app, 'css/all.css').includes(text.trim()), `${step}: ${read(app, 'css/all.css')}`);
      assert.deepStrictEqual(ws.messages, ['css/all.css'], `${step} join`);
    }
    ws.messages.length = 0;
    save(app, 'styles/base.css', 'p { margin: 1px }\n');
    await ws.heard('css/all.css');
    await settled(app);
    assert.ok(read(app, 'css/all.css').includes('margin: 1px'), read(app, 'css/all.css'));
    assert.strictEqual(ws.messages.filter((m) => m === 'css/all.css').length, 1, `${ws.messages}`);

    // A joined script there reloads the pages.
    ws.messages.length = 0;
    save(app, 'styles/app.van.js', 'var joined = 1;\n');
    await ws.heard('live');
    await settled(app);
    assert.ok(read(app, 'js/app.js').includes('var joined = 1;'), read(app, 'js/app.js'));
    for (const folder of ['css', 'js'])
      assert.strictEqual(app.count(`build pass: start ${app.file(folder)} `), 0, `the joined output in ${folder} starts no pass`);
  });
}

async function main() {
  await joinOutsideLocations();
  await startUpAndSaves();
  await missingImports();
  await outputFolders();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

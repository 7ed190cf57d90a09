// The real program compiling the preprocessor sources of tests/fixtures/compile with the real
// style compilers: what the start-up pass writes and reports, a restart that compiles nothing,
// a Sass error's stylesheet and issue, Less, Stylus and CoffeeScript errors, and the Compass
// settings file. The Ruby engine choice and the output paths are run by app-compile-engines.test.js
// (the checks are shared from here, each file staying within its time limit).
'use strict';
const fs = require('fs');
const path = require('path');
const { requireProgramOrSkip, copyOf, mtime, escaped } = require('./app');
const { assert, started, withApp, quiet, save, read, exists } = require('./compile-project');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const FAKE_RUBY = path.join(__dirname, '..', 'fixtures', 'fake-ruby');
const PAD = ' '.repeat(28);

async function startAndRestart() {
  const dates = {};
  const outputs = ['styles/main.css', 'styles/main.min.css', 'less/site.css', 'less/site.min.css', 'styl/print.css',
    'scripts/app.js', 'scripts/app.min.js', 'scripts/util.js'];
  const app = await started();
  const r = app.project + '/';
  await withApp(app, async () => {
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    await app.loggedLine(`todo ${r}styles/_palette.scss: check contrast - Line 2`);
    await app.loggedLine(`todo ${r}styles/main.scss: tidy headings - Line 3`);
    await app.loggedLine('activity: Processed: main.scss to main.css');
    assert.ok(read(app, 'styles/main.css').includes('#c0392b'), 'main.css holds the palette colour');
    assert.ok(read(app, 'less/site.css').includes('border-radius: 4px'), 'site.css compiled');
    assert.ok(read(app, 'styl/print.css').includes('color: #000'), 'print.css compiled');
    // CoffeeScript: app.coffee inside the wrapper function, util.bare.coffee bare and named
    // without ".bare", the partial _shared.coffee not at all.
    assert.ok(read(app, 'scripts/app.js').includes('(function() {'), 'app.js is wrapped');
    assert.ok(read(app, 'scripts/app.js').includes('square = function(x)'), 'app.js compiled');
    assert.ok(read(app, 'scripts/util.js').includes('helper = function()'), 'util.js compiled');
    assert.ok(!read(app, 'scripts/util.js').includes('(function() {'), 'util.js is bare');
    await app.loggedLine('activity: Processed: app.coffee to app.js');
    await app.loggedLine('activity: Processed: util.bare.coffee to util.js');
    for (const min of ['styles/main.min.css', 'less/site.min.css', 'scripts/app.min.js'])
      assert.ok(read(app, min).length > 0, `${min} written`);
    for (const never of ['styles/_palette.css', 'less/_mixins.css', 'styles/.backup/old.css', 'legacy/theme.css',
      'scripts/_shared.js', 'scripts/util.bare.js', 'scripts/util.bare.min.js'])
      assert.ok(!exists(app, never), `${never} is not written`);
    // The outputs' own writes start no pass of their folders.
    await quiet();
    for (const folder of ['styles', 'less', 'styl', 'scripts'])
      assert.strictEqual(app.countLines(`build pass: start ${r}${folder} flag ""`), 0, `no pass of ${folder}`);
    const again = copyOf(app);
    await app.stop();
    for (const out of outputs) dates[out] = mtime(again, out);

    // The same project again: every output is up to date.
    await withApp(again, async () => {
      await again.start();
      const ar = again.project + '/';
      await again.loggedLine(`build pass: report 200 for ${again.project}`);
      await again.loggedLine(`todo ${ar}styl/print.styl: print margins - Line 1`);
      for (const out of outputs) assert.strictEqual(mtime(again, out), dates[out], `${out} keeps its date`);
      assert.ok(!again.log.includes('activity: Processed:'), 'nothing compiled');
    });
  });
}

async function sassError() {
  const app = await started();
  const r = app.project + '/';
  await withApp(app, async () => {
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    // The self-test's passes of R would take up a change made meanwhile.
    await app.selfTest.done();
    await quiet();
    const before = mtime(app, 'styles/main.css');
    const minified = read(app, 'styles/main.min.css');
    fs.writeFileSync(app.file('styles/main.scss'), 'h1 { color: $nope; }\n');
    await app.loggedLine(`build pass: report 500 for ${r}styles`);
    await app.logged(`issue (Sass) ${r}styles/main.scss: `);
    const sheet = read(app, 'styles/main.css').split('\n');
    assert.strictEqual(sheet.length, 8, 'eight lines');
    assert.ok(sheet[3].startsWith(`${PAD}content: 'Sass Error: Undefined variable: \\"$nope\\".`), sheet[3]);
    assert.strictEqual(sheet[0], 'body:before { ');
    assert.strictEqual(sheet[4], PAD);
    assert.strictEqual(sheet[7], `${PAD}} `);
    assert.strictEqual(mtime(app, 'styles/main.css'), before, 'the error sheet keeps the old date');
    assert.strictEqual(read(app, 'styles/main.min.css'), minified, 'the minified copy keeps its content');
    assert.strictEqual(app.log.split('\n').filter((l) => l.startsWith(`issue (Sass) ${r}styles/main.scss: `)).length, 1);

    await quiet();
    const reports = app.countLines(`build pass: report 200 for ${r}styles`);
    fs.writeFileSync(app.file('styles/main.scss'), '@import "palette";\nh1 { color: $brand; }\n');
    await app.loggedLine(`build pass: report 200 for ${r}styles`, reports + 1);
    assert.ok(read(app, 'styles/main.css').includes('#c0392b'));

    // A new source that fails at once: its error sheet is dated before it, so that a restart
    // reports it again.
    await quiet();
    fs.writeFileSync(app.file('styles/new.scss'), 'h1 { color: ; }\n');
    await app.loggedMatch(new RegExp(`^issue \\(Sass\\) ${escaped(r)}styles/new\\.scss: `, 'm'));
    assert.ok(mtime(app, 'styles/new.css') < mtime(app, 'styles/new.scss'), 'dated before its source');
    const again = copyOf(app);
    await app.stop();

    await withApp(again, async () => {
      await again.start();
      await again.loggedLine(`build pass: report 500 for ${again.project}`);
      await again.logged(`issue (Sass) ${again.project}/styles/new.scss: `);
      assert.ok(again.log.includes(`issue (Sass) ${again.project}/styles/new.scss: `), 'reported after the restart');
    });
  });
}

// The Ruby engine on the fake Ruby with `"sass": {}`; with "useLibSass" in any letter case the
// fake is never asked to compile.
async function rubyEngine() {
  for (const { sass, ruby } of [{ sass: {}, ruby: true }, { sass: { USELIBSASS: true }, ruby: false }]) {
    const log = fs.mkdtempSync(path.join(require('os').tmpdir(), 'vantrel-fake-ruby-'));
    process.env.FAKE_RUBY_LOG = log;
    process.env.FAKE_RUBY_STDOUT = 'h1{color:#123456}';
    try {
      let fake;
      let gems;
      const app = await started((s) => s, (a) => {
        fake = path.join(a.home, 'fake');
        gems = path.join(a.home, 'gemdir');
        fs.mkdirSync(path.join(fake, 'bin'), { recursive: true });
        fs.mkdirSync(gems);
        fs.copyFileSync(FAKE_RUBY, path.join(fake, 'bin/ruby'));
        fs.chmodSync(path.join(fake, 'bin/ruby'), 0o755);
        const file = a.file('vantrel.json');
        const s = JSON.parse(fs.readFileSync(file, 'utf8'));
        Object.assign(s, { sass, customRuby: true, customRubyPath: `${fake}/bin/ruby|${gems}` });
        fs.writeFileSync(file, JSON.stringify(s));
      });
      await withApp(app, async () => {
        await app.loggedLine('activity: Processed: main.scss to main.css');
        const argvFile = path.join(log, 'argv');
        const argv = fs.existsSync(argvFile) ? fs.readFileSync(argvFile, 'utf8').split('\0') : [];
        if (ruby) {
          assert.ok(argv.includes(gems), `the gem folder is named: ${argv}`);
          assert.ok(argv.includes(app.file('styles/main.scss')), 'main.scss is named');
          assert.strictEqual(read(app, 'styles/main.css'), 'h1{color:#123456}');
        } else {
          await app.loggedLine(`build pass: report 200 for ${app.project}`);
          assert.ok(!argv.includes(app.file('styles/main.scss')), `the fake Ruby compiled main.scss: ${argv}`);
          assert.ok(read(app, 'styles/main.css').includes('#c0392b'), 'compiled in-process');
        }
      });
    } finally {
      delete process.env.FAKE_RUBY_LOG;
      delete process.env.FAKE_RUBY_STDOUT;
      fs.rmSync(log, { recursive: true, force: true });
    }
  }
}

async function outputs() {
  const app = await started((s) => Object.assign(s, { debug: true }), (a) => {
    fs.writeFileSync(a.file('styles/extra.css.scss'), 'h2 { color: red; }\n');
    fs.mkdirSync(a.file('styles/site'));
    fs.writeFileSync(a.file('styles/site/home.scss'), 'h3 { color: red; }\n');
  });
  await withApp(app, async () => {
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    assert.ok(exists(app, 'styles/extra.css') && !exists(app, 'styles/extra.css.css'), 'extra.css only');
    assert.ok(read(app, 'styles/site/home.css').startsWith('/* [sass, styles/site, home.scss] */\n'));
  });

  const folder = await started((s) => Object.assign(s, { preprocessorStyleOutput: 'public/css' }));
  await withApp(folder, async () => {
    await folder.loggedLine(`build pass: report 200 for ${folder.project}`);
    assert.ok(exists(folder, 'public/css/main.css'), 'public/css/main.css written');
    assert.ok(!exists(folder, 'public/css/main.min.css'), 'no minified copy outside the locations');
  });

  const outside = await started((s) => Object.assign(s, { preprocessorStyleOutput: '../out' }));
  await withApp(outside, async () => {
    await outside.loggedLine(`build pass: report 500 for ${outside.project}`);
    await outside.logged('issue (Sass) ');
    assert.ok(outside.log.includes(
      `issue (Sass) ${outside.project}/styles/main.scss: The output folder "../out" lies outside the project`));
    assert.ok(!fs.existsSync(path.join(outside.home, 'out')), 'nothing written outside the project');
  });
}

// Ruby Sass on maps whose keys mix strings and numbers (as Bootstrap's `$zindex-levels` does):
// a number key was compared with a string key's text wherever the two shared a hash slot, which
// the Ruby's hash seed decides, so some Rubies failed such a source with a TypeError, a warm Ruby
// on every save. Many such maps make that meeting certain in any Ruby: the start-up pass's
// compile and a save's each give the stylesheet.
const MIXED_KEYS = (top) => `@for $i from 1 through 1000 {
  $levels: (n#{$i}: -1, 0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6);
}
.z { z-index: map-get((top: ${top}, 0: 0, 1: 1), top); }
`;

async function rubySassMixedKeys() {
  const app = await started((s) => Object.assign(s, { sass: {} }), (a) => {
    fs.writeFileSync(a.file('styles/keys.scss'), MIXED_KEYS(-1));
  });
  const r = app.project + '/';
  await withApp(app, async () => {
    assert.strictEqual(read(app, 'styles/keys.css'), '.z {\n  z-index: -1; }\n');
    await app.selfTest.done();
    await quiet();
    const outcomes = () => app.countLines('activity: Processed: keys.scss to keys.css') +
      app.count(`issue (Sass) ${r}styles/keys.scss: `);
    const before = outcomes();
    save(app, 'styles/keys.scss', MIXED_KEYS(-2));
    await waitFor(app.events, () => outcomes() > before, 'the save compiled', 60000);
    assert.strictEqual(read(app, 'styles/keys.css'), '.z {\n  z-index: -2; }\n');
    assert.strictEqual(app.count('issue (Sass)'), 0, 'no Sass issue');
  });
}

async function lessStylusAndCoffeeErrors() {
  const app = await started();
  const r = app.project + '/';
  await withApp(app, async () => {
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    // The self-test's passes of R would take up a change made meanwhile.
    await app.selfTest.done();
    await quiet();
    fs.writeFileSync(app.file('less/_mixins.less'), '.rounded() { border-radius: @nope; }\n');
    await app.loggedLine(`build pass: report 500 for ${r}less`);
    await app.logged(`issue (Less) ${r}less/site.less: `);
    assert.ok(app.log.includes(`issue (Less) ${r}less/site.less: `), 'the issue names the compiled source');
    assert.ok(read(app, 'less/site.css').includes("content: 'Less "), 'the Less error sheet');

    await quiet();
    fs.writeFileSync(app.file('styl/print.styl'), 'body\n  color: (\n');
    await app.loggedLine(`build pass: report 500 for ${r}styl`);
    await app.logged(`issue (Stylus) ${r}styl/print.styl: `);
    assert.ok(app.log.includes(`issue (Stylus) ${r}styl/print.styl: `), 'the Stylus issue');

    // A CoffeeScript error writes nothing: the script and its minified copy stay as they were.
    await quiet();
    const scripts = ['scripts/app.js', 'scripts/app.min.js'].map((rel) => [rel, read(app, rel), mtime(app, rel)]);
    fs.writeFileSync(app.file('scripts/app.coffee'), 'x = (\n');
    await app.loggedLine(`build pass: report 500 for ${r}scripts`);
    await app.logged(`issue (Coffee) ${r}scripts/app.coffee: `);
    for (const [rel, text, date] of scripts) {
      assert.strictEqual(read(app, rel), text, `${rel} keeps its content`);
      assert.strictEqual(mtime(app, rel), date, `${rel} keeps its date`);
    }
  });
}

async function compass() {
  const app = await started((s) => Object.assign(s, { useCompass: true }), (a) => {
    fs.writeFileSync(a.file('config.rb'), 'project_path = "/old/site"\nsass_dir = "styles"\ncss_dir = "styles"\n');
  });
  await withApp(app, async () => {
    await app.loggedMatch(/^issue \(warning\) Compass: A Compass settings file has been created for Vantrel/m);
    const settings = read(app, '.compass/config.rb');
    assert.ok(settings.includes('File.expand_path("..",File.dirname(__FILE__))'), settings);
    assert.ok(!settings.includes('"/old/site"'), settings);
  });
}

function run(...checks) {
  (async () => {
    for (const check of checks) await check();
    console.log('ok');
  })().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = { run, rubyEngine, outputs, rubySassMixedKeys };

if (require.main === module) run(startAndRestart, sassError, lessStylusAndCoffeeErrors, compass);

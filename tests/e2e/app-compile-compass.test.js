// Compass projects on the real program and the bundled Compass (through the machine's Ruby),
// with a copy of tests/fixtures/compile and "useCompass" on: a saved source is compiled by
// Compass with every to-do of the file logged, a Sass error becomes the source's issue, and a
// Compass settings file without a project_path line gets one in front.
'use strict';
const fs = require('fs');
const { requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');
const { assert, started, withApp, quiet, read } = require('./compile-project');

requireProgramOrSkip();

const EXPRESSION = 'File.expand_path("..",File.dirname(__FILE__))';
const compass = (s) => Object.assign(s, { useCompass: true });

async function savesAndErrors() {
  const app = await started(compass, (a) => {
    fs.writeFileSync(a.file('config.rb'), 'project_path = "/old/site"\nsass_dir = "styles"\ncss_dir = "styles"\n');
  });
  const r = app.project + '/';
  await withApp(app, async () => {
    await app.selfTest.done();
    assert.ok(read(app, '.compass/config.rb').startsWith(`project_path = ${EXPRESSION}\n`));

    // Two to-dos in the saved source: Compass compiles it and both are logged.
    await quiet();
    let from = app.log.length;
    fs.writeFileSync(app.file('styles/main.scss'),
      '@import "palette";\nh1 { color: $brand; }\n// TODO: tidy headings\nh2 { order: 2; }\n// TODO: second look\n');
    await waitFor(app.events, () => app.log.slice(from).includes('activity: Processed: main.scss to main.css'),
      'the Compass compile', 60000);
    from += app.log.slice(from).indexOf('activity: Processed: main.scss to main.css');
    await waitFor(app.events, () => /^issues listed: 0 after the report for /m.test(app.log.slice(from)),
      'the report of the compile', 60000);
    const later = app.log.slice(from);
    assert.ok(later.includes(`todo ${r}styles/main.scss: tidy headings - Line 3\n`), later);
    assert.ok(later.includes(`todo ${r}styles/main.scss: second look - Line 5\n`), later);
    const css = read(app, 'styles/main.css');
    assert.ok(css.includes('order: 2') && css.includes('#c0392b'), css);

    // A Sass error: the source's issue.
    await quiet();
    from = app.log.length;
    fs.writeFileSync(app.file('styles/main.scss'), 'h1 { color: $nope; }\n');
    await waitFor(app.events, () => app.log.slice(from).includes(`\nissue (Sass) ${r}styles/main.scss: `),
      'the Sass issue', 60000);
  });
}

async function settingsWithoutProjectPath() {
  const app = await started(compass, (a) => {
    fs.mkdirSync(a.file('.compass'));
    fs.writeFileSync(a.file('.compass/config.rb'), 'sass_dir = "styles"\ncss_dir = "styles"\n');
  });
  await withApp(app, async () => {
    assert.strictEqual(read(app, '.compass/config.rb'),
      `project_path=${EXPRESSION}\nsass_dir = "styles"\ncss_dir = "styles"\n`);
    assert.ok(read(app, 'styles/main.css').includes('#c0392b'), 'compiled with the settings file');
  });
}

async function main() {
  await savesAndErrors();
  await settingsWithoutProjectPath();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

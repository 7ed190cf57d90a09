// The real program on copies of tests/fixtures/phases: a saved "vantrel.json" is checked and
// re-read, configured folders that are moved are followed into "vantrel.json", and a saved
// Compass settings file sets watching up again.
'use strict';
const assert = require('assert');
const fs = require('fs');
const { requireProgramOrSkip, withApp, settled, escaped } = require('./app');
const { waitFor } = require('./browser');
const { started, save } = require('./phases-project');

requireProgramOrSkip();

const settingsOf = (app) => fs.readFileSync(app.file('vantrel.json'), 'utf8');
const withSetting = (app, change) => JSON.stringify(change(JSON.parse(settingsOf(app))), null, 2);
const settingsIssue = (app, type, text) => `issue (${type}) ${app.file('vantrel.json')}: ${text}`;

// 7: locations null, a location that is missing, a file that does not parse.
async function savedSettings() {
  const app = await started();
  await withApp(app, async () => {
    save(app, 'vantrel.json', withSetting(app, (s) => Object.assign(s, { preprocessorLocations: null })));
    await app.loggedMatch(new RegExp(`^${escaped(settingsIssue(app, 'error',
      "Warning: You have not configured any locations 'preprocessorLocations'. "))}.*for more information on Vantrel settings\\.$`, 'm'));
    await app.loggedLine(`build pass: report 500 for ${app.project}`);

    await settled(app);
    save(app, 'vantrel.json', withSetting(app, (s) => Object.assign(s, { preprocessorLocations: [' nope '] })));
    await app.loggedLine(settingsIssue(app, 'error',
      "Warning: The location 'nope' in 'preprocessorLocations' could not be found."));

    await settled(app);
    const from = app.log.length;
    save(app, 'vantrel.json', '{ nope');
    await app.loggedMatch(new RegExp(`^${escaped(settingsIssue(app, 'Model', ''))}`, 'm'));
    await settled(app);
    const after = app.log.slice(from);
    assert.ok(!/restart/i.test(after), after);
    assert.ok(!/sheet|problem with vantrel\.json/i.test(after), after);
  });
}

// 8: moved folders.
async function movedFolders() {
  const app = await started();
  await withApp(app, async () => {
    const keys = Object.keys(JSON.parse(settingsOf(app)));
    const watching = app.count('file watcher: watching ');
    const follow = async (from, to, key, value) => {
      await settled(app);
      fs.renameSync(app.file(from), app.file(to));
      await waitFor(app.events, () => JSON.parse(settingsOf(app))[key] === value, `"${key}": "${value}"`, 30000);
      // The keys and their order stay; a key the file did not have comes last.
      assert.deepStrictEqual(Object.keys(JSON.parse(settingsOf(app))).filter((k) => keys.includes(k)), keys);
    };
    await follow('templates', 'views', 'templateDirectory', 'views');
    await app.logged('file watcher: watching ', watching + 1);
    await settled(app);
    save(app, 'views/page.liquid', 'page');
    await app.loggedLine(`build pass: start ${app.file('views')} flag ""`);

    await follow('views/layouts', 'views/frames', 'rootLayouts', 'frames');
    await follow('css/build', 'css/dist', 'preprocessorStyleOutput', 'css/dist');

    // Folders that stand for no setting, or are gone for good, change nothing.
    for (const step of [() => fs.renameSync(app.file('models'), app.file('data')),
      () => { fs.rmSync(app.file('views'), { recursive: true }); fs.mkdirSync(app.file('drafts')); }]) {
      await settled(app);
      const before = settingsOf(app);
      const mtime = fs.statSync(app.file('vantrel.json')).mtimeMs;
      step();
      await settled(app);
      assert.strictEqual(settingsOf(app), before);
      assert.strictEqual(fs.statSync(app.file('vantrel.json')).mtimeMs, mtime);
    }
  });
}

// 10: the Compass settings file.
async function compassSettings() {
  const app = await started((a) => fs.mkdirSync(a.file('.compass')));
  await withApp(app, async () => {
    const watching = app.count('file watcher: watching ');
    const startups = app.countLines(`build pass: start ${app.project} flag ""`);
    save(app, '.compass/config.rb', "project_path = '.'\n");
    await app.logged('file watcher: watching ', watching + 1);
    await app.loggedLine(`build pass: start ${app.project} flag ""`, startups + 1);
    await settled(app);
    assert.strictEqual(app.count('file watcher: watching '), watching + 1, 'the start-up pass re-arms nothing');
  });
}

async function main() {
  await savedSettings();
  await movedFolders();
  await compassSettings();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

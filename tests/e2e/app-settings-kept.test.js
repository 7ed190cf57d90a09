// The real program on a copy of tests/fixtures/phases whose "vantrel.json" holds numbers that
// no double holds and a "remoteDebugPort" that names no port: the file keeps its values through
// the migration at opening and the rewrite that follows a moved folder, and the settings, loaded
// and reloaded, restart the servers no more than once per real change.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { requireProgramOrSkip, withApp, fromFixture, projectReport, passTookIn } = require('./app');
const { waitFor } = require('./browser');
const { save } = require('./phases-project');

requireProgramOrSkip();

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'phases');
// Written as they stand: the first two are whole numbers beyond 64 bits, the last has more
// digits than a double keeps.
const NUMBERS = {
  accountId: '98765432109876543210',
  nested: '123456789012345678901234567890',
  fine: '0.1000000000000000000001',
};

// The settings text with `changes`, and with the numbers above put in as written (a JavaScript
// value cannot hold them).
function settingsText(settings, changes) {
  const s = Object.assign({}, settings, changes, { accountId: '@accountId@', deep: { list: ['@nested@', '@fine@'] } });
  let text = JSON.stringify(s, null, 2);
  for (const [name, number] of Object.entries(NUMBERS)) text = text.replace(`"@${name}@"`, number);
  return text;
}

// A save whose pass has reported: the passes and reloads of every event before it are over.
async function sentinel(app) {
  const from = app.log.length;
  fs.mkdirSync(app.file('marker'), { recursive: true });
  fs.writeFileSync(app.file('marker/m.txt'), String(Date.now()));
  await passTookIn(app, app.file('marker'), from);
}

function assertNumbersKept(app, when) {
  const text = fs.readFileSync(app.file('vantrel.json'), 'utf8');
  for (const number of Object.values(NUMBERS)) assert.ok(text.includes(number), `${when}: ${number} kept in\n${text}`);
  return text;
}

async function main() {
  let settings;
  const app = await fromFixture(FIXTURE, (s) => s, (a) => {
    // No "convertHtml" group: the file is migrated, and so rewritten, at opening.
    settings = JSON.parse(fs.readFileSync(a.file('vantrel.json'), 'utf8'));
    fs.writeFileSync(a.file('vantrel.json'), settingsText(settings, { remoteDebugPort: '' }));
  });
  await withApp(app, async () => {
    await app.start();
    await app.loggedMatch(projectReport(app), 60000);
    const reports = () => (app.log.match(new RegExp(projectReport(app).source, 'gm')) || []).length;

    // 1. Opening migrated the file and kept its numbers.
    await waitFor(app.events, () => fs.readFileSync(app.file('vantrel.json'), 'utf8').includes('"convertHtml"'),
      'the migrated settings file', 20000);
    assertNumbersKept(app, 'the migration');

    // 2. Settings that cannot be used as a debug port are none: the start-up pass's load, and
    // saves of such settings, restart nothing (each would have started a restart that starts the
    // next one). Passes of a save that report show that its reload is over.
    const served = app.count('preview at ');
    for (const remoteDebugPort of ['', 'x', 1e20, '  ', 0]) {
      const before = reports();
      save(app, 'vantrel.json', settingsText(settings, { remoteDebugPort }));
      await waitFor(app.events, () => reports() > before, `the pass of the settings with ${remoteDebugPort}`, 20000);
      await sentinel(app);
      await sentinel(app);
      assert.strictEqual(app.count('restarting'), 0, `a restart for "remoteDebugPort": ${JSON.stringify(remoteDebugPort)}`);
      assert.strictEqual(app.count('preview at '), served);
    }
    assertNumbersKept(app, 'the saves');

    // 3. The rewrite that follows a moved folder keeps the numbers too.
    fs.renameSync(app.file('templates'), app.file('views'));
    await waitFor(app.events, () => JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8')).templateDirectory === 'views',
      '"templateDirectory": "views"', 30000);
    assertNumbersKept(app, 'the folder-move rewrite');
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

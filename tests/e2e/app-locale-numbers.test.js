// The real program under the languages whose decimal separator is a comma (LANG and LC_ALL as a
// user's session sets them): a "vantrel.json" holding fractions is migrated at opening and
// rewritten after a moved template folder, and stays JSON with every number as written; and a
// collection with one entry too slow to render gets that entry's issue alone while the others
// are indexed (the runner is handed its per-entry limit in seconds). A locale the machine lacks
// is skipped.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { App, requireProgramOrSkip, withApp, fromFixture, projectReport, escaped } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const LOCALES = ['de_DE.UTF-8', 'fr_FR.UTF-8', 'ru_RU.UTF-8'];
const installed = new Set(String(spawnSync('locale', ['-a']).stdout || '').split('\n')
  .map((name) => name.trim().toLowerCase().replace('utf-8', 'utf8')));
const usable = LOCALES.filter((name) => installed.has(name.toLowerCase().replace('utf-8', 'utf8')));
for (const name of LOCALES) if (!usable.includes(name)) console.log(`SKIP: the locale ${name} is not installed`);
if (usable.length === 0) process.exit(77);

const localeEnv = (name) => ({ LANG: name, LC_ALL: name });

// The settings' numbers as the file writes them; none may change by a byte.
const NUMBERS = {
  ratio: '1.5',
  tenth: '0.1',
  less: '-2.50',
  thousand: '1e3',
  small: '2E-2',
  huge: '12345678901234567890.5',
  whole: '42',
};
const LISTED = ['0.0', '-0.75', '1.0e+2'];

// The phases fixture's settings with the numbers above put in as written. No "convertHtml"
// group: the program migrates, and so rewrites, the file at opening.
function settingsText(settings) {
  const s = Object.assign({}, settings, { limits: {}, list: '@list@' });
  for (const name of Object.keys(NUMBERS)) s.limits[name] = `@${name}@`;
  let text = JSON.stringify(s, null, 2);
  for (const [name, number] of Object.entries(NUMBERS)) text = text.replace(`"@${name}@"`, number);
  return text.replace('"@list@"', `[${LISTED.join(', ')}]`);
}

// The file is JSON, and holds each number as a token of its own, byte for byte.
function assertNumbersKept(app, when) {
  const text = fs.readFileSync(app.file('vantrel.json'), 'utf8');
  assert.doesNotThrow(() => JSON.parse(text), `${when}: the file is JSON:\n${text}`);
  for (const [name, number] of Object.entries(NUMBERS)) {
    assert.ok(text.includes(`"${name}": ${number}\n`) || text.includes(`"${name}": ${number},`),
      `${when}: "${name}": ${number} in\n${text}`);
  }
  for (const number of LISTED) {
    assert.match(text, new RegExp(`[\\[\\s]${escaped(number)}[,\\s\\]]`), `${when}: ${number} in\n${text}`);
  }
}

// Starts the program, and fails at once when it ends instead of serving.
async function startOrFail(app, env) {
  const started = app.start([], { env });
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the program ended at opening (${code === null ? signal : code})`);
  });
  await Promise.race([started, ended]);
}

async function settingsKept(locale) {
  const FIXTURE = path.join(__dirname, '..', 'fixtures', 'phases');
  const app = await fromFixture(FIXTURE, (s) => s, (a) => {
    const settings = JSON.parse(fs.readFileSync(a.file('vantrel.json'), 'utf8'));
    fs.writeFileSync(a.file('vantrel.json'), settingsText(settings));
  });
  await withApp(app, async () => {
    await startOrFail(app, localeEnv(locale));
    await app.loggedMatch(projectReport(app), 60000);
    // 1. Opening migrated the file, kept its numbers, and read it.
    await waitFor(app.events, () => fs.readFileSync(app.file('vantrel.json'), 'utf8').includes('"convertHtml"'),
      'the migrated settings file', 20000);
    assertNumbersKept(app, `${locale}: the migration`);
    assert.ok(!/parse error|problem with your vantrel\.json/i.test(app.log), 'the settings were read');

    // 2. The rewrite that follows a moved template folder keeps them too.
    fs.renameSync(app.file('templates'), app.file('views'));
    await waitFor(app.events, () => {
      try {
        return JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8')).templateDirectory === 'views';
      } catch (e) {
        return false;
      }
    }, '"templateDirectory": "views"', 30000);
    assertNumbersKept(app, `${locale}: the folder-move rewrite`);
    assert.ok(!/parse error|problem with your vantrel\.json/i.test(app.log), 'the settings were read again');
  });
}

function get(app, target) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${app.port}${target}`, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve(Buffer.concat(chunks).toString()));
    }).on('error', reject);
  });
}

// The blog fixture beside an entry that kramdown takes far longer than its limit to render.
// A run may take 20 s, so one entry 10 s.
async function slowEntryAlone(locale) {
  const app = new App();
  fs.cpSync(path.join(__dirname, '..', 'fixtures', 'collections', 'blog'), app.project, { recursive: true });
  const slow = app.file('collections/blog/slow.md');
  fs.writeFileSync(slow, `---\ntitle: Slow\npublished: true\n---\n${'*a '.repeat(3000)}\n`);
  await app.ownPort();
  await withApp(app, async () => {
    await startOrFail(app, Object.assign(localeEnv(locale), { VANTREL_TOOL_TIME_LIMIT_MS: '20000' }));
    await app.logged(`issue (collection) ${slow}: Rendering this entry did not finish within 10 seconds and was stopped`,
      1, 90000);
    let answer = null;
    for (const until = Date.now() + 30000; Date.now() < until;) {
      const body = await get(app, '/_collections?collection=blog&rpp=50');
      answer = body ? JSON.parse(body) : null;
      if (answer && answer.total_records === 11) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.ok(answer && answer.total_records === 11, `the other entries are indexed: ${JSON.stringify(answer)}`);
    assert.ok(!answer.collection.some((entry) => entry.slug === 'slow'), 'the slow entry is not');
    assert.ok(!/^issue \(\w+\) Collections: /m.test(app.log), 'no issue of the whole run');
  });
}

async function main() {
  for (const locale of usable) await settingsKept(locale);
  await slowEntryAlone(usable[0]);
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

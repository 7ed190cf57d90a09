// The real program under locales whose character set is not UTF-8 (LC_ALL=C, LANG=POSIX, none
// set, a LANG that is not installed here), on a project whose folder, Liquid include, collection,
// collection entry and Ruby Sass partial have letters outside ASCII: the page renders with its
// include, the collection lists its entries, the stylesheet compiles with its partial, and the
// start-up pass reports no issue. One program start per locale.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, makeProject, requireProgramOrSkip, withApp, get, projectReport, escaped } = require('./app');

requireProgramOrSkip();

// The locale variables of the test's own environment, taken out (undefined: not passed on).
const NO_LOCALE = Object.fromEntries(Object.keys(process.env)
  .filter((name) => name === 'LANG' || name === 'LANGUAGE' || name.startsWith('LC_'))
  .map((name) => [name, undefined]));

const LOCALES = [
  ['LC_ALL=C', { LC_ALL: 'C' }],
  ['LANG=POSIX', { LANG: 'POSIX' }],
  ['no locale set', {}],
  ['a LANG that is not installed', { LANG: 'xx_YY.UTF-8' }],
];

function write(app, rel, text) {
  fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
  fs.writeFileSync(app.file(rel), text);
}

async function underLocale(name, locale) {
  const app = new App();
  fs.rmSync(app.project, { recursive: true, force: true });
  app.project = path.join(app.home, 'Ünï');
  fs.mkdirSync(app.project);
  await makeProject(app);
  const settings = JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8'));
  write(app, 'vantrel.json', JSON.stringify(Object.assign(settings, { preprocessorLocations: ['styles'], sass: {} })));
  write(app, 'templates/page.liquid', '<html><body>{% include \'grüße\' %}</body></html>\n');
  write(app, 'templates/includes/grüße.liquid', '<p>Grüße aus {{ "Ünï" }}</p>');
  for (const [entry, title] of [['a', 'A'], ['über', 'Über']]) {
    write(app, `collections/pösts/${entry}.md`,
      `---\ntitle: ${title}\ndate: 2024-03-01\npublished: true\n---\n\nÄ *${title}*\n`);
  }
  write(app, 'styles/main.scss', '@import \'grüße\';\n.main { color: red; }\n');
  write(app, 'styles/_grüße.scss', '.gruss { content: "Grüße"; }\n');

  await withApp(app, async () => {
    await app.start([], { env: Object.assign({}, NO_LOCALE, locale) });
    const report = (await app.loggedMatch(projectReport(app), 120000))[0];
    await app.loggedMatch(new RegExp(`^issues listed: \\d+ after the report for ${escaped(app.project)}$`, 'm'));
    const issues = app.log.split('\n').filter((line) => line.startsWith('issue ('));
    assert.deepStrictEqual(issues, [], `${name}: no issue`);
    assert.ok(report.includes(' report 200 '), `${name}: ${report}`);

    const page = await get(app.port, '/page');
    assert.strictEqual(page.status, 200, `${name}: ${page.body}`);
    assert.ok(page.body.includes('<p>Grüße aus Ünï</p>'), `${name}: ${page.body}`);

    const listed = await get(app.port, '/_collections?collection=p%C3%B6sts&rpp=50');
    assert.strictEqual(listed.status, 200, `${name}: ${listed.body}`);
    const slugs = JSON.parse(listed.body).collection.map((item) => item.slug).sort();
    assert.deepStrictEqual(slugs, ['a', 'uber'], `${name}: ${listed.body}`);

    const css = fs.readFileSync(app.file('styles/main.css'), 'utf8');
    assert.ok(css.includes('content: "Grüße"') && css.includes('.main'), `${name}: ${css}`);
    assert.ok(!css.includes('body:before'), `${name}: an error stylesheet: ${css}`);
  });
}

(async () => {
  for (const [name, locale] of LOCALES) await underLocale(name, locale);
  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

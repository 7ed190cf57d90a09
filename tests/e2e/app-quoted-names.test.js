// The real program on plain stylesheets whose names hold quotes, brackets, a backslash and
// spaces: each gets its minified copy, with a relative @import and a url() kept as written, and
// a stylesheet that the minifier fails on is an issue of that file, by its own name.
'use strict';
const assert = require('assert');
const fs = require('fs');
const { App, makeProject, requireProgramOrSkip, withApp, projectReport, escaped } = require('./app');

requireProgramOrSkip();

const NAMES = ['style (copy)', "it's", 'q\'uo"te', 'p(x', 'p)x', 'b\\x', 'a[1] *?'];
const BROKEN = 'b\\r(o)ken \'q"';

async function main() {
  const app = new App();
  await makeProject(app);
  const settings = JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8'));
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign(settings, { preprocessorLocations: ['css'] })));
  fs.rmSync(app.file('css/site.css'));
  NAMES.forEach((name, i) => fs.writeFileSync(app.file(`css/${name}.css`),
    `@import "parts/base.css";\n.n${i} { color: #ff0000; background: url(img/a.png); margin: 0px 0px }\n`));
  // clean-css stops at an unclosed block inside another.
  fs.writeFileSync(app.file(`css/${BROKEN}.css`), '.a { color: red\n.b {{ x');
  const r = app.project + '/';

  await withApp(app, async () => {
    await app.start();
    await app.loggedMatch(projectReport(app), 120000);
    await app.loggedMatch(new RegExp(`^issues listed: \\d+ after the report for ${escaped(app.project)}$`, 'm'));
    NAMES.forEach((name, i) => {
      const file = `css/${name}.min.css`;
      assert.ok(fs.existsSync(app.file(file)), `${file} is written`);
      assert.strictEqual(fs.readFileSync(app.file(file), 'utf8'),
        `@import url(parts/base.css);.n${i}{color:red;background:url(img/a.png);margin:0 0}`, file);
    });
    const issues = app.log.split('\n').filter((line) => line.startsWith('issue ('));
    assert.strictEqual(issues.length, 1, issues.join('\n'));
    assert.ok(issues[0].startsWith(`issue (error) ${r}css/${BROKEN}.css: `), issues[0]);
    assert.ok(!fs.existsSync(app.file(`css/${BROKEN}.min.css`)), 'no copy of the broken stylesheet');
  });
}

main().then(() => console.log('ok'), (e) => {
  console.error(e);
  process.exit(1);
});

// The steps that follow a stylesheet compile inside a location, on the real program and tools
// with a copy of tests/fixtures/compile: the autoprefixer with a browser list, Base64 inlining of
// the images marked "?base64" (and only those), and a browser query the prefixer rejects, which
// leaves the stylesheet as compiled.
'use strict';
const fs = require('fs');
const { requireProgramOrSkip, projectReport } = require('./app');
const { assert, started, withApp, read } = require('./compile-project');

requireProgramOrSkip();

// A 1 x 1 PNG.
const DOT = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64');
const MAIN = '@import "palette";\nh1 { color: $brand; }\n.row { display: flex; }\n' +
  '.a { background: url(dot.png?base64); }\n.b { background: url(dot.png); }\n';

// Only the Sass sources: the other tools' start-up compiles would only slow the check down.
function withSources(app) {
  for (const folder of ['less', 'styl', 'scripts']) fs.rmSync(app.file(folder), { recursive: true });
  fs.writeFileSync(app.file('styles/dot.png'), DOT);
  fs.writeFileSync(app.file('styles/main.scss'), MAIN);
}

async function prefixed() {
  const app = await started((s) => Object.assign(s, {
    autoPrefixer: { active: true, browsers: ['last 2 versions', 'ie 8'] },
  }), withSources);
  await withApp(app, async () => {
    await app.loggedMatch(projectReport(app), 60000);  // the start-up pass
    await app.loggedLine('activity: Auto prefixed: main.css');
    const css = read(app, 'styles/main.css');
    assert.ok(css.includes('display: -ms-flexbox'), css);
    assert.ok(css.includes('display: flex'), css);
    assert.ok(css.includes(`url("data:image/png;base64,${DOT.toString('base64')}")`) ||
      css.includes(`url(data:image/png;base64,${DOT.toString('base64')})`), css);
    assert.ok(!css.includes('dot.png?base64'), 'the marked image is inlined');
    assert.ok(css.includes('url(dot.png)'), 'the unmarked image stays as written');
    // The minified copy follows the prefixed stylesheet.
    assert.ok(read(app, 'styles/main.min.css').includes('-ms-flexbox'), 'main.min.css is prefixed too');
  });
}

async function rejectedQuery() {
  const app = await started((s) => Object.assign(s, {
    autoPrefixer: { active: true, browsers: ['no such query'] },
  }), withSources);
  await withApp(app, async () => {
    await app.loggedMatch(projectReport(app), 60000);  // the start-up pass
    await app.logged('autoprefix issue ');
    assert.ok(!app.log.includes('activity: Auto prefixed: main.css'), 'nothing prefixed');
    const css = read(app, 'styles/main.css');
    assert.ok(css.includes('display: flex') && !css.includes('-ms-'), css);
    assert.ok(css.includes('data:image/png;base64,'), 'Base64 still ran');
  });
}

async function main() {
  await prefixed();
  await rejectedQuery();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

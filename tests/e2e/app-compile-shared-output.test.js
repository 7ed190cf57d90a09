// Two sources of one folder that compile to one output, on the real program with the real
// compilers: "k.scss" and "k.SCSS", "l.scss" and "l.less", "q.css.scss" and "q.scss",
// "b.coffee" and "b.bare.coffee". The output holds the result of one of them (Sass before Less
// before Stylus, then the extension in lower case, then by path), and the other gets one issue
// naming both; saving the other later neither overwrites the output nor clears
// its issue. A source that shares its output with nothing compiles as before.
// With output folder settings, sources of different folders of the locations compile into one
// folder by their names alone: "less/d.scss" and "styles/d.scss", "styles/sub/e.scss" and
// "styles/e.less", "scripts/f.coffee" and "legacy/f.coffee" (a second run) share outputs the same way.
'use strict';
const fs = require('fs');
const path = require('path');
const { requireProgramOrSkip, passTookIn } = require('./app');
const { assert, started, withApp, quiet, save, read } = require('./compile-project');

requireProgramOrSkip();

const SOURCES = {
  'styles/k.scss': '.k { color: #101010; }\n',
  'styles/k.SCSS': '.k { color: #202020; }\n',
  'styles/l.scss': '.l { color: #303030; }\n',
  'styles/l.less': '.l { color: #404040; }\n',
  'styles/q.css.scss': '.q { color: #505050; }\n',
  'styles/q.scss': '.q { color: #606060; }\n',
  'scripts/b.coffee': 'b = 1\n',
  'scripts/b.bare.coffee': 'bare = 2\n',
};
// [the source left out, its type, the one the output holds, the output, the colour it holds]
const CASES = [
  ['styles/k.SCSS', 'Sass', 'styles/k.scss', 'styles/k.css', '#101010'],
  ['styles/l.less', 'Less', 'styles/l.scss', 'styles/l.css', '#303030'],
  ['styles/q.scss', 'Sass', 'styles/q.css.scss', 'styles/q.css', '#505050'],
  ['scripts/b.coffee', 'Coffee', 'scripts/b.bare.coffee', 'scripts/b.js', 'bare = 2'],
];

const issueLine = (app, [source, type, holder, output]) =>
  `issue (${type}) ${app.project}/${source}: "${holder}" and "${source}" both compile to "${output}": ` +
  `it holds the result of "${holder}"`;

// The second run: "preprocessorStyleOutput" and "preprocessorScriptOutput" in use.
const ELSEWHERE = {
  'less/d.scss': '.d { color: #111111; }\n',
  'styles/d.scss': '.d { color: #222222; }\n',
  'styles/sub/e.scss': '.e { color: #333333; }\n',
  'styles/e.less': '.e { color: #444444; }\n',
  'scripts/f.coffee': 'f = 1\n',
  'legacy/f.coffee': 'g = 2\n',
};
const ELSEWHERE_CASES = [
  ['styles/d.scss', 'Sass', 'less/d.scss', 'built/d.css', '#111111'],
  ['styles/e.less', 'Less', 'styles/sub/e.scss', 'built/e.css', '#333333'],
  ['scripts/f.coffee', 'Coffee', 'legacy/f.coffee', 'built-js/f.js', 'g = 2'],
];

async function otherFolders() {
  const app = await started((s) => ({
    ...s, preprocessorLocations: [...s.preprocessorLocations, 'legacy'],
    preprocessorStyleOutput: 'built', preprocessorScriptOutput: 'built-js',
  }), (a) => {
    for (const [rel, text] of Object.entries(ELSEWHERE)) {
      fs.mkdirSync(path.dirname(a.file(rel)), { recursive: true });
      fs.writeFileSync(a.file(rel), text);
    }
  });
  await withApp(app, async () => {
    for (const c of ELSEWHERE_CASES) {
      await app.loggedLine(issueLine(app, c));
      assert.ok(read(app, c[3]).includes(c[4]), `${c[3]} holds the result of ${c[2]}: ${read(app, c[3])}`);
    }
    assert.ok(read(app, 'built/main.css').includes('#c0392b'), 'a source of its own compiles as before');

    // The source left out saved again: the output keeps the other folder's result.
    await app.selfTest.done();
    await quiet();
    const from = app.log.length;
    save(app, 'styles/d.scss', '.d { color: #555555; }\n');
    await passTookIn(app, app.file('styles'), from);
    await app.loggedLine(issueLine(app, ELSEWHERE_CASES[0]), 2);
    assert.ok(read(app, 'built/d.css').includes('#111111'), read(app, 'built/d.css'));
  });
}

async function main() {
  const app = await started((s) => s, (a) => {
    for (const [rel, text] of Object.entries(SOURCES)) fs.writeFileSync(a.file(rel), text);
  });
  await withApp(app, async () => {
    for (const c of CASES) {
      await app.loggedLine(issueLine(app, c));
      assert.ok(read(app, c[3]).includes(c[4]), `${c[3]} holds the result of ${c[2]}: ${read(app, c[3])}`);
    }
    assert.ok(read(app, 'styles/main.css').includes('#c0392b'), 'a source of its own compiles as before');
    for (const [source] of CASES)
      assert.ok(!app.log.includes(`activity: Processed: ${source.split('/')[1]} to `), `${source} is not compiled`);

    // The source left out saved again: the output keeps the other's result, and the issue stays.
    await app.selfTest.done();
    await quiet();
    const from = app.log.length;
    save(app, 'styles/k.SCSS', '.k { color: #707070; }\n');
    await passTookIn(app, app.file('styles'), from);
    await app.loggedLine(issueLine(app, CASES[0]), 2);  // the pass's issue, logged as the hub takes it
    assert.ok(read(app, 'styles/k.css').includes('#101010'), read(app, 'styles/k.css'));
    assert.ok(!app.log.slice(from).includes('activity: Processed: k.SCSS'), 'k.SCSS is not compiled');
  });
  await otherFolders();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

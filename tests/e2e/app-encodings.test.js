// Text that a tool cannot take, on the real program. A stylesheet, script or model in another
// encoding (Latin-1, UTF-16) is never handed to a tool that reads UTF-8 alone: each file gets one
// issue that names it and its encoding, in the same words for every tool, and nothing the program
// writes holds U+FFFD. UTF-8 with a byte-order mark is UTF-8. A UTF-16 model with its mark is read
// by the page and by the JSON check alike; one that does not decode is refused by both. libsass
// refuses text that is not UTF-8 in the same words; Ruby Sass, which reads 8-bit text, UTF-16. A script
// minifier stopped at the (lowered) time limit names the limit.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, get, makeProject, requireProgramOrSkip, settled } = require('./app');

requireProgramOrSkip();

const latin1 = (text) => Buffer.from(text, 'latin1');
const utf16le = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
const utf16be = (text) => Buffer.concat([Buffer.from([0xfe, 0xff]), Buffer.from(text, 'utf16le').swap16()]);
const utf8Bom = (text) => Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(text, 'utf8')]);
const LATIN1 = (line) => `is not UTF-8 text (byte 0xE9 on line ${line}: Latin-1 or another 8-bit encoding)`;

// [file, bytes, issue type, the refusal's words after the file name (null: no issue)].
const SOURCES = [
  ['css/a.less', latin1('a { content: "caf\u00e9"; }\n'), 'Less', `${LATIN1(1)}: lessc reads UTF-8 only`],
  ['css/b.styl', latin1('a\n  content "caf\u00e9"\n'), 'Stylus', `${LATIN1(2)}: stylus reads UTF-8 only`],
  ['js/c.coffee', latin1('s = "caf\u00e9"\n'), 'Coffee', `${LATIN1(1)}: coffee reads UTF-8 only`],
  ['css/d.css', latin1('a { content: "caf\u00e9"; }\n'), 'error', `${LATIN1(1)}: cleancss reads UTF-8 only`],
  ['css/e.css', utf16le('a { content: "caf\u00e9"; }\n'), 'error', 'is UTF-16 LE text, not UTF-8: cleancss reads UTF-8 only'],
  ['js/f.js', latin1('var s = "caf\u00e9";\nconsole.log(s);\n'), 'js', `${LATIN1(1)}: uglifyjs reads UTF-8 only`],
  // UTF-8 with its mark is UTF-8: compiled and minified.
  ['css/g.less', utf8Bom('a { content: "caf\u00e9"; }\n'), 'Less', null],
  // Ruby Sass (the Sass engine of the standard settings) reads 8-bit text, but not UTF-16.
  ['css/h.scss', utf16le('a { content: "caf\u00e9"; b { c: d; } }\n'), 'Sass',
    'is UTF-16 LE text, not UTF-8: Ruby Sass reads UTF-8 only'],
];

// The same with libsass ("useLibSass"), which reads UTF-8 alone.
const LIBSASS_SOURCES = [
  ['css/k.scss', utf16le('a { content: "caf\u00e9"; b { c: d; } }\n'), 'Sass',
    'is UTF-16 LE text, not UTF-8: libsass reads UTF-8 only'],
  ['css/l.scss', utf16be('a { content: "caf\u00e9"; }\n'), 'Sass', 'is UTF-16 BE text, not UTF-8: libsass reads UTF-8 only'],
  ['css/m.scss', latin1('a { content: "caf\u00e9"; }\n'), 'Sass', `${LATIN1(1)}: libsass reads UTF-8 only`],
  ['css/n.scss', utf8Bom('a { content: "caf\u00e9"; }\n'), 'Sass', null],
];

// Each file of `sources` has one issue that names it and its encoding, or none.
function checkRefusals(app, sources) {
  const issues = app.log.split('\n').filter((l) => l.startsWith('issue ('));
  for (const [rel, , type, refusal] of sources) {
    const mine = issues.filter((l) => l.startsWith(`issue (${type}) ${app.file(rel)}: `));
    if (refusal === null) {
      assert.deepStrictEqual(mine, [], `${rel}: no issue`);
    } else {
      assert.strictEqual(mine.length, 1, `${rel}: one issue, ${JSON.stringify(issues)}`);
      assert.ok(mine[0].includes(`: ${path.basename(rel)} ${refusal} and was not run. Save the file as UTF-8.`),
        `${rel}: the issue names the file and its encoding: ${mine[0]}`);
    }
  }
  return issues;
}

// [model name, bytes, true when the page and the check take it].
const MODELS = [
  ['le', utf16le('{"title": "caf\u00e9 le"}'), true],
  ['be', utf16be('{"title": "caf\u00e9 be"}'), true],
  ['broken', Buffer.concat([utf16le('{"title": "'), Buffer.from([0x00, 0xd8]), Buffer.from('"}', 'utf16le')]), false],
];

// Every file under `folder`, as paths relative to it.
function filesUnder(folder, prefix = '') {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const rel = path.join(prefix, entry.name);
    return entry.isDirectory() ? filesUnder(path.join(folder, entry.name), rel) : [rel];
  });
}

async function started(prepare, { env = {}, settings = {} } = {}) {
  const app = new App();
  await makeProject(app);
  const given = JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8'));
  fs.writeFileSync(app.file('vantrel.json'),
    JSON.stringify(Object.assign(given, { preprocessorLocations: ['css', 'js'] }, settings)));
  fs.mkdirSync(app.file('js'));
  fs.mkdirSync(app.file('models'));
  prepare(app);
  await app.start([], { env });
  return app;
}

async function withLog(app, body) {
  try {
    await body();
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    await app.stop();
  }
}

async function encodings() {
  const app = await started((a) => {
    for (const [rel, bytes] of SOURCES) fs.writeFileSync(a.file(rel), bytes);
    for (const [name, bytes] of MODELS) {
      fs.writeFileSync(a.file(`models/${name}.json`), bytes);
      fs.writeFileSync(a.file(`templates/${name}.liquid`), 'title={{ model.title }}');
    }
  });
  await withLog(app, async () => {
    await app.logged(`build pass: report `);
    await settled(app);
    const issues = checkRefusals(app, SOURCES);
    // Nothing the program wrote holds U+FFFD; the sources are as they were.
    const given = new Map([...SOURCES, ...MODELS.map(([name, bytes]) => [`models/${name}.json`, bytes])]);
    for (const rel of filesUnder(app.project)) {
      const bytes = fs.readFileSync(app.file(rel));
      if (given.has(rel)) assert.ok(bytes.equals(given.get(rel)), `${rel} is left as it was`);
      else assert.ok(!bytes.toString('utf8').includes('\ufffd'), `${rel} holds no U+FFFD: ${bytes}`);
    }
    assert.ok(fs.readFileSync(app.file('css/g.css'), 'utf8').includes('content: "caf\u00e9"'), 'g.less is compiled');
    assert.ok(fs.readFileSync(app.file('css/g.min.css'), 'utf8').includes('content:"caf\u00e9"'), 'g.css is minified');

    // The page and the JSON check agree on each model.
    for (const [name, , taken] of MODELS) {
      const page = await get(app.port, `/${name}`);
      const checked = issues.filter((l) => l.startsWith(`issue (Model) ${app.file(`models/${name}.json`)}: `));
      if (taken) {
        assert.ok(page.body.includes(`title=caf\u00e9 ${name}`), `${name}: the page reads the model: ${page.body.slice(0, 300)}`);
        assert.deepStrictEqual(checked, [], `${name}: the check takes the model`);
      } else {
        assert.ok(!page.body.includes('title='), `${name}: the page refuses the model: ${page.body.slice(0, 300)}`);
        assert.deepStrictEqual(checked, [`issue (Model) ${app.file(`models/${name}.json`)}: ` +
          `${app.file(`models/${name}.json`)} is not valid UTF-16 LE text (byte 24)`], `${name}: the check refuses it`);
      }
    }
  });
}

// With the prefixer on, which writes its result over the stylesheet itself, a Latin-1 stylesheet
// is left byte for byte, with one issue. The script minifier ended by the (lowered) tool time limit
// names the limit.
async function prefixerAndLimit() {
  const TIME_MS = 2000;
  let script = '';
  for (let i = 0; i < 20000; i++) script += `function f${i}(a, b) { var c = a + b * ${i}; return c > ${i} ? c - a : b + "x${i}"; }\n`;
  const css = latin1('a { display: flex; content: "caf\u00e9"; }\n');
  const app = await started((a) => {
    fs.writeFileSync(a.file('js/big.js'), script);
    fs.writeFileSync(a.file('css/p.css'), css);
  }, {
    env: { VANTREL_TOOL_TIME_LIMIT_MS: String(TIME_MS) },
    settings: { autoPrefixer: { active: true, browsers: ['ie 10'] } },
  });
  await withLog(app, async () => {
    await app.loggedLine(`issue (js) ${app.file('js/big.js')}: uglifyjs did not finish within 2 seconds and was stopped`,
      1, 60000);
    assert.ok(!fs.existsSync(app.file('js/big.min.js')), 'no minified copy');
    await settled(app);
    const issues = app.log.split('\n').filter((l) => l.startsWith(`issue (error) ${app.file('css/p.css')}: `));
    assert.deepStrictEqual(issues, [`issue (error) ${app.file('css/p.css')}: p.css ${LATIN1(1)}: autoprefixer reads ` +
      'UTF-8 only and was not run. Save the file as UTF-8.'], 'one issue for the prefixer and the minifier');
    assert.ok(fs.readFileSync(app.file('css/p.css')).equals(css), 'p.css is left as it was');
  });
}

// libsass: a UTF-16 or Latin-1 source is refused in the same words; UTF-8 with its mark compiles.
async function libSass() {
  const app = await started((a) => {
    for (const [rel, bytes] of LIBSASS_SOURCES) fs.writeFileSync(a.file(rel), bytes);
  }, { settings: { sass: { useLibSass: true } } });
  await withLog(app, async () => {
    await app.logged(`build pass: report `);
    await settled(app);
    checkRefusals(app, LIBSASS_SOURCES);
    for (const name of ['k', 'l', 'm']) {
      const css = app.file(`css/${name}.css`);
      assert.ok(!fs.existsSync(css) || !fs.readFileSync(css).toString('utf8').includes('\ufffd'), `${name}.css holds no U+FFFD`);
    }
    assert.ok(fs.readFileSync(app.file('css/n.css'), 'utf8').includes('caf\u00e9'), 'n.scss is compiled');
  });
}

(async () => {
  await encodings();
  await libSass();
  await prefixerAndLimit();
  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

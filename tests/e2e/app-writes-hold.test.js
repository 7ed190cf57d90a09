// The real program's writes into a project hold at the moment they are made, not only when they
// were checked: a link made at a map's name while libsass compiles (out of the project, or to a
// partial of the project) is not written through; links pre-placed at the names that the Node
// inliner used for its temporary file are not written through; and a "vantrel.json" that is a
// link to another project's settings in the older form is read, never migrated in place. What
// counts is what is on disk afterwards, the log and the issues. One program run.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip, withApp, projectReport, settled, escaped } = require('./app');
const { waitFor } = require('./browser');
const { freePort } = require('./free-port');

requireProgramOrSkip();

// A stylesheet that keeps libsass busy for a few seconds.
const slowSheet = (name) => `$x: 0;\n@for $i from 1 through 20000000 { $x: $x + 1; }\n.${name}-slow { width: $x; }\n`;
// A 1x1 PNG.
const DOT = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64');

// Every process: its parent and its command line.
function processes() {
  const table = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      table.set(Number(pid), { ppid, argv: fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0') });
    } catch (e) {
      // gone meanwhile
    }
  }
  return table;
}

// The processes below `ancestor` whose command line satisfies `test`.
function descendants(ancestor, test) {
  const table = processes();
  const below = (pid) => {
    for (let at = table.get(pid); at; at = table.get(at.ppid)) if (at.ppid === ancestor) return true;
    return false;
  };
  return [...table.entries()].filter(([pid, p]) => below(pid) && test(p.argv)).map(([pid]) => pid);
}

// Resolves once a process of the program compiles `file` (its command line names it). Nothing
// is logged while a compile runs: the processes are looked at until one shows.
async function compiling(app, file) {
  const deadline = Date.now() + 60000;
  while (descendants(app.child.pid, (argv) => argv.includes(file)).length === 0) {
    assert.ok(Date.now() < deadline, `timed out waiting for the compile of ${file}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// The issue lines filed on `file`.
const issuesOf = (app, file) => app.log.split('\n').filter((l) => l.match(new RegExp(`^issue \\([^)]*\\) ${escaped(file)}: `)));

async function main() {
  const app = new App();
  app.port = await freePort();
  const root = app.project;
  const r = `${root}/`;
  const write = (rel, body) => {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), body);
  };
  const text = (file) => fs.readFileSync(file, 'utf8');

  // The settings: another project's file in the older form ("ignoreDir" as one text), reached
  // through a link.
  const other = path.join(app.home, 'other', 'vantrel.json');
  fs.mkdirSync(path.dirname(other));
  const otherText = JSON.stringify({ projectName: 'Other', type: 'vantrel', serverPort: app.port,
    serverHostname: '127.0.0.1', ignoreDir: 'ignore,drafts', preprocessorLocations: ['css'],
    sass: { useLibSass: true, sourceMap: true } });
  fs.writeFileSync(other, otherText);
  fs.symlinkSync(other, path.join(root, 'vantrel.json'));

  const victim = path.join(app.home, 'victim.txt');
  fs.writeFileSync(victim, 'the user\'s own text');
  const victimInliner = path.join(app.home, 'victim-inliner.txt');
  fs.writeFileSync(victimInliner, 'the user\'s other text');
  const brand = '$brand: teal;\n';
  write('css/_brand.scss', brand);
  write('css/out.scss', '.out { color: red; }\n');
  write('css/in.scss', '@import "brand";\n.in { color: $brand; }\n');
  write('css/dot.png', DOT);
  write('css/inl.scss', '.i { background: url(dot.png?base64); }\n');

  await withApp(app, async () => {
    await app.start();
    await app.loggedMatch(projectReport(app), 120000);
    await settled(app);
    assert.ok(text(app.file('css/inl.css')).includes('data:image/png;base64,'), 'the inliner ran once');

    // 1. A link made at the map's name while libsass compiles: out of the project, then to the
    //    project's own partial. The CSS is written, the map is not, nothing behind the links
    //    changes, and the pass that compiled it files the refusal as the map's one issue, naming
    //    the map and where it leads.
    for (const [name, leadsTo, original] of [['out', victim, 'the user\'s own text'],
      ['in', app.file('css/_brand.scss'), brand]]) {
      fs.writeFileSync(app.file(`css/${name}.scss`), `@import "brand";\n${slowSheet(name)}`);
      await compiling(app, app.file(`css/${name}.scss`));
      fs.rmSync(app.file(`css/${name}.css.map`), { force: true });  // the start's map
      fs.symlinkSync(leadsTo, app.file(`css/${name}.css.map`));
      await waitFor(app.events, () => fs.existsSync(app.file(`css/${name}.css`)) &&
        text(app.file(`css/${name}.css`)).includes(`.${name}-slow`), `${name}.css compiled`, 120000);
      await waitFor(app.events, () => issuesOf(app, `${r}css/${name}.css.map`).length > 0,
        `the issue of ${name}.css.map in the pass that compiled it`, 30000);
      await settled(app);
      assert.strictEqual(text(leadsTo), original, `what ${name}.css.map leads to is as it was`);
      assert.ok(fs.lstatSync(app.file(`css/${name}.css.map`)).isSymbolicLink(), `${name}.css.map is still the link`);
      const found = issuesOf(app, `${r}css/${name}.css.map`);
      assert.strictEqual(found.length, 1, `one issue for ${name}.css.map: ${found.join(' | ')}`);
      assert.ok(found[0].includes(`"${r}css/${name}.css.map" is a link to "`) &&
        found[0].includes(path.basename(leadsTo)), found[0]);
    }
    // The next compile of each finds the link before it compiles: the same issue, in the same
    // words, filed again by that pass.
    for (const name of ['out', 'in']) {
      fs.writeFileSync(app.file(`css/${name}.scss`), `.${name}-again { color: blue; }\n`);
      await waitFor(app.events, () => text(app.file(`css/${name}.css`)).includes(`${name}-again`), `${name}.css again`,
        30000);
    }
    await settled(app);
    for (const name of ['out', 'in']) {
      const found = issuesOf(app, `${r}css/${name}.css.map`);
      assert.strictEqual(found.length, 2, `the issue of ${name}.css.map once a pass: ${found.join(' | ')}`);
      assert.strictEqual(found[1], found[0], 'in the same words');
    }
    assert.strictEqual(text(victim), 'the user\'s own text');
    assert.strictEqual(text(app.file('css/_brand.scss')), brand);

    // 2. Links at the names the Node inliner once wrote its temporary file to (".NAME.PID.tmp"
    //    for each warm Node of the program): the next inlining writes none of them.
    const warm = descendants(app.child.pid, (argv) => argv.some((a) => a.endsWith('vantrel-warm.js')));
    assert.ok(warm.length > 0, 'a warm Node runs the inliner');
    for (const pid of warm) fs.symlinkSync(victimInliner, app.file(`css/.inl.css.${pid}.tmp`));
    fs.writeFileSync(app.file('css/inl.scss'), '.i2 { background: url(dot.png?base64); }\n');
    await waitFor(app.events, () => {
      const css = fs.readFileSync(app.file('css/inl.css'), 'utf8');
      return css.includes('.i2') && css.includes('data:image/png;base64,');
    }, 'inl.css compiled and inlined again', 30000);
    await settled(app);
    assert.strictEqual(text(victimInliner), 'the user\'s other text', 'nothing written through the links');
    assert.ok(!fs.lstatSync(app.file('css/inl.css')).isSymbolicLink(), 'inl.css is a file of its own');
    for (const pid of warm) assert.ok(fs.lstatSync(app.file(`css/.inl.css.${pid}.tmp`)).isSymbolicLink());
    const leftovers = fs.readdirSync(app.file('css')).filter((n) => n.startsWith('.') && !/^\.inl\.css\.\d+\.tmp$/.test(n));
    assert.deepStrictEqual(leftovers, [], 'no temporary file left');

    // 3. The settings behind the link are read (the older "ignoreDir" taken as the list it
    //    means), never written: the other project's file is as it was, and the log says so once.
    assert.strictEqual(fs.readFileSync(other, 'utf8'), otherText, 'the other project\'s settings are byte for byte as they were');
    assert.ok(fs.lstatSync(app.file('vantrel.json')).isSymbolicLink());
    const said = `settings: "${r}vantrel.json" is a link to "${other}", which lies outside the project: it was not written; ` +
      'the settings are read from it but never written through it';
    assert.strictEqual(app.log.split('\n').filter((l) => l === said).length, 1, `said once: ${said}`);
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The real program writing its outputs into a project that could trip them: outputs that are
// links (to a source, out of the project, to a harmless file inside), a project folder whose name
// holds ".css.", ".js." and ".bare.", output names too long for a temporary name eight bytes
// longer, a save made while the previous save's compile runs, and a full disk under compiled
// and joined files and the site map. What counts is what is on disk afterwards, and the issues.
// Two program runs: the links, the long names and the save during a compile; then a project
// whose folder name holds the markers, on a small disk of its own (root only: without it, the
// full-disk cases are skipped with a line saying so and the names run on the ordinary disk).
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip, withApp, projectReport, settled, escaped } = require('./app');
const { smallProject, noSmallDisk } = require('./small-disk');
const { waitFor } = require('./browser');
const { selfTest } = require('./compile-project');
const { freePort } = require('./free-port');

requireProgramOrSkip();

// A name of 246 bytes: its output ("<name>.css", 250 bytes) and minified copy (254) still fit in
// one file name, their temporary files with eight bytes more would not.
const LONG = 'l'.repeat(246);

// A stylesheet naming which save it holds.
const markedSheet = (mark) => `.r1 { width: 1px; }\n.mark { content: "${mark}"; }\n`;

function linksProject(app) {
  const root = app.project;
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  };
  write('vantrel.json', JSON.stringify({ projectName: 'Links', type: 'vantrel', serverPort: app.port,
    serverHostname: '127.0.0.1', preprocessorLocations: ['css'], sass: { useLibSass: true, sourceMap: true } }));
  fs.writeFileSync(path.join(app.home, 'victim.txt'), 'the user\'s own text');
  fs.writeFileSync(path.join(app.home, 'victim-join.txt'), 'the user\'s joined text');
  // a.css is a link to the source b.scss: compiling a.scss must not replace b.scss.
  write('css/b.scss', '.b { color: blue; }\n');
  write('css/a.scss', '.a { color: red; }\n');
  fs.symlinkSync('b.scss', path.join(root, 'css/a.css'));
  // c.css leads out of the project, to a file of the user's.
  write('css/c.scss', '.c { color: red; }\n');
  fs.symlinkSync(path.join(app.home, 'victim.txt'), path.join(root, 'css/c.css'));
  // The minified copy of d.css is a link to the source e.scss.
  write('css/e.scss', '.e { color: teal; }\n');
  write('css/d.css', '.d { color: green; }\n');
  fs.symlinkSync('e.scss', path.join(root, 'css/d.min.css'));
  // A joined stylesheet whose output is a link out of the project.
  write('css/g.van.css', '.g { color: olive; }\n');
  fs.symlinkSync(path.join(app.home, 'victim-join.txt'), path.join(root, 'css/g.css'));
  // The map file that the Sass compiler writes beside m.css is a link to the source h.scss.
  write('css/h.scss', '.h { color: lime; }\n');
  write('css/m.scss', '.m { color: aqua; }\n');
  fs.symlinkSync('h.scss', path.join(root, 'css/m.css.map'));
  // A link that stays inside the project and leads to no source is written through.
  write('build/f-real.css', '');
  write('css/f.scss', '.f { color: navy; }\n');
  fs.symlinkSync('../build/f-real.css', path.join(root, 'css/f.css'));
  write(`css/${LONG}.scss`, '.long { color: maroon; }\n');
  // An output's date is its link's target's: what the outputs lead to is a minute older than
  // the sources, whatever the clock's grain, so that the start-up pass compiles them.
  const older = new Date(Date.now() - 60000);
  for (const file of ['css/b.scss', 'css/e.scss', 'build/f-real.css', '../victim.txt', '../victim-join.txt'])
    fs.utimesSync(path.join(root, file), older, older);
}

// The lines of the issues filed on `file`.
const issuesOf = (app, file) => app.log.split('\n').filter((l) => l.match(new RegExp(`^issue \\([^)]*\\) ${escaped(file)}: `)));

// How many issues the hub lists after its last report.
const listedIssues = (app) => Number(app.log.split('\n').filter((l) => l.startsWith('issues listed: ')).pop()
  .match(/^issues listed: (\d+)/)[1]);

// The program started on `app`'s project and its start-up pass reported; with `quietAfter`, its
// file-watching self-test (which writes into the project ten seconds after the start) over too.
async function startSettled(app, { quietAfter = false } = {}) {
  if (quietAfter) app.selfTest = selfTest(app.project, app.events, () => app.log);
  await app.start();
  await app.loggedMatch(projectReport(app), 120000);
  if (quietAfter) await app.selfTest.done();
  await settled(app);
}

async function links() {
  const app = new App();
  app.port = await freePort();
  linksProject(app);
  const r = app.project + '/';
  const text = (rel) => fs.readFileSync(app.file(rel), 'utf8');
  await withApp(app, async () => {
    await startSettled(app);

    // Nothing written through a link to a source or out of the project, one issue each naming
    // the link and where it leads; a link inside to a plain file is written through.
    assert.strictEqual(text('css/b.scss'), '.b { color: blue; }\n', 'the source behind a.css is kept');
    assert.strictEqual(fs.readlinkSync(app.file('css/a.css')), 'b.scss', 'a.css is still the link');
    assert.strictEqual(fs.readFileSync(path.join(app.home, 'victim.txt'), 'utf8'), 'the user\'s own text');
    assert.strictEqual(fs.readFileSync(path.join(app.home, 'victim-join.txt'), 'utf8'), 'the user\'s joined text');
    assert.strictEqual(text('css/e.scss'), '.e { color: teal; }\n', 'the source behind d.min.css is kept');
    assert.strictEqual(text('css/h.scss'), '.h { color: lime; }\n', 'the source behind m.css.map is kept');
    assert.ok(text('css/m.css').includes('color: aqua'), 'm.css is compiled without its map');
    for (const [rel, leadsTo] of [['css/a.css', 'b.scss'], ['css/c.css', 'victim.txt'], ['css/d.min.css', 'e.scss'],
      ['css/g.css', 'victim-join.txt'], ['css/m.css.map', 'h.scss']]) {
      const found = issuesOf(app, r + rel);
      assert.strictEqual(found.length, 1, `one issue for ${rel}: ${found.join(' | ')}`);
      assert.ok(found[0].includes(`"${r}${rel}" is a link to "`) && found[0].includes(leadsTo), found[0]);
    }
    assert.ok(text('build/f-real.css').includes('color: navy'), 'written through a link inside the project');
    assert.ok(fs.lstatSync(app.file('css/f.css')).isSymbolicLink(), 'f.css is still the link');

    // The link out taken away, the next save writes the output, and its issue goes.
    const listed = listedIssues(app);
    fs.unlinkSync(app.file('css/c.css'));
    fs.writeFileSync(app.file('css/c.scss'), '.c { color: purple; }\n');
    await waitFor(app.events, () => fs.existsSync(app.file('css/c.css')) && text('css/c.css').includes('purple'),
      'c.css written', 30000);
    await settled(app);
    assert.strictEqual(listedIssues(app), listed - 1, 'the issue of c.css is gone');

    // A long name: the output and its minified copy are written, with no issue.
    assert.ok(text(`css/${LONG}.css`).includes('color: maroon'), 'the long-named output');
    assert.ok(text(`css/${LONG}.min.css`).includes('maroon'), 'its minified copy');
    assert.strictEqual(issuesOf(app, `${r}css/${LONG}.css`).length, 0, 'no issue for the long-named output');

    // A save made while the previous save's compile runs is dated after that compile read its
    // source and before it wrote the output. Such a save is made here as editors make it (a new
    // file put in place), dated just before the output of the save before it.
    fs.writeFileSync(app.file('css/saved.scss'), markedSheet('first'));
    await waitFor(app.events, () => fs.existsSync(app.file('css/saved.css')) && text('css/saved.css').includes('"first"'),
      'saved.css holding the first save', 30000);
    await settled(app);
    const written = fs.statSync(app.file('css/saved.css'), { bigint: true }).mtimeNs;
    const spare = path.join(app.home, 'saved.spare');
    fs.writeFileSync(spare, markedSheet('second'));
    const during = Number(written - 1000000n) / 1e9;
    fs.utimesSync(spare, during, during);
    fs.renameSync(spare, app.file('css/saved.scss'));
    await waitFor(app.events, () => text('css/saved.css').includes('"second"'), 'saved.css holding the second save', 30000);
    await settled(app);
    assert.ok(text('css/saved.css').includes('"second"'), 'the second save stays');
  });
}

// The codes reported by the passes that took in the folder `dir`: its own passes, and the passes
// of a folder above it that took its change in together with others.
function reportsOfPassesTaking(app, dir) {
  const lines = app.log.split('\n');
  const codes = [];
  for (let i = 0; i < lines.length; i++) {
    if (lines[i] !== `build pass: takes in ${dir}` && !lines[i].startsWith(`build pass: start ${dir} flag `)) continue;
    const report = lines.slice(i + 1).find((l) => /^build pass: report \d+ for /.test(l));
    if (report) codes.push(report.split(' ')[3]);
  }
  return codes;
}

async function namesAndFullDisk() {
  const app = new App();
  // The project folder's own name holds what the output names drop.
  const named = path.join(app.home, 'site.css.js.bare.v2');
  fs.renameSync(app.project, named);
  app.project = named;
  app.port = await freePort();
  const write = (rel, body) => {
    fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
    fs.writeFileSync(app.file(rel), body);
  };
  write('vantrel.json', JSON.stringify({ projectName: 'Full', type: 'vantrel', serverPort: app.port,
    serverHostname: '127.0.0.1', preprocessorLocations: ['css', 'js'], sass: { useLibSass: true }, sitemap: true }));
  write('templates/index.liquid', 'home');
  write('css/s.scss', '.s { color: black; }\n');
  write('css/t.van.css', '.t { color: gray; }\n');
  write('js/app.coffee', 'square = (x) -> x * x\n');
  write('js/u.bare.coffee', 'helper = -> 1\n');
  const disk = smallProject(app, 24 << 20);
  if (!disk) noSmallDisk('a full disk under compiled and joined files and the site map');
  const r = app.project + '/';
  const parent = path.dirname(app.project);
  const text = (rel) => fs.readFileSync(app.file(rel), 'utf8');
  // A folder made from the project's name with a part dropped would lie beside it.
  const beside = () => fs.readdirSync(parent).filter((n) => n.startsWith('site') && n !== path.basename(app.project));
  await withApp(app, async () => {
    // A full disk would fail the self-test's own marker.
    await startSettled(app, { quietAfter: true });
    // Names: every output inside the project, nothing made beside it.
    assert.ok(text('css/s.css').includes('color: black'), 's.css inside the project');
    assert.ok(text('css/t.css').includes('color: gray'), 't.css joined inside the project');
    assert.ok(text('js/app.js').includes('square = function(x)'), 'app.js inside the project');
    assert.ok(text('js/u.js').includes('helper = function()'), 'u.js inside the project');
    assert.deepStrictEqual(beside(), [], 'nothing made beside the project folder');
    if (!disk) return;

    // A full disk: each output that cannot be written is an issue naming the error, and the
    // earlier file stays whole.
    const compiled = text('css/s.css');
    const joined = text('css/t.css');
    const sitemap = text('models/_sitemap.json');
    // The new texts wait beside the project on the same disk: a rename takes no space. The
    // files they replace stay on the disk under a second name, so that the replacing frees none.
    const spares = { 'css/s.scss': `.s { color: white; }\n/* ${'x'.repeat(8000)} */\n`,
      'css/t.van.css': `.t { color: silver; }\n/* ${'x'.repeat(8000)} */\n`, 'templates/about.liquid': 'about' };
    for (const [rel, body] of Object.entries(spares)) {
      fs.writeFileSync(path.join(parent, path.basename(rel)), body);
      if (fs.existsSync(app.file(rel))) fs.linkSync(app.file(rel), path.join(parent, `${path.basename(rel)}.kept`));
    }
    disk.fill();
    for (const rel of Object.keys(spares)) fs.renameSync(path.join(parent, path.basename(rel)), app.file(rel));
    const outputs = ['css/s.css', 'css/t.css', 'models/_sitemap.json'];
    for (const rel of outputs)
      await waitFor(app.events, () => issuesOf(app, r + rel).length > 0, `the issue of ${rel}`, 30000);
    await settled(app);
    for (const rel of outputs) {
      const found = issuesOf(app, r + rel);
      assert.strictEqual(found.length, 1, found.join(' | '));
      assert.ok(found[0].includes('No space left on device'), found[0]);
    }
    assert.strictEqual(text('css/s.css'), compiled, 'the earlier output stays whole');
    assert.strictEqual(text('css/t.css'), joined, 'the earlier joined file stays whole');
    assert.strictEqual(text('models/_sitemap.json'), sitemap, 'the earlier site map stays whole');
    for (const folder of ['css', 'templates'])
      assert.ok(reportsOfPassesTaking(app, r + folder).includes('500'), `the pass of ${folder} reports the failure`);

    // Space again: the next save is written, and its issue goes.
    const before = listedIssues(app);
    disk.free();
    fs.writeFileSync(app.file('css/s.scss'), '.s { color: white; }\n');
    await waitFor(app.events, () => text('css/s.css') !== compiled, 's.css written once there is space', 30000);
    await settled(app);
    assert.strictEqual(listedIssues(app), before - 1, 'the issue of s.css is gone');
  });
}

(async () => {
  await links();
  await namesAndFullDisk();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

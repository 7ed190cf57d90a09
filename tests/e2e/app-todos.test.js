// The real program on a copy of tests/fixtures/scanners/todos, whose settings add custom to-do
// patterns for ".css" ("FIXME") and ".txt" ("(a+)+$", which backtracks without end on a line of
// "a"s ending in "b"): a saved stylesheet's custom to-do is logged with its pass's report; a
// file whose extension differs in letter case, and a hidden one, give none; a pattern that runs
// out of time still lets its pass report, with no to-do and one log line.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, makeProject, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'scanners', 'todos');

function lines(text) {
  return text.split('\n');
}

async function main() {
  const app = new App();
  await makeProject(app);
  fs.cpSync(FIXTURE, app.project, { recursive: true });
  await app.ownPort();
  const r = app.project + '/';
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    // The hub takes the start-up report in (its to-dos logged) before the checks below count lines.
    await app.loggedLine(`issues listed: 0 after the report for ${app.project}`);

    // A saved stylesheet with FIXME on its second line.
    let from = app.log.length;
    fs.writeFileSync(app.file('css/a.css'), 'a { }\nFIXME: colours\n');
    const todo = `todo (custom) ${r}css/a.css: FIXME - Line 2`;
    const report = `build pass: report 200 for ${r}css`;
    await app.loggedLine(report);
    // The hub logs the to-dos of a report as it takes it in, after the pass's report line.
    await app.loggedLine(todo);
    const after = lines(app.log.slice(from));
    assert.ok(after.indexOf(`build pass: start ${r}css flag ""`) < after.indexOf(todo), 'found by the pass for css');
    assert.strictEqual(after.filter((l) => l.startsWith('todo ')).length, 1, 'one to-do only');
    assert.ok(!app.log.includes('A.CSS:') && !app.log.includes('.b.css:'), 'no to-do of A.CSS or .b.css');

    // A pattern that runs out of time on the saved file: the pass still reports.
    from = app.log.length;
    const reportsBefore = app.countLines(`build pass: report 200 for ${app.project}`);
    const saved = Date.now();
    fs.writeFileSync(app.file('slow.txt'), 'a'.repeat(40) + 'b');
    await app.loggedLine(`build pass: report 200 for ${app.project}`, reportsBefore + 1);
    console.log(`slow pattern: the pass reported ${Date.now() - saved} ms after the save`);
    // The lines of that pass: from its start to its report (passes run one at a time).
    const all = lines(app.log);
    const reportLine = `build pass: report 200 for ${app.project}`;
    let end = -1;
    for (let seen = 0; seen <= reportsBefore; seen++) end = all.indexOf(reportLine, end + 1);
    const begin = all.lastIndexOf(`build pass: start ${app.project} flag ""`, end);
    const pass = all.slice(begin, end);
    assert.ok(begin >= 0, 'the pass started');
    assert.strictEqual(pass.filter((l) => l.startsWith('custom to-do pattern gave up')).length, 1,
      'one log line for the pattern');
    assert.ok(!app.log.slice(from).includes('slow.txt:'), 'no to-do of slow.txt');
    console.log('ok');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

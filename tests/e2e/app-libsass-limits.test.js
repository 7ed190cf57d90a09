// The real program compiling Sass with libsass ("useLibSass") on a copy of tests/fixtures/phases:
// a stylesheet whose compile grows without bound is stopped at its memory limit with one issue
// that says so, the next save compiles, and a compile that never ends holds neither the program
// nor its quit (the helper that runs it ends with the program).
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { requireProgramOrSkip, withApp, fromFixture, projectReport, escaped, read } = require('./app');
const { waitFor } = require('./browser');
const { save } = require('./phases-project');

requireProgramOrSkip();

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'phases');
// A text doubled until no memory limit holds it.
const GROW = '$s: "xxxxxxxx"; @for $i from 1 through 40 { $s: $s + $s; } a { b: str-length($s); }\n';
const LOOP = '$i: 0; @while $i < 1 { $j: $i; }\n';

// The processes whose command line names `file` (the compile of it, while it runs).
function compilesOf(file) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(file)) found.push(Number(pid));
    } catch (e) {
      // gone meanwhile
    }
  }
  return found;
}

async function main() {
  const app = await fromFixture(FIXTURE, (s) => Object.assign(s, { sass: { useLibSass: true } }));
  await withApp(app, async () => {
    // A small memory limit, reached in a moment (the standard one takes libsass some seconds).
    await app.start([], { env: { VANTREL_TOOL_MEMORY_LIMIT_MB: '128' } });
    await app.loggedMatch(projectReport(app), 60000);

    // 1. Past the memory limit: one issue that names the limit.
    const grow = app.file('css/grow.scss');
    const issue = new RegExp(`^issue \\(Sass\\) ${escaped(grow)}: libsass went past its memory limit of 128 MB and was stopped$`, 'gm');
    save(app, 'css/grow.scss', GROW);
    await app.loggedMatch(issue, 60000);

    // 2. The next save compiles.
    save(app, 'css/grow.scss', 'a { b: c; }\n');
    const compiled = () => fs.existsSync(app.file('css/build/grow.css')) && /b: c/.test(read(app, 'css/build/grow.css'));
    await waitFor(app.events, compiled, 'the next save compiled', 30000);
    assert.strictEqual(app.log.match(issue).length, 1, 'one issue');

    // 3. A compile that never ends: SIGTERM ends the program, and the compile with it.
    const loop = app.file('css/loop.scss');
    save(app, 'css/loop.scss', LOOP);
    // Nothing is logged while it runs: the processes are looked for until one shows.
    const deadline = Date.now() + 30000;
    let compiles = compilesOf(loop);
    while (compiles.length === 0) {
      assert.ok(Date.now() < deadline, `timed out waiting for the compile of loop.scss\n${app.log}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
      compiles = compilesOf(loop);
    }
    app.child.kill('SIGTERM');
    let guard;
    const end = await Promise.race([app.exited, new Promise((resolve) => { guard = setTimeout(resolve, 30000); })]);
    clearTimeout(guard);
    assert.ok(end, `the program ended on SIGTERM during the compile\n${app.log}`);
    for (const pid of compiles) assert.ok(!fs.existsSync(`/proc/${pid}`) || /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')),
      `the compile ${pid} ended with the program`);
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

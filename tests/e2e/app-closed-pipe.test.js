// A closed standard output and error never end the program: with its log piped into a reader that
// is gone at once (`vantrel DIR 2>&1 | true`) or after the first bytes (`| head -c 1`), the
// program goes on compiling and serving, its log lines dropped. The checks are the files it
// writes and its answers, since its log can no longer be read.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, freePort, get, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();

async function closedPipe(reader) {
  const app = new App();
  app.port = await freePort();
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
    fs.writeFileSync(app.file(rel), text);
  };
  write('vantrel.json', JSON.stringify({ projectName: 'Pipe', type: 'vantrel', serverPort: app.port,
    serverHostname: '127.0.0.1', preprocessorLocations: ['css'] }));
  write('css/site.scss', 'a { v: 1; }\n');

  // The program's own spawn (App.start reads its log): the shell ends when the program does (it
  // waits for both ends of its pipe); a group of its own, so that the test can end the program
  // with it.
  const shell = spawn('sh', ['-c', `"$0" "$@" 2>&1 | ${reader}`, process.env.VANTREL_BINARY, app.project],
    { env: app.programEnv(), stdio: 'ignore', detached: true });
  let ended = null;
  const exited = new Promise((resolve) => shell.on('exit', (code, signal) => {
    ended = { code, signal };
    resolve(ended);
  }));

  // Polls the project's files (the one thing left to wait on) until `check` holds or the
  // program has ended.
  const until = async (check, what) => {
    for (const stop = Date.now() + 60000; Date.now() < stop;) {
      if (ended) assert.fail(`${reader}: the program ended before ${what}`);
      if (check()) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`${reader}: timed out waiting for ${what}`);
  };
  const css = () => {
    try {
      return fs.readFileSync(app.file('css/site.css'), 'utf8');
    } catch {
      return '';
    }
  };

  try {
    await until(() => css().includes('v: 1'), 'the start-up compile');
    write('css/site.scss', 'a { v: 2; }\n');
    await until(() => css().includes('v: 2'), 'the compile of a save');
    const sheet = await get(app.port, '/css/site.css');
    assert.strictEqual(sheet.status, 200, reader);
    assert.ok(sheet.body.includes('v: 2'), sheet.body.slice(0, 200));
    assert.strictEqual(ended, null, `${reader}: still running`);
  } finally {
    if (!ended) process.kill(-shell.pid, 'SIGTERM');
    await exited;
    fs.rmSync(app.home, { recursive: true, force: true });
  }
}

async function main() {
  await Promise.all([closedPipe('true'), closedPipe('head -c 1 >/dev/null')]);
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

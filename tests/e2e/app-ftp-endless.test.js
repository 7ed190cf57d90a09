// The FTP deploy against servers that keep talking without ever letting a step end, a line every
// 0.5 s (ftp-server.js --endless): a greeting or a reply whose continuation lines never end, and
// a login asked for the password again and again. The silence limit alone never fires; each
// deploy ends with the FTP issue naming the limit it met, and an export asked for while the
// deploy is held runs once it ends. VANTREL_FTP_TIMEOUT_MS=2000 makes the limits 2 s for a reply
// and 8 s for a step, so that the test takes seconds.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startHarness } = require('./app-publish-support');
const { freePort } = require('./app');

const SKIP = 77;
const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
if (!HARNESS || !fs.existsSync(HARNESS)) {
  console.log('SKIP: vantrel-preview was not given (VANTREL_PREVIEW_HARNESS)');
  process.exit(SKIP);
}

// ftp-server.js in an endless mode; resolves with {port, stop}.
function startEndless(mode) {
  const child = spawn(process.execPath, [path.join(__dirname, 'ftp-server.js'), '--endless', mode],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const m = /^(\d+)\n/.exec(out);
      if (m) resolve({ port: Number(m[1]), stop: () => { child.stdin.end(); return exited; } });
    });
    child.on('exit', (code) => reject(new Error(`ftp-server.js --endless ${mode} ended (${code})`)));
  });
}

const exportReport = /^report \{"status":"(200|500)".*"processedPaths":\["Export"\]\}$/m;

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-ftp-endless-'));
  const root = path.join(work, 'site');
  fs.mkdirSync(root);
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify({ projectName: 'Site', type: 'vantrel',
    serverPort: await freePort(), serverHostname: '127.0.0.1' }));
  fs.writeFileSync(path.join(root, 'index.html'), '<!DOCTYPE html><html><body><h1>Site</h1></body></html>');
  const servers = [];
  const h = startHarness(work, root, { VANTREL_FTP_TIMEOUT_MS: '2000' });
  try {
    await h.started();
    // The deploy reads the export: one is made first.
    let from = h.out.length;
    h.send('export');
    let done = await h.until(() => h.out.slice(from).match(exportReport), 'the first export', 120000);
    assert.strictEqual(done[1], '200', done[0]);

    const cases = [
      ['greeting', (port) => `Please check your settings: Connecting to 127.0.0.1:${port} failed: ` +
        "the server's reply did not end within 2 s"],
      ['continuation', () => "Please check your settings: Login failed: the server's reply did not end within 2 s"],
      ['again', () => 'Please check your settings: Login failed: no end within 8 s'],
    ];
    for (const [mode, expected] of cases) {
      console.log(`- ${mode}`);
      const server = await startEndless(mode);
      servers.push(server);
      fs.writeFileSync(path.join(root, '.ftpsettings'), JSON.stringify({ host: '127.0.0.1', port: server.port,
        username: 'u', password: 'pw-5e1c', path: '/site' }));
      from = h.out.length;
      h.send('tool FTP');
      h.send('export');  // waits on the project's queue behind the deploy
      const failed = await h.until(() => h.reports(from).find((r) => r.status === '500' &&
        JSON.stringify(r.processedPaths) === '["FTP"]'), `the ${mode} deploy's issue`, 60000);
      const issue = failed.compileErrors[0];
      assert.deepStrictEqual([issue.type, issue.filePath, issue.exception.trimEnd()], ['warning', 'FTP', expected(server.port)]);
      done = await h.until(() => h.out.slice(from).match(exportReport), `the export after the ${mode} deploy`, 60000);
      assert.strictEqual(done[1], '200', done[0]);
      await server.stop();
    }
  } catch (e) {
    console.log(h.out.slice(-20000));
    console.log(h.err.slice(-20000));
    throw e;
  } finally {
    await h.stop();
    for (const server of servers) await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.log(error && error.stack ? error.stack : error);
  process.exit(1);
});

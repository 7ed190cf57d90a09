// The program started without a folder (the new-project screen) fetches the GitHub boilerplate list
// from a server of the test's own that answers with 50 MB: the answer is refused once it passes its
// cap, with the request's usual failure line, and the program stops reading it; a quit then ends
// the run as usual.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { EventEmitter } = require('events');
const { waitFor } = require('./browser');
const { plainLogReader } = require('./log-lines');
const { requireProgramOrSkip } = require('./app');

requireProgramOrSkip();
const BINARY = process.env.VANTREL_BINARY;
const HUGE = 50 * 1024 * 1024;
const GITHUB_CAP = 4 * 1024 * 1024;

// Answers the repository list with a JSON array of HUGE bytes, written as the client takes it;
// `sent` counts the bytes the client took before it hung up.
function startServer(events) {
  const server = http.createServer((req, res) => {
    if (!req.url.startsWith('/gh/orgs/TeamVantrelBoilerplates/repos')) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': String(HUGE) });
    const entry = Buffer.from(`{"name":"x","full_name":"TeamVantrelBoilerplates/x","description":"${'d'.repeat(900)}"},`);
    let left = HUGE - 1;
    res.write('[');
    const more = () => {
      // Entries, then spaces up to the length announced (the text need not parse: it is refused first).
      while (left > 1) {
        const piece = left > entry.length + 1 ? entry : Buffer.alloc(left - 1, ' ');
        left -= piece.length;
        server.sent += piece.length;
        if (!res.write(piece)) return res.once('drain', more);
      }
      res.end(']');
    };
    res.on('close', () => {
      server.closed = true;
      events.emit('change');
    });
    more();
  });
  server.sent = 0;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  const events = new EventEmitter();
  const server = await startServer(events);
  const base = `http://127.0.0.1:${server.address().port}`;
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-caps-'));
  for (const d of ['c/Vantrel', 'd', 'r']) fs.mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(home, 'c/Vantrel/defaults.json'),
    JSON.stringify({ versionNumber: `Version ${process.env.VANTREL_VERSION}` }));
  const child = spawn(BINARY, [], {
    env: Object.assign({}, process.env, {
      HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
      XDG_RUNTIME_DIR: path.join(home, 'r'), QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
      VANTREL_API_BASE_URL: `${base}/v2`, VANTREL_GITHUB_API_URL: `${base}/gh`,
      VANTREL_GITHUB_WEB_URL: base, VANTREL_GITHUB_RAW_URL: `${base}/raw`,
    }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const plain = plainLogReader();
  let log = '';
  child.stderr.on('data', (c) => { log += plain(c); events.emit('change'); });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    const line = `service request to ${base}/gh/orgs/TeamVantrelBoilerplates/repos failed: ` +
      `the answer is larger than ${GITHUB_CAP} bytes`;
    await waitFor(events, () => log.includes(line), 'the refused list', 60000);
    // The program hung up: the rest of the answer was never read.
    await waitFor(events, () => server.closed, 'the answer given up', 20000);
    assert.ok(server.sent < HUGE / 2, `${server.sent} bytes taken`);
    child.kill('SIGTERM');
    const end = await exited;
    assert.strictEqual(end.signal, null, log);
  } catch (e) {
    console.log(`the server's answer: ${server.sent} bytes taken${server.closed ? ', connection closed' : ''}`);
    console.log(log);
    throw e;
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    server.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.log(error && error.stack ? error.stack : error);
  process.exit(1);
});

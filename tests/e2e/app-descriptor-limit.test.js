// The real program under a limit of 300 open descriptors with 320 idle connections open: the
// server pauses accepting (one log line) instead of spinning on the failure, and serves again
// once the connections close. The CPU the program takes meanwhile is measured from /proc and
// shown; the test judges the log, not the time.
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const { App, makeProject, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();

const LIMIT = 300;
const IDLE = 320;
const PAUSED = 'http: accepting paused: Too many open files';

function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]);  // utime and stime
  return ticks / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    socket.on('error', reject);
  });
}

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    }).on('error', reject);
  });
}

async function main() {
  const app = new App();
  await makeProject(app);
  const sockets = [];
  try {
    await app.start([], { wrap: ['prlimit', `--nofile=${LIMIT}:${LIMIT}`, '--'] });
    const pid = app.child.pid;
    const port = app.port;
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    // The hub takes the start-up report in (re-reading the settings the pass checked) before the
    // program is left without descriptors: that work frees descriptors of its own.
    await app.loggedLine(`issues listed: 0 after the report for ${app.project}`);

    // A sanitized build checks a virtual call the first time it meets it, through a pipe it
    // opens then, which fails while the program is out of descriptors: the paths taken later
    // are taken once first (a page served, a client leaving while idle, one leaving mid-request).
    assert.strictEqual((await get(`http://127.0.0.1:${port}/index.html`)).status, 200);
    const idle = await connect(port);
    idle.end();
    const partial = await connect(port);
    partial.write('GET /index.html HTTP/1.1\r\n');
    partial.destroy();

    for (let i = 0; i < IDLE; i++) sockets.push(await connect(port));
    await app.logged(PAUSED);

    // A while out of descriptors (a measuring window, not a wait for anything).
    const from = app.log.length;
    const cpuBefore = cpuSeconds(pid);
    const started = Date.now();
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const perSecond = (cpuSeconds(pid) - cpuBefore) / ((Date.now() - started) / 1000);
    console.log(`CPU while ${IDLE} idle connections exceed the limit of ${LIMIT}: ` +
      `${perSecond.toFixed(3)} CPU-seconds per second`);
    const during = app.log.slice(from);
    assert.ok(during.split('\n').length < 20, `logged while paused (${during.length} bytes):\n${during.slice(0, 2000)}`);
    assert.ok(!during.includes(PAUSED), 'the pause goes on with no further line');

    // The idle clients leave: their descriptors come back and the server answers again.
    for (const socket of sockets) socket.destroy();
    const page = await get(`http://127.0.0.1:${port}/index.html`);
    assert.strictEqual(page.status, 200);
    assert.ok(page.body.includes('<h1>one</h1>'), page.body);
    // An episode ends when a descriptor frees elsewhere in the program and one connection gets
    // through; a few lines at most, not one for each failed accept.
    assert.ok(app.count(PAUSED) >= 1 && app.count(PAUSED) <= 3, `${app.count(PAUSED)} pause lines`);
    assert.strictEqual(app.count('accepting a connection failed'), 0);

    app.child.kill('SIGTERM');
    assert.deepStrictEqual(await app.exited, { code: 143, signal: null });  // 128 + SIGTERM, after a normal quit
    console.log('ok');
  } catch (e) {
    console.error(app.log.slice(-3000));
    throw e;
  } finally {
    for (const socket of sockets) socket.destroy();
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

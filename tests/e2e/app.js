// Starts the real `vantrel` program on a project folder for a browser test, with its own HOME
// and XDG_* folders (its single-instance socket and defaults meet no other run) and a preview
// port of its own, offscreen.
// Waits are for events (a line on standard error, a file appearing), each with a time-out.
'use strict';
const assert = require('assert');
const { spawn, spawnSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { waitFor } = require('./browser');
const { plainLogReader } = require('./log-lines');
const { freePort } = require('./free-port');

const BINARY = process.env.VANTREL_BINARY;
const SKIP = 77;

function requireProgramOrSkip() {
  if (!BINARY || !fs.existsSync(BINARY)) {
    console.log('SKIP: the vantrel program was not given (VANTREL_BINARY)');
    process.exit(SKIP);
  }
}

// Names a port of its own (`freePort`) as "serverPort" in the "vantrel.json" of the project
// folder `root`, the other settings kept; resolves with the port.
async function nameFreePort(root) {
  const port = await freePort();
  const file = path.join(root, 'vantrel.json');
  const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.writeFileSync(file, JSON.stringify(Object.assign(settings, { serverPort: port })));
  return port;
}

// Fixture F in `app`'s project folder: a full project on 127.0.0.1 and a port of its own
// (`app.port`), with a page, its stylesheet and some folders.
async function makeProject(app) {
  const root = app.project;
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  };
  app.port = await freePort();
  write('vantrel.json', JSON.stringify({ projectName: 'Live', type: 'vantrel', serverPort: app.port,
    serverHostname: '127.0.0.1', ignoreDir: ['ignore'] }));
  write('index.html', page('one'));
  write('css/site.css', 'h1 { color: rgb(255, 0, 0); }');
  for (const dir of ['.compass', 'css/.sass-cache', '.github', 'ignore-old', 'templates', 'converted-html', 'marker']) {
    fs.mkdirSync(path.join(root, dir), { recursive: true });
  }
}

function page(heading) {
  return '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    '<link rel="stylesheet" href="css/site.css"></head>' +
    `<body><h1>${heading}</h1></body></html>`;
}

class App {
  constructor() {
    this.home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-e2e-'));
    this.project = path.join(this.home, 'project F');
    fs.mkdirSync(this.project);
    this.port = null;  // the port the project names, once makeProject, fromFixture or ownPort chose it
    this.log = '';
    this.events = new EventEmitter();
  }

  // `wrap`: a command that runs the program, given as the argument vector before the program's
  // own (for example a fresh user namespace with its own limits, ending in `exec "$@"`).
  // `env`: variables set for the program on top of the test's own.
  // `stdout`: keep the program's standard output in `this.out` (else it is dropped).
  start(extraArgs = [], { wrap = [], env: extraEnv = {}, stdout = false } = {}) {
    const env = this.programEnv(extraEnv);
    const argv = [...wrap, BINARY, ...extraArgs, this.project];
    this.child = spawn(argv[0], argv.slice(1), { env, stdio: ['ignore', stdout ? 'pipe' : 'ignore', 'pipe'] });
    this.out = '';
    if (stdout) {
      this.child.stdout.on('data', (chunk) => {
        this.out += chunk.toString();
        this.events.emit('change');
      });
    }
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    // `log` holds the plain lines (see log-lines.js), `raw` the entries as written.
    const plain = plainLogReader();
    this.raw = '';
    this.child.stderr.on('data', (chunk) => {
      this.raw += chunk.toString();
      this.log += plain(chunk);
      this.events.emit('change');
    });
    // Serving, and watching: a change made before the watches are in place would go unseen
    // (the start-up pass may report before the stream has walked the folders).
    return waitFor(this.events, () => this.log.includes('preview at ') && this.log.includes('File watching set up: '),
      'the preview server and the watches', 60000);
  }

  // Makes the program's HOME and XDG folders (its defaults naming this version) and returns its
  // environment: the test's own, those folders, offscreen, debug entries on, then `extraEnv`.
  programEnv(extraEnv = {}) {
    const h = this.home;
    for (const d of ['c/Vantrel', 'd', 'r']) fs.mkdirSync(path.join(h, d), { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(h, 'c/Vantrel/defaults.json'),
      JSON.stringify({ versionNumber: `Version ${process.env.VANTREL_VERSION}` }));
    return Object.assign({}, process.env, {
      HOME: h, XDG_CONFIG_HOME: path.join(h, 'c'), XDG_DATA_HOME: path.join(h, 'd'),
      XDG_RUNTIME_DIR: path.join(h, 'r'), QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
      // The per-pass lines that tests wait on are debug entries.
      VANTREL_DEBUG: '1',
    }, extraEnv);
  }

  // Resolves when the log holds `text` `count` times.
  logged(text, count = 1, ms = 20000) {
    const times = () => this.log.split(text).length - 1;
    return waitFor(this.events, () => times() >= count, `${count} x "${text}"`, ms);
  }
  count(text) {
    return this.log.split(text).length - 1;
  }
  // Whole lines equal to `line` (a folder's report is not counted for its parent's).
  countLines(line) {
    return this.log.split('\n').slice(0, -1).filter((l) => l === line).length;
  }
  // Resolves with the match of `pattern` (a RegExp, use the m flag for whole lines) in the log.
  loggedMatch(pattern, ms = 20000) {
    return waitFor(this.events, () => this.log.match(pattern), `a line matching ${pattern}`, ms);
  }
  loggedLine(line, count = 1, ms = 20000) {
    return waitFor(this.events, () => this.countLines(line) >= count, `${count} x line "${line}"`, ms);
  }

  file(rel) {
    return path.join(this.project, rel);
  }

  // Gives the project a port of its own (`this.port`, see `nameFreePort`) and resolves with it.
  async ownPort() {
    this.port = await nameFreePort(this.project);
    return this.port;
  }

  async stop() {
    if (this.child && this.child.exitCode === null) {
      this.child.kill('SIGTERM');
      const guard = setTimeout(() => this.child.kill('SIGKILL'), 15000);
      await this.exited;
      clearTimeout(guard);
    }
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}

// A fresh `App` whose project folder holds a copy of `fixture` on a port of its own, its
// settings changed by `settings`, then `prepare(app)`; the program is not started.
async function fromFixture(fixture, settings = (s) => s, prepare = () => {}) {
  const app = new App();
  fs.cpSync(fixture, app.project, { recursive: true });
  await app.ownPort();
  const file = app.file('vantrel.json');
  fs.writeFileSync(file, JSON.stringify(settings(JSON.parse(fs.readFileSync(file, 'utf8')))));
  prepare(app);
  return app;
}

// A new program's folders holding a copy of `app`'s project, dates kept to the nanosecond. The
// copy names `app`'s port: start it once `app` has stopped.
function copyOf(app) {
  const again = new App();
  again.port = app.port;
  fs.rmSync(again.project, { recursive: true, force: true });
  const copy = spawnSync('cp', ['-a', app.project, again.project]);
  assert.strictEqual(copy.status, 0, String(copy.stderr));
  return again;
}

const read = (app, rel) => fs.readFileSync(app.file(rel), 'utf8');
const exists = (app, rel) => fs.existsSync(app.file(rel));
const mtime = (app, rel) => fs.statSync(app.file(rel)).mtimeMs;
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// The port of "preview at http://HOST:PORT/".
const portOf = (app) => Number(app.log.match(/preview at http:\/\/[^:/]+:(\d+)/)[1]);
// The line of a report of a pass over the whole project.
const projectReport = (app) => new RegExp(`^build pass: report \\d+ for ${escaped(app.project)}$`, 'm');

// Runs `body(app)`; the program's log is printed when it throws, and the program is stopped.
async function withApp(app, body) {
  try {
    await body(app);
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    if (app.selfTest) app.selfTest.close();
    await app.stop();
  }
}

// Resolves once no pass has started or ended for a second, and none is running.
async function settled(app) {
  const idle = () => app.count('build pass: start ') === app.count('build pass: report ') ? app.count('build pass: ') : -1;
  for (;;) {
    const before = idle();
    await new Promise((resolve) => setTimeout(resolve, 1000));
    if (before >= 0 && idle() === before) return;
  }
}

// Runs `check`, a step that starts nothing of its own, outside every build pass of `app` (whose
// `count` reads its log): a pass, such as one set off by a settings file just written, reports
// too, and its reports would fall into the step's window. When a pass was running or started
// meanwhile, the step is run again once the passes are over (five tries at most). Resolves with
// the last try's result.
async function outsidePasses(app, check) {
  for (let attempt = 1; ; attempt++) {
    const passes = app.count('build pass: start ');
    const busy = passes !== app.count('build pass: report ');
    const result = await check();
    if ((!busy && app.count('build pass: start ') === passes) || attempt === 5) return result;
    await settled(app);
  }
}

// Resolves once the pass that took in a change of the folder `dir` has reported: the folder's own
// pass ("build pass: start DIR flag ..."), or a pass that took it in together with other folders
// ("build pass: takes in DIR"). Only lines after the log offset `from` count. Passes run one at a
// time, so the first report line after that one is the pass's own.
function passTookIn(app, dir, from = 0, ms = 20000) {
  const taken = new RegExp(`^build pass: (?:start ${escaped(dir)} flag ".*"|takes in ${escaped(dir)})$`, 'm');
  return waitFor(app.events, () => {
    const rest = app.log.slice(from);
    const at = rest.search(taken);
    return at >= 0 && /^build pass: report \d+ for /m.test(rest.slice(at));
  }, `a pass that took in ${dir}`, ms);
}

// Resolves with `{ status, body }` (the body as text) of a GET of `target` from the server on
// 127.0.0.1:`port`; rejects when the request fails.
function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${port}${target}`, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
    }).on('error', reject);
  });
}

function requireSocketOrSkip() {
  if (!fs.existsSync(path.join(__dirname, 'node_modules', 'ws'))) {
    console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
    process.exit(SKIP);
  }
  return require('ws');
}

// A `ws` client of the program's live refresh socket on `port`; `messages` holds the text
// messages, and `heard` waits up to `ms` for them. `opened()` rejects with the socket's error.
function socketClient(port, ms = 20000) {
  const WebSocket = requireSocketOrSkip();
  const ws = new WebSocket(`ws://127.0.0.1:${port}/vantrel_ws`);
  const events = new EventEmitter();
  const c = { ws, events, messages: [] };
  ws.on('message', (data, binary) => {
    if (!binary) c.messages.push(data.toString());
    events.emit('change');
  });
  ws.on('open', () => events.emit('change'));
  ws.on('error', (e) => { c.error = e; events.emit('change'); });
  c.opened = () => waitFor(events, () => {
    if (c.error) throw c.error;
    return ws.readyState === WebSocket.OPEN;
  }, 'the socket');
  c.heard = (text, n = 1) => waitFor(events, () => c.messages.filter((m) => m === text).length >= n, `${n} x "${text}"`,
    ms);
  c.close = () => ws.close();
  return c;
}

// Runs `body(app, ws)` once a pass over the whole project has reported, with a socket client of
// the port that the program serves (waiting up to 30 s for each message); as `withApp` otherwise.
function withSocket(app, body) {
  return withApp(app, async () => {
    await app.loggedMatch(projectReport(app), 60000);
    const ws = socketClient(portOf(app), 30000);
    try {
      await ws.opened();
      await body(app, ws);
    } finally {
      ws.ws.terminate();
    }
  });
}

module.exports = {
  App, freePort, nameFreePort, makeProject, page, requireProgramOrSkip, fromFixture, copyOf, read, exists, mtime, escaped, portOf,
  projectReport, withApp, withSocket, settled, outsidePasses, passTookIn, requireSocketOrSkip, socketClient, get,
};

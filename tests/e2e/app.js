// Starts the real `vantrel` program on a project folder for a browser test, with its own HOME
// and XDG_* folders (its single-instance socket and defaults meet no other run), offscreen.
// Waits are for events (a line on standard error, a file appearing), each with a time-out.
'use strict';
const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { waitFor } = require('./browser');

const BINARY = process.env.VANTREL_BINARY;
const SKIP = 77;

function requireProgramOrSkip() {
  if (!BINARY || !fs.existsSync(BINARY)) {
    console.log('SKIP: the vantrel program was not given (VANTREL_BINARY)');
    process.exit(SKIP);
  }
}

// Fixture F: a full project on 127.0.0.1:7781 with a page, its stylesheet and some folders.
function makeProject(root) {
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  };
  write('vantrel.json', JSON.stringify({ projectName: 'Live', type: 'vantrel', serverPort: 7781,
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
    this.log = '';
    this.events = new EventEmitter();
  }

  // `wrap`: a command that runs the program, given as the argument vector before the program's
  // own (for example a fresh user namespace with its own limits, ending in `exec "$@"`).
  // `env`: variables set for the program on top of the test's own.
  // `stdout`: keep the program's standard output in `this.out` (else it is dropped).
  start(extraArgs = [], { wrap = [], env: extraEnv = {}, stdout = false } = {}) {
    const h = this.home;
    for (const d of ['c/Vantrel', 'd', 'r']) fs.mkdirSync(path.join(h, d), { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(h, 'c/Vantrel/defaults.json'),
      JSON.stringify({ versionNumber: `Version ${process.env.VANTREL_VERSION}` }));
    const env = Object.assign({}, process.env, {
      HOME: h, XDG_CONFIG_HOME: path.join(h, 'c'), XDG_DATA_HOME: path.join(h, 'd'),
      XDG_RUNTIME_DIR: path.join(h, 'r'), QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
    }, extraEnv);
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
    this.child.stderr.on('data', (chunk) => {
      this.log += chunk.toString();
      this.events.emit('change');
    });
    // Serving, and watching: a change made before the watches are in place would go unseen
    // (the start-up pass may report before the stream has walked the folders).
    return waitFor(this.events, () => this.log.includes('preview at ') && this.log.includes('File watching set up: '),
      'the preview server and the watches', 60000);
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

module.exports = { App, makeProject, page, requireProgramOrSkip };

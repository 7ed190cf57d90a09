// What the export tests share: `vantrel-preview` on a project (its "export" command is the menu
// action) with its own HOME, XDG folders and temporary folder, and the reports of its exports.
'use strict';
const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const path = require('path');
const { waitFor } = require('./browser');

const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;

// Exits as skipped when `vantrel-preview` was not given.
function requireHarnessOrSkip() {
  if (!HARNESS || !fs.existsSync(HARNESS)) {
    console.log('SKIP: vantrel-preview was not given (VANTREL_PREVIEW_HARNESS)');
    process.exit(77);
  }
}

// Every entry below `folder` ("/"-separated), sorted.
function listing(folder) {
  return fs.readdirSync(folder, { recursive: true }).map(String).sort();
}

// The first compile error's text of an export's report ('' when there is none).
function issueOf(report) {
  return report.compileErrors && report.compileErrors[0] ? report.compileErrors[0].exception : '';
}

// `vantrel-preview` on the project folder `root`, with `home` as HOME (its XDG folders below it)
// and `tmp` (made here) as its temporary folder. The handle `h` keeps standard output in `h.out`
// and standard error in `h.err`; `h.until(test, what)` waits for `test()`; `h.code` is the exit
// code once it has ended (`h.exited` resolves then).
function startHarness(root, home, tmp) {
  const env = Object.assign({}, process.env, {
    HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
    XDG_RUNTIME_DIR: home, TMPDIR: tmp, QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
  });
  fs.mkdirSync(tmp, { recursive: true });
  const child = spawn(HARNESS, ['--root', root], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const h = { child, out: '', err: '', events: new EventEmitter(), tmp };
  child.stdout.on('data', (c) => { h.out += c.toString(); h.events.emit('change'); });
  child.stderr.on('data', (c) => { h.err += c.toString(); h.events.emit('change'); });
  h.exited = new Promise((resolve) => child.on('exit', (code, signal) => { h.code = code; h.events.emit('change'); resolve({ code, signal }); }));
  h.send = (line) => child.stdin.write(`${line}\n`);
  h.until = (test, what, ms = 120000) => waitFor(h.events, test, what, ms);
  // The export's own reports after `from` (an offset in `out`).
  h.exportReports = (from) => h.out.slice(from, h.out.lastIndexOf('\n') + 1).split('\n').filter((l) => l.startsWith('report {'))
    .map((l) => JSON.parse(l.slice(7))).filter((r) => JSON.stringify(r.processedPaths) === '["Export"]');
  // Sends "export"; `done()` resolves with the export's last report ("200" or "500").
  h.exportStart = () => {
    const from = h.out.length;
    h.send('export');
    return { from, done: () => h.until(() => h.exportReports(from).find((r) => r.status === '200' || r.status === '500'), 'the export') };
  };
  return h;
}

module.exports = { requireHarnessOrSkip, listing, issueOf, startHarness };

// What the running-program benchmarks of this folder share: timing lines and socket messages,
// statistics, a recorder of stylesheet swaps in the page, and the waits for the start-up pass and
// the watching self-test.
'use strict';
const path = require('path');
const { performance } = require('perf_hooks');
const { EventEmitter } = require('events');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { waitFor } = require(path.join(e2e, 'browser'));
const { plainLine } = require(path.join(e2e, 'log-lines'));
const WebSocket = require(path.join(e2e, 'node_modules', 'ws'));

const epochMs = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function stats(values) {
  const v = values.filter((x) => Number.isFinite(x));
  if (!v.length) return { n: 0, median: NaN, p95: NaN };
  const sorted = [...v].sort((x, y) => x - y);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { n: v.length, median: at(0.5), p95: at(0.95) };
}
const fmt = (s) => `${s.median.toFixed(1)} / ${s.p95.toFixed(1)}`;

// Every line of the program's standard error with the time it arrived.
function timeLines(app) {
  const lines = [];
  let partial = '';
  app.child.stderr.on('data', (chunk) => {
    const now = epochMs();
    const parts = (partial + chunk.toString()).split('\n');
    partial = parts.pop();
    for (const text of parts) lines.push({ text: plainLine(text), at: now });
  });
  return lines;
}

// `nextMs`: how long `next` waits for its message.
function socketClient(port, nextMs = 120000) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/vantrel_ws`);
  const events = new EventEmitter();
  const c = { ws, events, messages: [] };
  ws.on('message', (data, binary) => {
    if (!binary) c.messages.push({ text: data.toString(), at: epochMs() });
    events.emit('change');
  });
  ws.on('open', () => events.emit('change'));
  c.opened = () => waitFor(events, () => ws.readyState === WebSocket.OPEN, 'the socket', 10000);
  c.next = (from, test, what) => waitFor(events, () => c.messages.slice(from).find((m) => test(m.text)), what, nextMs);
  return c;
}

// Every document records when a stylesheet load changed a heading's colour.
function recorder() {
  const colours = () => ['h1', 'h2'].map((t) => {
    const e = document.querySelector(t);
    return e ? getComputedStyle(e).color : '';
  });
  window.__colours = ['', ''];
  window.__styledAt = [0, 0];
  window.addEventListener('load', () => { window.__colours = colours(); });
  document.addEventListener('load', (e) => {
    if (!e.target || e.target.tagName !== 'LINK') return;
    const now = performance.timeOrigin + performance.now();
    colours().forEach((c, i) => {
      if (c !== window.__colours[i]) {
        window.__colours[i] = c;
        window.__styledAt[i] = now;
      }
    });
  }, true);
}

function startupMs(lines, root) {
  const start = lines.find((l) => l.text === `build pass: start ${root} flag ""`);
  const end = lines.find((l) => new RegExp(`^build pass: report \\d+ for ${escape(root)}$`).test(l.text));
  return start && end ? end.at - start.at : NaN;
}

// Out of the way first: the watching self-test writes a marker into R about 10 s after opening,
// and says so once its event has come (the marker starts no pass of its own).
function selfTestOver(app) {
  return waitFor(app.events, () => app.log.includes('file watcher: the watching marker arrived'),
    'the watching self-test', 60000);
}

module.exports = { epochMs, sleep, escape, stats, fmt, timeLines, socketClient, recorder, startupMs, selfTestOver };

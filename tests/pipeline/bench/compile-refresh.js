// Save-to-message latency of compiled stylesheets and the start-up pass's time, against the real
// program on tests/fixtures/compile ("reload" 0) alone and with 5,000 generated files plus 50
// Sass sources. The compiled output goes to "public/css", outside the preprocessor locations,
// so that each compile is refreshed by its own path. Run through compile-refresh.sh, which
// builds the program. Prints a table; asserts nothing.
//
// Environment: BENCH_SAVES (50), BENCH_GAP_MS (500), BENCH_PROJECTS ("fixture,generated").
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { performance } = require('perf_hooks');
const { EventEmitter } = require('events');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { App } = require(path.join(e2e, 'app'));
const { waitFor } = require(path.join(e2e, 'browser'));
const WebSocket = require(path.join(e2e, 'node_modules', 'ws'));

const FIXTURE = path.join(__dirname, '..', '..', 'fixtures', 'compile');
const SAVES = Number(process.env.BENCH_SAVES || 50);
const GAP_MS = Number(process.env.BENCH_GAP_MS || 500);
const PROJECTS = (process.env.BENCH_PROJECTS || 'fixture,generated').split(',');

const epochMs = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function stats(values) {
  if (!values.length) return { n: 0, median: NaN, p95: NaN };
  const sorted = [...values].sort((x, y) => x - y);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { n: values.length, median: at(0.5), p95: at(0.95) };
}

function prepare(root, generated) {
  fs.cpSync(FIXTURE, root, { recursive: true });
  for (const coffee of ['app.coffee', 'util.bare.coffee', '_shared.coffee']) fs.rmSync(path.join(root, 'scripts', coffee));
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'));
  Object.assign(settings, { reload: 0, preprocessorStyleOutput: 'public/css' });
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify(settings));
  fs.mkdirSync(path.join(root, 'css'), { recursive: true });
  fs.writeFileSync(path.join(root, 'css', 'plain.css'), 'h1 { color: red; }\n');
  if (!generated) return;
  const kinds = ['html', 'css', 'js', 'txt', 'svg'];
  let files = 0;
  for (let a = 0; a < 10; a++) {
    for (let b = 0; b < 24; b++) {
      const dir = path.join(root, `section-${a}`, `part-${String(b).padStart(2, '0')}`);
      fs.mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 21 && files < 5000; f++, files++)
        fs.writeFileSync(path.join(dir, `file-${f}.${kinds[f % kinds.length]}`), `/* ${a} ${b} ${f} */\n`);
    }
  }
  for (let i = 0; i < 50; i++)
    fs.writeFileSync(path.join(root, 'styles', `extra-${i}.scss`), `@import "palette";\n.e${i} { color: $brand; }\n`);
}

function timeLines(app) {
  const lines = [];
  let partial = '';
  app.child.stderr.on('data', (chunk) => {
    const now = epochMs();
    const parts = (partial + chunk.toString()).split('\n');
    partial = parts.pop();
    for (const text of parts) lines.push({ text, at: now });
  });
  return lines;
}

function socketClient() {
  const ws = new WebSocket('ws://127.0.0.1:7781/vantrel_ws');
  const events = new EventEmitter();
  const c = { ws, events, messages: [] };
  ws.on('message', (data, binary) => {
    if (!binary) c.messages.push({ text: data.toString(), at: epochMs() });
    events.emit('change');
  });
  ws.on('open', () => events.emit('change'));
  c.opened = () => waitFor(events, () => ws.readyState === WebSocket.OPEN, 'the socket', 10000);
  c.next = (from, test, what) => waitFor(events, () => c.messages.slice(from).find((m) => test(m.text)), what, 30000);
  return c;
}

// The start-up pass: from its start line to its report line.
function startupMs(lines, root) {
  const start = lines.find((l) => l.text === `build pass: start ${root} flag ""`);
  const end = lines.find((l) => l.text === `build pass: report 200 for ${root}` || l.text === `build pass: report 500 for ${root}`);
  return start && end ? end.at - start.at : NaN;
}

async function measure(name, generated) {
  const rows = [];
  const app = new App();
  prepare(app.project, generated);
  let lines;
  try {
    const started = app.start();
    lines = timeLines(app);
    await started;
    await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${app.project.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'), 120000);
    rows.push([name, 'start-up pass, all stale (ms)', startupMs(lines, app.project)]);
    await sleep(2000);

    const client = socketClient();
    await client.opened();
    const runSaves = async (file, text, expect) => {
      const times = [];
      const passesBefore = app.count('build pass: start ');
      const messagesBefore = client.messages.length;
      for (let i = 0; i < SAVES; i++) {
        const from = client.messages.length;
        const saved = epochMs();
        fs.writeFileSync(app.file(file), text(i));
        const message = await client.next(from, (m) => m === expect, `"${expect}"`);
        times.push(message.at - saved);
        await sleep(GAP_MS);
      }
      await sleep(1500);
      return { times, passes: (app.count('build pass: start ') - passesBefore) / SAVES,
        messages: (client.messages.length - messagesBefore) / SAVES };
    };
    const partial = await runSaves('styles/_palette.scss', (i) => `$brand: #${(0x100000 + i).toString(16)};\n`,
      'public/css/main.css');
    const s1 = stats(partial.times);
    rows.push([name, '.scss partial save (libsass) -> message, median / p95 (ms)', `${s1.median.toFixed(1)} / ${s1.p95.toFixed(1)}`]);
    rows.push([name, 'passes / messages per partial save', `${partial.passes.toFixed(2)} / ${partial.messages.toFixed(2)}`]);
    const css = await runSaves('css/plain.css', (i) => `h1 { color: #${(0x200000 + i).toString(16)}; }\n`, 'css/plain.css');
    const s2 = stats(css.times);
    rows.push([name, '.css save outside locations -> message, median / p95 (ms)', `${s2.median.toFixed(1)} / ${s2.p95.toFixed(1)}`]);
    rows.push([name, 'passes / messages per .css save', `${css.passes.toFixed(2)} / ${css.messages.toFixed(2)}`]);
    client.ws.close();

    // Restart on the same project: every output up to date.
    const copy = new App();
    fs.rmSync(copy.project, { recursive: true, force: true });
    require('child_process').spawnSync('cp', ['-a', app.project, copy.project]);
    await app.stop();
    try {
      const again = copy.start();
      const copyLines = timeLines(copy);
      await again;
      await copy.loggedMatch(new RegExp(`^build pass: report \\d+ for ${copy.project.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'), 120000);
      rows.push([name, 'start-up pass, all up to date (ms)', startupMs(copyLines, copy.project)]);
    } finally {
      await copy.stop();
    }
  } finally {
    await app.stop();
  }
  return rows;
}

async function main() {
  const rows = [];
  for (const name of PROJECTS) rows.push(...await measure(name, name === 'generated'));
  console.log(`cores: ${os.cpus().length}, saves: ${SAVES}, gap: ${GAP_MS} ms`);
  for (const [project, what, value] of rows) console.log(`${project.padEnd(10)} ${what.padEnd(64)} ${value}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Save-to-refresh latency, idle cost of the event stream, and the watcher's set-up figures,
// measured against the real program on two projects: the small fixture project and a generated
// one of 5,000 files in 250 folders, both with "reload" 0. Run through tests/pipeline/bench/watch-refresh.sh,
// which builds the program and sets VANTREL_BINARY. Prints a table; asserts nothing.
//
// Environment: BENCH_SAVES (50), BENCH_GAP_MS (500), BENCH_IDLE_S (60), BENCH_PROJECTS
// ("fixture,generated").
'use strict';
const fs = require('fs');
const { EventEmitter } = require('events');
const path = require('path');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { App, makeProject, page } = require(path.join(e2e, 'app'));
const { launchChromium, waitFor } = require(path.join(e2e, 'browser'));
const playwright = require(path.join(e2e, 'node_modules', 'playwright-core'));
const { epochMs, sleep, escape, stats, timeLines, socketClient } = require('./bench-support');

const SAVES = Number(process.env.BENCH_SAVES || 50);
const GAP_MS = Number(process.env.BENCH_GAP_MS || 500);
const IDLE_S = Number(process.env.BENCH_IDLE_S || 60);
const PROJECTS = (process.env.BENCH_PROJECTS || 'fixture,generated').split(',');
const STREAM_THREAD = 'fsevents';  // the name the event stream gives its thread
const RED = 'rgb(255, 0, 0)';
const GREEN = 'rgb(0, 128, 0)';

function settings(root) {
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify({ projectName: 'Live', type: 'vantrel',
    serverPort: 7781, serverHostname: '127.0.0.1', ignoreDir: ['ignore'], reload: 0 }));
}

// The fixture project, plus 5,000 small files in 10 x 24 folders below 10 (250 folders).
function generate(root) {
  const kinds = ['html', 'css', 'js', 'txt', 'svg'];
  let files = 0;
  for (let a = 0; a < 10; a++) {
    for (let b = 0; b < 24; b++) {
      const dir = path.join(root, `section-${a}`, `part-${String(b).padStart(2, '0')}`);
      fs.mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 21 && files < 5000; f++, files++) {
        const kind = kinds[f % kinds.length];
        fs.writeFileSync(path.join(dir, `file-${f}.${kind}`), kind === 'html' ? page(`${a}.${b}.${f}`) : `/* ${a} ${b} ${f} */\n`);
      }
    }
  }
  return files;
}

function threadOf(pid, name) {
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      if (fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() === name) return tid;
    } catch (e) {
      // the thread ended meanwhile
    }
  }
  return null;
}

function threadCost(pid, tid) {
  const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');  // fields from the 3rd on
  const status = fs.readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
  const number = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm')) || [])[1]);
  return { ticks: Number(fields[11]) + Number(fields[12]), voluntary: number('voluntary_ctxt_switches'),
    involuntary: number('nonvoluntary_ctxt_switches') };
}

function processTicks(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// Every document records when it loaded, and when a stylesheet load changed the heading's colour.
function recorder() {
  window.addEventListener('load', () => {
    window.__loadedAt = performance.timeOrigin + performance.now();
    const h1 = document.querySelector('h1');
    window.__colour = h1 ? getComputedStyle(h1).color : '';
  });
  document.addEventListener('load', (e) => {
    if (!e.target || e.target.tagName !== 'LINK') return;
    const h1 = document.querySelector('h1');
    const colour = h1 ? getComputedStyle(h1).color : '';
    if (colour !== window.__colour) {
      window.__colour = colour;
      window.__styledAt = performance.timeOrigin + performance.now();
    }
  }, true);
}

async function measure(kind, browser) {
  const app = new App();
  makeProject(app.project);
  let files = 0;
  if (kind === 'generated') files = generate(app.project);
  settings(app.project);
  const r = app.project;
  const result = { kind, files };
  const sockets = [];
  let tab;
  try {
    const spawned = epochMs();
    const started = app.start();
    const lines = timeLines(app);
    await started;
    const line = (re) => lines.find((l) => re.test(l.text));
    const setUp = line(/^File watching set up: (\d+) folders in ([\d.]+) ms/);
    const m = setUp.text.match(/^File watching set up: (\d+) folders in ([\d.]+) ms/);
    result.watches = Number(m[1]);
    result.setUpMs = Number(m[2]);
    result.setUpFromSpawnMs = setUp.at - spawned;
    await app.loggedLine(`build pass: report 200 for ${r}`, 1, 120000);
    const passStart = line(new RegExp(`^build pass: start ${escape(r)} flag ""$`));
    const passEnd = line(new RegExp(`^build pass: report \\d+ for ${escape(r)}$`));
    result.startupPassMs = passEnd.at - passStart.at;
    const port = Number(app.log.match(/preview at http:\/\/127\.0\.0\.1:(\d+)\//)[1]);

    // Out of the way first: the watching self-test writes a marker about 10 s after opening,
    // and a pass removes it.
    const marker = path.join(r, '.filewatching');
    const changes = new EventEmitter();
    const watcher = fs.watch(r, () => changes.emit('change'));
    try {
      await waitFor(changes, () => fs.existsSync(marker), 'the watching marker', 30000);
      await waitFor(changes, () => !fs.existsSync(marker), 'the marker removed', 30000);
    } finally {
      watcher.close();
    }
    await quiet(app);

    const ws = socketClient(port, 15000);
    sockets.push(ws);
    await ws.opened();
    // A warm-up save: before the first refresh, pages get no live-refresh script.
    let from = ws.messages.length;
    fs.writeFileSync(path.join(r, 'index.html'), page('warm'));
    await ws.next(from, (t) => t === 'live', 'the warm-up refresh');
    await quiet(app);

    tab = await browser.newPage();
    await tab.addInitScript(recorder);
    from = ws.messages.length;
    const base = `http://127.0.0.1:${port}`;
    await tab.goto(`${base}/index.html`);
    await ws.next(from, (t) => t === `${base}/index.html`, 'the page announcing itself');

    const startsBefore = app.count('build pass: start ');
    const html = { ws: [], load: [] };
    for (let i = 0; i < SAVES; i++) {
      await tab.evaluate(() => { window.__loadedAt = 0; });
      from = ws.messages.length;
      const t0 = epochMs();
      fs.writeFileSync(path.join(r, 'index.html'), page(`save ${i}`));
      const live = await ws.next(from, (t) => t === 'live', `"live" for save ${i}`);
      html.ws.push(live.at - t0);
      await tab.waitForFunction((n) => window.__loadedAt > 0 && document.querySelector('h1').textContent === n,
        `save ${i}`, { timeout: 15000 });
      html.load.push(await tab.evaluate(() => window.__loadedAt) - t0);
      // The reloaded page's socket is open once it announces itself.
      await ws.next(from, (t) => t === `${base}/index.html`, 'the reloaded page');
      await sleep(Math.max(0, t0 + GAP_MS - epochMs()));
    }
    const css = { ws: [], style: [] };
    for (let i = 0; i < SAVES; i++) {
      const colour = i % 2 === 0 ? GREEN : RED;
      from = ws.messages.length;
      const t0 = epochMs();
      fs.writeFileSync(path.join(r, 'css/site.css'), `h1 { color: ${colour}; }`);
      const sent = await ws.next(from, (t) => t === 'css/site.css', `the stylesheet for save ${i}`);
      css.ws.push(sent.at - t0);
      await tab.waitForFunction((c) => window.__colour === c, colour, { timeout: 15000 });
      css.style.push(await tab.evaluate(() => window.__styledAt) - t0);
      await sleep(Math.max(0, t0 + GAP_MS - epochMs()));
    }
    await quiet(app);
    result.passesPerSave = (app.count('build pass: start ') - startsBefore) / (2 * SAVES);
    result.html = { ws: stats(html.ws), load: stats(html.load) };
    result.css = { ws: stats(css.ws), style: stats(css.style) };

    // Idle: nothing is written; the page stays open and keeps sending its device message.
    const tid = threadOf(app.child.pid, STREAM_THREAD);
    if (tid) {
      const a = threadCost(app.child.pid, tid);
      const p0 = processTicks(app.child.pid);
      await sleep(IDLE_S * 1000);
      const b = threadCost(app.child.pid, tid);
      result.idle = { seconds: IDLE_S, ticks: b.ticks - a.ticks, voluntary: b.voluntary - a.voluntary,
        involuntary: b.involuntary - a.involuntary, processTicks: processTicks(app.child.pid) - p0 };
    } else {
      result.idle = { missing: `no thread named "${STREAM_THREAD}"` };
    }
  } finally {
    if (tab) await tab.close();
    for (const s of sockets) s.ws.terminate();
    await app.stop();
  }
  return result;
}

// Waits until every pass that started has reported and none started for a second.
async function quiet(app) {
  for (;;) {
    const starts = app.count('build pass: start ');
    if (app.count('build pass: report ') >= starts) {
      await sleep(1000);
      if (app.count('build pass: start ') === starts) return;
    } else {
      await sleep(50);
    }
  }
}

function ms(v) {
  return Number.isFinite(v) ? v.toFixed(1).padStart(7) : '      -';
}

function print(results) {
  console.log('');
  console.log(`save to refresh, ${SAVES} saves ${GAP_MS} ms apart, "reload" 0 (ms: median / p95)`);
  for (const r of results) {
    const label = r.kind === 'generated' ? `generated (${r.files} files)` : 'fixture';
    console.log(`  ${label}`);
    console.log(`    watches ${r.watches}, set up in ${r.setUpMs.toFixed(1)} ms (log line ${r.setUpFromSpawnMs.toFixed(0)} ms after spawn)`);
    console.log(`    start-up pass ${r.startupPassMs.toFixed(1)} ms; passes per save ${r.passesPerSave.toFixed(2)}`);
    console.log(`    .html save -> ws "live"        ${ms(r.html.ws.median)} / ${ms(r.html.ws.p95)}`);
    console.log(`    .html save -> Chromium load    ${ms(r.html.load.median)} / ${ms(r.html.load.p95)}`);
    console.log(`    .css save  -> ws path          ${ms(r.css.ws.median)} / ${ms(r.css.ws.p95)}`);
    console.log(`    .css save  -> computed style   ${ms(r.css.style.median)} / ${ms(r.css.style.p95)}`);
    if (r.idle.missing) console.log(`    idle: ${r.idle.missing}`);
    else console.log(`    idle ${r.idle.seconds} s, "${STREAM_THREAD}" thread: ${r.idle.ticks} ticks, ${r.idle.voluntary} voluntary / ${r.idle.involuntary} involuntary switches (whole program: ${r.idle.processTicks} ticks)`);
  }
}

async function main() {
  const browser = await launchChromium(playwright);
  const results = [];
  try {
    for (const kind of PROJECTS) {
      console.log(`measuring ${kind} ...`);
      results.push(await measure(kind, browser));
    }
  } finally {
    await browser.close();
  }
  print(results);
  if (process.env.BENCH_JSON) fs.writeFileSync(process.env.BENCH_JSON, JSON.stringify(results, null, 2));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Save-to-refresh latency of compiled stylesheets and the start-up pass's time, against the real
// program on tests/fixtures/compile ("reload" 0) alone and with 5,000 generated files plus 50
// Sass sources, with the compiled output outside the preprocessor locations ("public/css": each
// compile is refreshed by its own path) and inside them (beside the source: the refresh names
// the rebuilt minified copy). Run through compile-refresh.sh, which builds the program. Prints a
// table; asserts nothing.
//
// Environment: BENCH_SAVES (50), BENCH_GAP_MS (500), BENCH_PROJECTS ("fixture,generated"),
// BENCH_OUTPUTS ("outside,inside"), BENCH_TOOL_RUNS (20), BENCH_JSON (a file for the figures).
// BENCH_SAVES_<PROJECT>_<OUTPUT> (for example BENCH_SAVES_GENERATED_INSIDE) overrides the number
// of saves of one combination. BENCH_SASS ("libsass", or "ruby": the project's Sass is Ruby Sass).
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { App } = require(path.join(e2e, 'app'));
const { launchChromium, requireBrowserOrSkip, waitFor } = require(path.join(e2e, 'browser'));
const {
  epochMs, sleep, stats, fmt, timeLines, socketClient, recorder, startupMs, selfTestOver, escape,
} = require('./bench-support');

const FIXTURE = path.join(__dirname, '..', '..', 'fixtures', 'compile');
const SAVES = Number(process.env.BENCH_SAVES || 50);
const GAP_MS = Number(process.env.BENCH_GAP_MS || 500);
const PROJECTS = (process.env.BENCH_PROJECTS || 'fixture,generated').split(',');
const OUTPUTS = (process.env.BENCH_OUTPUTS || 'outside,inside').split(',');
const TOOL_RUNS = Number(process.env.BENCH_TOOL_RUNS || 20);
const SASS = process.env.BENCH_SASS === 'ruby' ? 'Ruby Sass' : 'libsass';
const TOOL = process.env.VANTREL_TOOL;

// A colour per save, never repeated within a run: #10xxxx.
const colourOf = (i) => {
  const n = 0x100000 + i * 7;
  return { hex: `#${n.toString(16)}`, rgb: `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})` };
};

function prepare(root, generated, output) {
  fs.cpSync(FIXTURE, root, { recursive: true });
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'));
  settings.reload = 0;
  settings.sass = Object.assign({}, settings.sass, { useLibSass: SASS === 'libsass' });
  if (output === 'outside') settings.preprocessorStyleOutput = 'public/css';
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify(settings));
  fs.mkdirSync(path.join(root, 'css'), { recursive: true });
  fs.writeFileSync(path.join(root, 'css', 'plain.css'), 'h2 { color: red; }\n');
  const sheets = output === 'outside' ? ['public/css/main.css'] : ['styles/main.css', 'styles/main.min.css'];
  fs.writeFileSync(path.join(root, 'bench.html'), '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    [...sheets, 'css/plain.css'].map((s) => `<link rel="stylesheet" href="${s}">`).join('') +
    '</head><body><h1>Title</h1><h2>Plain</h2></body></html>');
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

// The stages of one save, from the arrival times of the program's lines after `t0`.
function stagesOf(lines, fromLine, t0, messageAt, inside) {
  const after = lines.slice(fromLine);
  const first = (test) => after.find((l) => test(l.text));
  const start = first((t) => t.startsWith('build pass: start '));
  const processed = first((t) => t === 'activity: Processed: main.scss to main.css');
  const compressed = inside ? first((t) => t === 'activity: Compressed: main.css to main.min.css') : null;
  const report = start && after.find((l) => l.at >= start.at && l.text.startsWith('build pass: report '));
  const done = compressed || processed;
  return {
    window: start ? start.at - t0 : NaN,
    toCompiled: start && processed ? processed.at - start.at : NaN,
    minify: compressed && processed ? compressed.at - processed.at : NaN,
    send: done ? messageAt - done.at : NaN,
    pass: start && report ? report.at - start.at : NaN,
  };
}

async function measure(name, generated, output, browser) {
  const saves = Number(process.env[`BENCH_SAVES_${name.toUpperCase()}_${output.toUpperCase()}`] || SAVES);
  const label = `${name}/${output}`;
  const rows = [];
  const result = { project: name, output, saves };
  const inside = output === 'inside';
  const expect = inside ? 'styles/main.min.css' : 'public/css/main.css';
  const app = new App();
  prepare(app.project, generated, output);
  let tab;
  let client;
  try {
    const started = app.start();
    const lines = timeLines(app);
    await started;
    await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escape(app.project)}$`, 'm'), 300000);
    result.startupStaleMs = startupMs(lines, app.project);
    rows.push([label, 'start-up pass, all stale (ms)', result.startupStaleMs.toFixed(0)]);
    const port = Number(app.log.match(/preview at http:\/\/127\.0\.0\.1:(\d+)\//)[1]);
    await selfTestOver(app);
    await sleep(1500);

    client = socketClient(port);
    await client.opened();
    // A warm-up save: before the first refresh, pages get no live-refresh script.
    let from = client.messages.length;
    fs.writeFileSync(app.file('css/plain.css'), 'h2 { color: blue; }\n');
    await client.next(from, (t) => t === 'css/plain.css', 'the warm-up refresh');
    await sleep(1000);
    const base = `http://127.0.0.1:${port}`;
    tab = await browser.newPage();
    await tab.addInitScript(recorder);
    from = client.messages.length;
    await tab.goto(`${base}/bench.html`);
    await client.next(from, (t) => t === `${base}/bench.html`, 'the page announcing itself');
    await sleep(1000);

    const runSaves = async (kind, file, text, message, heading, save) => {
      const ws = [];
      const style = [];
      const stages = [];
      const passesBefore = app.count('build pass: start ');
      const messagesBefore = client.messages.length;
      for (let i = 0; i < saves; i++) {
        const colour = colourOf(save(i));
        const at = client.messages.length;
        const fromLine = lines.length;
        const t0 = epochMs();
        fs.writeFileSync(app.file(file), text(colour.hex));
        const sent = await client.next(at, (m) => m === message, `"${message}" for save ${i}`);
        ws.push(sent.at - t0);
        await tab.waitForFunction(([n, c]) => window.__colours[n] === c, [heading, colour.rgb], { timeout: 120000 });
        style.push(await tab.evaluate((n) => window.__styledAt[n], heading) - t0);
        // The pass's report, for its stages.
        await waitFor(app.events, () => lines.slice(fromLine).some((l) => l.text.startsWith('build pass: report ')),
          'the report', 120000);
        if (kind === 'scss') stages.push(stagesOf(lines, fromLine, t0, sent.at, inside));
        await sleep(Math.max(0, t0 + GAP_MS - epochMs()));
      }
      await sleep(2000);
      return {
        ws: stats(ws), style: stats(style),
        passes: (app.count('build pass: start ') - passesBefore) / saves,
        messages: (client.messages.length - messagesBefore) / saves,
        stages: stages.length ? Object.fromEntries(Object.keys(stages[0]).map((k) => [k, stats(stages.map((s) => s[k]))]))
          : null,
      };
    };

    const partial = await runSaves('scss', 'styles/_palette.scss', (hex) => `$brand: ${hex};\n`, expect, 0, (i) => i);
    result.partial = partial;
    rows.push([label, `.scss partial save (${SASS}) -> "${expect}", median / p95 (ms)`, fmt(partial.ws)]);
    rows.push([label, '.scss partial save -> Chromium style change, median / p95 (ms)', fmt(partial.style)]);
    const st = partial.stages;
    rows.push([label, '  stage: write -> pass start (event window, queue)', fmt(st.window)]);
    rows.push([label, `  stage: pass start -> main.css written (walk, graph, classify, ${SASS})`, fmt(st.toCompiled)]);
    if (inside) rows.push([label, '  stage: main.css -> main.min.css (Base64, prefix, clean-css)', fmt(st.minify)]);
    rows.push([label, '  stage: last write -> socket message (send)', fmt(st.send)]);
    rows.push([label, '  whole pass (start -> report)', fmt(st.pass)]);
    rows.push([label, 'passes / messages per partial save', `${partial.passes.toFixed(2)} / ${partial.messages.toFixed(2)}`]);
    const css = await runSaves('css', 'css/plain.css', (hex) => `h2 { color: ${hex}; }\n`, 'css/plain.css', 1,
      (i) => 1000 + i);
    result.css = css;
    rows.push([label, '.css save outside locations -> message, median / p95 (ms)', fmt(css.ws)]);
    rows.push([label, '.css save outside locations -> Chromium swap, median / p95 (ms)', fmt(css.style)]);
    rows.push([label, 'passes / messages per .css save', `${css.passes.toFixed(2)} / ${css.messages.toFixed(2)}`]);
    await tab.close();
    tab = null;
    client.ws.close();
    client = null;

    // Restart on the same project: every output up to date.
    const copy = new App();
    fs.rmSync(copy.project, { recursive: true, force: true });
    spawnSync('cp', ['-a', app.project, copy.project]);
    await app.stop();
    try {
      const again = copy.start();
      const copyLines = timeLines(copy);
      await again;
      await copy.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escape(copy.project)}$`, 'm'), 300000);
      result.startupFreshMs = startupMs(copyLines, copy.project);
      rows.push([label, 'start-up pass, all up to date (ms)', result.startupFreshMs.toFixed(0)]);
    } finally {
      await copy.stop();
    }
  } finally {
    if (tab) await tab.close();
    if (client) client.ws.close();
    await app.stop();
  }
  return { rows, result };
}

// Each tool of a palette save on its own, through vantrel-tool (a process per run, as the
// program's Node tools are; libsass runs inside vantrel-tool as inside the program).
function toolTimes() {
  if (!TOOL || !fs.existsSync(TOOL)) return [];
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-tool-bench-'));
  fs.cpSync(FIXTURE, path.join(work, 'p'), { recursive: true });
  const p = (rel) => path.join(work, 'p', rel);
  const env = Object.assign({}, process.env, { HOME: work, ASAN_OPTIONS: 'detect_leaks=0' });
  const time = (args) => {
    const times = [];
    for (let i = 0; i < TOOL_RUNS; i++) {
      const t0 = epochMs();
      const run = spawnSync(TOOL, args, { env, encoding: 'utf8' });
      times.push(epochMs() - t0);
      if (run.error) throw run.error;
    }
    return stats(times);
  };
  const rows = [];
  try {
    rows.push(['tools', 'vantrel-tool start alone (no command), median / p95 (ms)', fmt(time([]))]);
    rows.push(['tools', 'libsass main.scss, median / p95 (ms)',
      fmt(time(['libsass', p('styles/main.scss'), p('styles/main.css'), '--options', '{"useLibSass":true}']))]);
    fs.writeFileSync(p('styles/main.css'), 'h1 { color: #c0392b; }\n');
    rows.push(['tools', 'clean-css main.css, median / p95 (ms)', fmt(time(['cleancss', p('styles/main.css')]))]);
    rows.push(['tools', 'Base64 main.css, median / p95 (ms)', fmt(time(['base64', p('styles/main.css'), p('') + '/']))]);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return rows;
}

async function main() {
  const playwright = requireBrowserOrSkip();
  const rows = [];
  const results = [];
  const browser = await launchChromium(playwright);
  try {
    for (const name of PROJECTS) {
      for (const output of OUTPUTS) {
        console.log(`measuring ${name}/${output} ...`);
        const m = await measure(name, name === 'generated', output, browser);
        rows.push(...m.rows);
        results.push(m.result);
      }
    }
  } finally {
    await browser.close();
  }
  rows.push(...toolTimes());
  console.log(`cores: ${os.cpus().length}, saves: ${SAVES}, gap: ${GAP_MS} ms, load average: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (const [project, what, value] of rows) console.log(`${project.padEnd(18)} ${what.padEnd(76)} ${value}`);
  if (process.env.BENCH_JSON) fs.writeFileSync(process.env.BENCH_JSON, JSON.stringify({ results, rows }, null, 2));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

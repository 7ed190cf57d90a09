// Save-to-refresh latency of the stylesheets and scripts in the preprocessor locations, against
// the real program on tests/fixtures/styles-scripts ("reload" 0), with lint reports on and off,
// and on a generated project (the fixture plus 500 templates three deep and 20 joined scripts of
// 20 imports each, "sitemap" on). Per save of css/site.css: the socket message and Chromium's
// style change, split by the program's lines (event window, prefix, minified copy, send); per save
// of js/app.js: the "live" message; passes per save; the start-up pass. Run through
// style-script-refresh.sh, which builds the program. Prints a table; asserts nothing.
//
// Environment: BENCH_SAVES (30), BENCH_GAP_MS (500), BENCH_RUNS ("lint,nolint,generated").
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { App } = require(path.join(e2e, 'app'));
const { launchChromium, requireBrowserOrSkip, waitFor } = require(path.join(e2e, 'browser'));
const {
  epochMs, sleep, stats, fmt, timeLines, socketClient, recorder, startupMs, selfTestOver, escape,
} = require('./bench-support');

const FIXTURE = path.join(__dirname, '..', '..', 'fixtures', 'styles-scripts');
const SAVES = Number(process.env.BENCH_SAVES || 30);
const GAP_MS = Number(process.env.BENCH_GAP_MS || 500);
const RUNS = (process.env.BENCH_RUNS || 'lint,nolint,generated').split(',');

const colourOf = (i) => {
  const n = 0x200000 + i * 7;
  return { hex: `#${n.toString(16)}`, rgb: `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})` };
};

function prepare(root, run) {
  fs.cpSync(FIXTURE, root, { recursive: true });
  const settings = JSON.parse(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'));
  settings.reload = 0;
  settings.lintScripts = run !== 'nolint';
  if (run === 'generated') {
    settings.sitemap = true;
    settings.templateDirectory = 'templates';
  }
  fs.writeFileSync(path.join(root, 'vantrel.json'), JSON.stringify(settings));
  fs.writeFileSync(path.join(root, 'bench.html'), '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    '<link rel="stylesheet" href="css/site.css"><link rel="stylesheet" href="css/site.min.css">' +
    '</head><body><h1>Title</h1></body></html>');
  if (run !== 'generated') return;
  for (let a = 0; a < 5; a++) {
    for (let b = 0; b < 10; b++) {
      const dir = path.join(root, 'templates', `area-${a}`, `part-${b}`);
      fs.mkdirSync(dir, { recursive: true });
      for (let c = 0; c < 10; c++) fs.writeFileSync(path.join(dir, `page-${c}.liquid`), `<h1>${a} ${b} ${c}</h1>\n`);
    }
  }
  for (let j = 0; j < 20; j++) {
    const imports = [];
    for (let i = 0; i < 20; i++) {
      const name = `_part-${j}-${i}.js`;
      fs.writeFileSync(path.join(root, 'js', name), `function part${j}x${i}() { return ${i}; }\n`);
      imports.push(`@import "${name}";`);
    }
    fs.writeFileSync(path.join(root, 'js', `joined-${j}.van.js`), imports.join('\n') + '\n');
  }
}

async function measure(run, browser) {
  const rows = [];
  const app = new App();
  prepare(app.project, run);
  let tab;
  let client;
  try {
    const started = app.start();
    const lines = timeLines(app);
    await started;
    await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escape(app.project)}$`, 'm'), 300000);
    rows.push([run, 'start-up pass (ms)', startupMs(lines, app.project).toFixed(0)]);
    const port = Number(app.log.match(/preview at http:\/\/127\.0\.0\.1:(\d+)\//)[1]);
    await selfTestOver(app);
    await sleep(1500);

    client = socketClient(port);
    await client.opened();
    const base = `http://127.0.0.1:${port}`;
    tab = await browser.newPage();
    await tab.addInitScript(recorder);
    let from = client.messages.length;
    await tab.goto(`${base}/bench.html`);
    await client.next(from, (t) => t === `${base}/bench.html`, 'the page announcing itself');
    await sleep(1000);

    const page = (t) => t.startsWith('http');
    const css = { ws: [], style: [], window: [], prefix: [], minify: [], send: [], pass: [] };
    let passesBefore = app.count('build pass: start ');
    for (let i = 0; i < SAVES; i++) {
      const colour = colourOf(i);
      const at = client.messages.length;
      const fromLine = lines.length;
      const t0 = epochMs();
      fs.writeFileSync(app.file('css/site.css'), `h1 { color: ${colour.hex}; display: flex; }\n`);
      const sent = await client.next(at, (m) => !page(m), `the refresh of save ${i}`);
      css.ws.push(sent.at - t0);
      await tab.waitForFunction((c) => window.__colours[0] === c, colour.rgb, { timeout: 120000 });
      css.style.push(await tab.evaluate(() => window.__styledAt[0]) - t0);
      await waitFor(app.events, () => lines.slice(fromLine).some((l) => l.text.startsWith('build pass: report ')),
        'the report', 120000);
      const after = lines.slice(fromLine);
      const first = (test) => after.find((l) => test(l.text));
      const start = first((t) => t.startsWith('build pass: start '));
      const prefixed = first((t) => t === 'activity: Auto prefixed: site.css');
      const compressed = first((t) => t === 'activity: Compressed: site.css to site.min.css');
      const report = start && after.find((l) => l.at >= start.at && l.text.startsWith('build pass: report '));
      css.window.push(start ? start.at - t0 : NaN);
      css.prefix.push(start && prefixed ? prefixed.at - start.at : NaN);
      css.minify.push(prefixed && compressed ? compressed.at - prefixed.at : NaN);
      css.send.push(compressed ? sent.at - compressed.at : NaN);
      css.pass.push(start && report ? report.at - start.at : NaN);
      await sleep(Math.max(0, t0 + GAP_MS - epochMs()));
    }
    await sleep(2000);
    const cssPasses = (app.count('build pass: start ') - passesBefore) / SAVES;
    rows.push([run, 'site.css save -> socket message, median / p95 (ms)', fmt(stats(css.ws))]);
    rows.push([run, 'site.css save -> Chromium style change, median / p95 (ms)', fmt(stats(css.style))]);
    rows.push([run, '  write -> pass start (event window, queue)', fmt(stats(css.window))]);
    rows.push([run, '  pass start -> "Auto prefixed" (classification, Base64, autoprefix)', fmt(stats(css.prefix))]);
    rows.push([run, '  "Auto prefixed" -> "Compressed" (clean-css)', fmt(stats(css.minify))]);
    rows.push([run, '  "Compressed" -> socket message (rest of the phase, send)', fmt(stats(css.send))]);
    rows.push([run, '  whole pass (start -> report)', fmt(stats(css.pass))]);
    rows.push([run, 'passes per site.css save', cssPasses.toFixed(2)]);

    const js = [];
    passesBefore = app.count('build pass: start ');
    for (let i = 0; i < SAVES; i++) {
      const at = client.messages.length;
      const t0 = epochMs();
      fs.writeFileSync(app.file('js/app.js'), `var saved = ${i};\nfunction shown() { return saved + 1; }\n`);
      const sent = await client.next(at, (m) => m === 'live', `"live" for script save ${i}`);
      js.push(sent.at - t0);
      await sleep(Math.max(0, t0 + GAP_MS - epochMs()));
    }
    await sleep(2000);
    rows.push([run, `app.js save -> "live" (lint ${run === 'nolint' ? 'off' : 'on'}), median / p95 (ms)`,
      fmt(stats(js))]);
    rows.push([run, 'passes per app.js save', ((app.count('build pass: start ') - passesBefore) / SAVES).toFixed(2)]);
  } finally {
    if (tab) await tab.close();
    if (client) client.ws.close();
    await app.stop();
  }
  return rows;
}

async function main() {
  const playwright = requireBrowserOrSkip();
  const rows = [];
  const browser = await launchChromium(playwright);
  try {
    for (const run of RUNS) {
      console.log(`measuring ${run} ...`);
      rows.push(...await measure(run, browser));
    }
  } finally {
    await browser.close();
  }
  console.log(`cores: ${os.cpus().length}, saves: ${SAVES}, gap: ${GAP_MS} ms, load average: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (const [run, what, value] of rows) console.log(`${run.padEnd(10)} ${what.padEnd(78)} ${value}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Build-pass figures of the running program (run through build-pass.sh, which builds it and draws
// the image): a 1920 x 1080 PNG saved into a project, timed from the write to the pass's report,
// with "optimiseImages" off and on; the start-up pass of a project with 200 templates and 300
// models; and a .scss save in that project, its pass from the program's start line to its report
// line. The share of each phase in that pass is pass-phases-bench.cc's part. Prints a table;
// asserts nothing.
//
// Environment: VANTREL_BENCH_PNG (the image), BENCH_PNG_SAVES (20), BENCH_STARTS (5),
// BENCH_SCSS_SAVES (40), BENCH_GAP_MS (1500), BENCH_PARTS ("png,startup,scss"; others ignored).
'use strict';
const fs = require('fs');
const path = require('path');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { App } = require(path.join(e2e, 'app'));
const { epochMs, sleep, escape, stats, fmt, timeLines, startupMs, selfTestOver } = require('./bench-support');

const PNG = process.env.VANTREL_BENCH_PNG;
const PNG_SAVES = Number(process.env.BENCH_PNG_SAVES || 20);
const STARTS = Number(process.env.BENCH_STARTS || 5);
const SCSS_SAVES = Number(process.env.BENCH_SCSS_SAVES || 40);
const GAP_MS = Number(process.env.BENCH_GAP_MS || 1500);
const PARTS = (process.env.BENCH_PARTS || 'png,startup,scss').split(',');

function settings(app, extra) {
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign({
    projectName: 'Bench', type: 'vantrel', serverHostname: '127.0.0.1', reload: 0,
  }, extra), null, 2));
}

// 200 templates, each with a model, and 100 models more; a Sass source with a partial.
function templatesProject(app) {
  settings(app, { preprocessorLocations: ['styles'], preprocessorStyleOutput: 'css' });
  for (const d of ['templates', 'models', 'styles', 'css']) fs.mkdirSync(app.file(d), { recursive: true });
  for (let i = 0; i < 200; i++)
    fs.writeFileSync(app.file(`templates/page-${i}.liquid`), `<h1>{{ title }}</h1>\n{% for p in items %}<p>{{ p }}</p>{% endfor %}\n`);
  for (let i = 0; i < 300; i++)
    fs.writeFileSync(app.file(`models/page-${i}.json`), JSON.stringify({ title: `Page ${i}`, items: [1, 2, 3] }));
  fs.writeFileSync(app.file('styles/_palette.scss'), '$brand: #123456;\n');
  fs.writeFileSync(app.file('styles/main.scss'), '@import "palette";\nh1 { color: $brand; }\n');
}

// Resolves with what `find` returns once it returns something (polled every 20 ms).
async function until(find, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

async function quiet(app, lines) {
  // No pass running and none started for GAP_MS.
  for (;;) {
    const before = lines.length;
    await sleep(GAP_MS);
    const idle = app.count('build pass: start ') === app.count('build pass: report ');
    if (idle && lines.length === before) return;
  }
}

async function pngSaves(optimise) {
  const app = new App();
  // Images are optimised in the preprocessor locations only.
  settings(app, { optimiseImages: optimise, preprocessorLocations: ['images'] });
  fs.mkdirSync(app.file('images'));
  const started = app.start();
  const lines = timeLines(app);
  await started;
  await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escape(app.project)}$`, 'm'), 120000);
  await selfTestOver(app);
  await quiet(app, lines);
  const image = fs.readFileSync(PNG);
  const times = [];
  const statuses = [];
  let smaller = 0;
  try {
    for (let i = 0; i < PNG_SAVES; i++) {
      const from = lines.length;
      const t0 = epochMs();
      fs.writeFileSync(app.file(`images/shot-${i}.png`), image);
      const report = await until(() => lines.slice(from).find((l) => l.at >= t0 && /^build pass: report \d+ for /.test(l.text)),
        'the report');
      times.push(report.at - t0);
      statuses.push(report.text.split(' ')[3]);
      await quiet(app, lines);
    }
    // The optimiser's work shows in the files once the program is quiet.
    for (let i = 0; i < times.length; i++) if (fs.statSync(app.file(`images/shot-${i}.png`)).size < image.length) smaller++;
  } finally {
    await app.stop();
  }
  fs.rmSync(app.home, { recursive: true, force: true });
  return { times, statuses, smaller };
}

async function startups() {
  const times = [];
  for (let i = 0; i < STARTS; i++) {
    const app = new App();
    templatesProject(app);
    const started = app.start();
    const lines = timeLines(app);
    await started;
    await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escape(app.project)}$`, 'm'), 300000);
    times.push(startupMs(lines, app.project));
    await app.stop();
    fs.rmSync(app.home, { recursive: true, force: true });
  }
  return times;
}

async function scssSaves() {
  const app = new App();
  templatesProject(app);
  const started = app.start();
  const lines = timeLines(app);
  await started;
  await app.loggedMatch(new RegExp(`^build pass: report \\d+ for ${escape(app.project)}$`, 'm'), 300000);
  await selfTestOver(app);
  await quiet(app, lines);
  const passes = [];
  try {
    for (let i = 0; i < SCSS_SAVES; i++) {
      const from = lines.length;
      fs.writeFileSync(app.file('styles/main.scss'), `@import "palette";\nh1 { color: $brand; margin: ${i}px; }\n`);
      const end = await until(() => {
        const after = lines.slice(from);
        const start = after.find((l) => l.text.startsWith('build pass: start '));
        const report = start && after.find((l) => l.at >= start.at && l.text.startsWith('build pass: report '));
        return report && { start, report };
      }, 'the pass of the save');
      passes.push(end.report.at - end.start.at);
      await quiet(app, lines);
    }
  } finally {
    await app.stop();
  }
  fs.rmSync(app.home, { recursive: true, force: true });
  return passes;
}

async function main() {
  console.log(`cores: ${require('os').cpus().length}; load: ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  for (const optimise of PARTS.includes('png') ? [false, true] : []) {
    const r = await pngSaves(optimise);
    const s = stats(r.times);
    console.log(`1920x1080 PNG save to report, optimiseImages ${optimise}: median / p95 ${fmt(s)} ms over ${s.n} saves` +
      ` (reports ${[...new Set(r.statuses)].join(', ')}; ${r.smaller} files smaller afterwards)`);
  }
  if (PARTS.includes('startup')) {
    const up = stats(await startups());
    console.log(`start-up pass, 200 templates + 300 models: median / p95 ${fmt(up)} ms over ${up.n} starts`);
  }
  if (PARTS.includes('scss')) {
    const p = stats(await scssSaves());
    console.log(`.scss save, its pass: median / p95 ${fmt(p)} ms over ${p.n} saves`);
  }
  console.log(`load: ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The export benchmark's driver (see README.md here): grows clean-blog to 200 pages and 500
// assets, starts vantrel-preview on it, measures the preview's own page time, then runs the
// export a few times and prints the export's own phase times from its log line.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { EventEmitter } = require('events');
const { waitFor } = require('../../e2e/browser');
const { makeCleanBlogProject } = require('../../e2e/clean-blog-project');
const { freePort } = require('../../e2e/free-port');

const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const RUNS = Number(process.argv[2] || 3);
const PAGES = 200;
const ASSETS = 500;

function timedGet(port, target) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    http.get({ host: '127.0.0.1', port, path: target, headers: { 'User-Agent': 'Vantrel' } }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, ms: Number(process.hrtime.bigint() - start) / 1e6 }));
    }).on('error', reject);
  });
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

(async () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-export-bench-'));
  const root = path.join(base, 'blog');
  const port = await freePort();
  makeCleanBlogProject(root, { port, pages: PAGES, assets: ASSETS });
  const env = Object.assign({}, process.env, {
    HOME: base, XDG_CONFIG_HOME: path.join(base, 'c'), XDG_DATA_HOME: path.join(base, 'd'),
    XDG_RUNTIME_DIR: base, TMPDIR: base, QT_QPA_PLATFORM: 'offscreen',
  });
  const child = spawn(HARNESS, ['--root', root], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const events = new EventEmitter();
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => { out += c.toString(); events.emit('change'); });
  child.stderr.on('data', (c) => { err += c.toString(); events.emit('change'); });
  try {
    await waitFor(events, () => /^listening on [1-9]/m.test(out), 'the preview server', 60000);
    for (let i = 0; i < 5; i++) await timedGet(port, `/posts/post-${i}`);  // warm-up
    const times = [];
    for (let i = 0; i < 100; i++) {
      const r = await timedGet(port, `/posts/post-${i % PAGES}`);
      if (r.status !== 200) throw new Error(`preview answered ${r.status}`);
      times.push(r.ms);
    }
    const p50 = median(times);
    console.log(`cores: ${os.cpus().length}; project: ${PAGES} post pages + 4 site pages, ${ASSETS} extra assets`);
    console.log(`preview page time p50: ${p50.toFixed(2)} ms (${(1000 / p50).toFixed(0)} pages/s one at a time)`);
    const rows = [];
    for (let run = 1; run <= RUNS; run++) {
      const seen = (err.match(/export: \d+ pages in .*$/gm) || []).length;
      child.stdin.write('export\n');
      const line = await waitFor(events, () => (err.match(/export: \d+ pages in .*$/gm) || [])[seen], 'the export', 600000);
      const m = line.match(/export: (\d+) pages in ([\d.]+) s \(crawl ([\d.]+) s, naming ([\d.]+) s, rewriting ([\d.]+) s, writing ([\d.]+) s, copying ([\d.]+) s\)/);
      const [pages, total, crawl, naming, rewriting, writing, copying] = m.slice(1).map(Number);
      rows.push({ run, pages, total, crawl, pagesPerSecond: pages / crawl, naming, rewriting, writing, copying,
        notCrawl: (100 * (total - crawl)) / total });
      await waitFor(events, () => (out.match(/^report \{"status":"200".*"processedPaths":\["Export"\]\}$/gm) || []).length >= run, 'the report', 60000);
    }
    console.log('run  pages  total s  crawl s  pages/s  naming s  rewriting s  writing s  copying s  not crawl %');
    for (const r of rows) {
      console.log([r.run, r.pages, r.total.toFixed(3), r.crawl.toFixed(3), r.pagesPerSecond.toFixed(0),
        r.naming.toFixed(3), r.rewriting.toFixed(3), r.writing.toFixed(3), r.copying.toFixed(3),
        r.notCrawl.toFixed(1)].map(String).map((s, i) => s.padStart(i === 0 ? 3 : 8)).join('  '));
    }
  } finally {
    child.stdin.end('quit\n');
    await new Promise((resolve) => child.on('exit', resolve));
    fs.rmSync(base, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

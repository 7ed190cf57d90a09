// The simple-mode proxy as a user meets it: the real program on a simple-mode project whose
// partner is tests/e2e/partner.js, Chromium at the proxy's port. Measures the program's launch to
// the proxy's first page, then BENCH_SAVES saves of the page (save to the reloaded heading) and of
// the stylesheet (save to the new colour, no reload), BENCH_GAP_MS apart. Prints median and p95;
// asserts nothing. Run through proxy-refresh.sh, which builds the program and sets VANTREL_BINARY.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { performance } = require('perf_hooks');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { App, page } = require(path.join(e2e, 'app'));
const { launchChromium } = require(path.join(e2e, 'browser'));
const { startPartner } = require(path.join(e2e, 'partner'));
const playwright = require(path.join(e2e, 'node_modules', 'playwright-core'));

const SAVES = Number(process.env.BENCH_SAVES || 50);
const GAP_MS = Number(process.env.BENCH_GAP_MS || 500);
const P = 7797;
const BASE = `http://127.0.0.1:${P}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function status(url) {
  return new Promise((resolve) => {
    const req = http.get(url, { agent: false }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
    req.on('error', () => resolve(0));
  });
}

function summary(name, ms) {
  const s = [...ms].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return `${name.padEnd(28)} n=${String(s.length).padStart(3)}  median ${at(0.5).toFixed(1).padStart(7)} ms` +
    `  p95 ${at(0.95).toFixed(1).padStart(7)} ms  max ${s[s.length - 1].toFixed(1).padStart(7)} ms`;
}

async function main() {
  const app = new App();
  const partner = await startPartner(app.project);
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify({
    projectName: 'S', type: 'simple', serverHostname: '127.0.0.1', serverPort: P,
    simpleModePartnerServer: `127.0.0.1:${partner.port}`,
  }));
  fs.writeFileSync(app.file('index.html'), page('h0'));
  fs.mkdirSync(app.file('css'));
  fs.writeFileSync(app.file('css/site.css'), 'h1 { color: rgb(255, 0, 0); }');
  let browser;
  try {
    const launched = performance.now();
    const starting = app.start();
    while ((await status(BASE + '/')) !== 200) await sleep(5);
    const firstAnswer = performance.now() - launched;
    await starting;
    await app.logged(`build pass: report 200 for ${app.project}`);

    browser = await launchChromium(playwright);
    const tab = await browser.newPage();
    await tab.goto(BASE + '/');
    await sleep(1000);  // the page's socket is open before the first save

    const pages = [];
    for (let i = 1; i <= SAVES; i += 1) {
      const heading = `h${i}`;
      const t0 = performance.now();
      fs.writeFileSync(app.file('index.html'), page(heading));
      await tab.waitForFunction((h) => document.querySelector('h1') && document.querySelector('h1').textContent === h,
        heading, { timeout: 20000, polling: 'raf' });
      pages.push(performance.now() - t0);
      await sleep(GAP_MS);
    }
    const styles = [];
    for (let i = 1; i <= SAVES; i += 1) {
      const colour = `rgb(${i}, 128, 0)`;
      const t0 = performance.now();
      fs.writeFileSync(app.file('css/site.css'), `h1 { color: ${colour}; }`);
      await tab.waitForFunction((c) => getComputedStyle(document.querySelector('h1')).color === c,
        colour, { timeout: 20000, polling: 'raf' });
      styles.push(performance.now() - t0);
      await sleep(GAP_MS);
    }
    console.log(`launch to the proxy's first page   ${firstAnswer.toFixed(0)} ms`);
    console.log(summary('page save to reload', pages));
    console.log(summary('stylesheet save to swap', styles));
  } finally {
    if (browser) await browser.close();
    await app.stop();
    await partner.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

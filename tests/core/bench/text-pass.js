// The real program on the texts: for each, the time from the file's write to its pass's
// report (or to a page's answer), one run each, against the binary in VANTREL_BINARY. Prints a
// table; asserts nothing. Run by text-pass.sh. BENCH_LIMIT_S (300) ends a wait that does not end.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { performance } = require('perf_hooks');

const e2e = path.join(__dirname, '..', '..', 'e2e');
const { App, makeProject, settled } = require(path.join(e2e, 'app'));
const { waitFor } = require(path.join(e2e, 'browser'));
const LIMIT = Number(process.env.BENCH_LIMIT_S || 300) * 1000;

const words = (bytes) => {
  const list = ['lorem', 'ipsum', 'dolor', 'sit', 'amet', 'consectetur', 'elit'];
  const out = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) { const w = list[(i * 7919) % 7]; out.push(w); size += w.length + 1; }
  return '<p>' + out.join(' ') + '</p>';
};
const bundle = (bytes) => {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const p = `function f${i}(a,b){var u="http://x.com/a${i}",r=/\\/\\*x/g;return a.replace(r,'*/')+b*${i % 97}}`;
    parts.push(p);
    size += p.length;
  }
  return parts.join('');
};

function get(port, target) {
  return new Promise((resolve, reject) => {
    const request = http.get(`http://127.0.0.1:${port}${target}`, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    request.setTimeout(LIMIT, () => request.destroy(new Error('no answer')));
    request.on('error', reject);
  });
}

async function main() {
  const app = new App();
  await makeProject(app);
  const settings = JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8'));
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign(settings, { preprocessorLocations: ['css', 'js'] })));
  fs.mkdirSync(app.file('js'), { recursive: true });
  const r = app.project + '/';
  const rows = [];
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    await settled(app);
    const pass = async (name, rel, text) => {
      const folder = path.dirname(r + rel);
      const reports = () => app.log.split('\n').filter((l) => l.startsWith('build pass: report ') && l.endsWith(` for ${folder}`)).length;
      const before = reports();
      const start = performance.now();
      fs.writeFileSync(app.file(rel), text);
      try {
        await waitFor(app.events, () => reports() > before, name, LIMIT);
        rows.push([name, `${((performance.now() - start) / 1000).toFixed(2)} s`]);
      } catch (e) {
        rows.push([name, `no report within ${LIMIT / 1000} s`]);
        throw e;
      }
      await settled(app);
    };
    await pass('10,000 unclosed <!-- TODO: , Liquid page', 'templates/open.liquid', '<p>' + '<!-- TODO: '.repeat(10000) + '</p>');
    await pass('1 MB one-line Liquid page of words', 'templates/words1.liquid', words(1e6));
    await pass('5 MB one-line Liquid page of words', 'templates/words5.liquid', words(5e6));
    await pass('.van.css join with 10,000 to-dos', 'css/many.van.css',
      Array.from({ length: 10000 }, (_, i) => `/* TODO: t${i} */ a${i}{b:c}`).join('') + '\n');
    await pass('3.3 MB one-line minified bundle', 'js/bundle.min.js', bundle(3.3e6));
    await pass('100,000 {% block x  openers, the pass', 'templates/blocks.liquid', '{% block x '.repeat(100000));
    for (const [name, target] of [['1 MB one-line Liquid page, the page', '/words1'],
      ['5 MB one-line Liquid page, the page', '/words5'], ['100,000 {% block x  openers, the page', '/blocks']]) {
      const start = performance.now();
      const status = await get(app.port, target);
      rows.push([name, `${((performance.now() - start) / 1000).toFixed(2)} s (${status})`]);
    }
  } catch (e) {
    console.error(String(e));
  } finally {
    for (const [name, value] of rows) console.log(`${name.padEnd(44)} ${value}`);
    await app.stop();
  }
}

main();

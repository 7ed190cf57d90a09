// The real program on text as it is: a UTF-8 page with one stray Windows-1252 byte keeps its
// UTF-8 ("café" stays c3 a9) served, as a Liquid page and its include, through a ".van.css" join
// and in its to-do; a page that closes with "</BODY>" gets the live-refresh tags; and texts on which the
// scans once cost the square of their length (unclosed "<!-- TODO: " on one line, a join with
// 10,000 to-dos, 100,000 "{% block x " openers) let their pass report and their page answer.
// Every wait is for an answer, a file or a log line; a stall is CI's time-out.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { App, makeProject, requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const CAFE = Buffer.from('caf\xc3\xa9', 'latin1');
const DOUBLED = Buffer.from('caf\xc3\x83\xc2\xa9', 'latin1');
const LIVE = '/_vantrel_liverefresh';

// Bytes: the parts joined, strings taken as Latin 1 so that "\x93" is the one byte 0x93.
const bytes = (...parts) => Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p, 'latin1'))));

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${port}${target}`, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

function keepsCafe(what, body) {
  assert.ok(body.includes(CAFE), `${what}: café as c3 a9\n${body.toString('latin1')}`);
  assert.ok(!body.includes(DOUBLED), `${what}: not read again as Latin 1`);
}

function write(app, rel, data) {
  fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
  fs.writeFileSync(app.file(rel), data);
}

async function main() {
  const app = new App();
  await makeProject(app);
  const settings = JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8'));
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign(settings, { preprocessorLocations: ['css'] })));
  const stray = bytes('<p>', CAFE, ' \x93q\x94</p>');
  write(app, 'stray.html', bytes('<html><head><meta charset="utf-8"></head><body>', stray, '</body></html>\n'));
  write(app, 'upper.html', '<html><body><p>x</p></BODY></html>');
  write(app, 'spaced.html', '<html><body><p>x</p></Body\t></html>');
  write(app, 'templates/includes/nav.liquid', bytes('<nav>', CAFE, ' \x93</nav>'));
  write(app, 'templates/stray.liquid', bytes('<html><body>{% if true %}', stray, '{% endif %}{% include "nav" %}\n',
    '<!-- TODO: fix ', CAFE, ' \x93 -->\n</body></html>\n'));
  write(app, 'css/_part.css', bytes('p:after { content: "', CAFE, ' \x93"; }\n'));
  write(app, 'css/all.van.css', '@import "part";\n/* TODO: drop me */\n');
  // 100,000 openers: the scans before the engine once never finished; the page's answer (an error
  // page at worst, within the Liquid time limit) is awaited at the end, the other checks meanwhile.
  write(app, 'templates/blocks.liquid', '{% block x '.repeat(100000));
  const r = app.project + '/';
  try {
    await app.start();
    const blocks = get(app.port, '/blocks');
    await app.loggedLine(`build pass: report 200 for ${app.project}`);

    // 1. One stray byte leaves the UTF-8 around it as it is.
    const page = await get(app.port, '/stray.html');
    assert.strictEqual(page.status, 200);
    keepsCafe('served page', page.body);
    assert.ok(page.body.includes(LIVE), 'the served page has its tags');
    const liquid = await get(app.port, '/stray');
    assert.strictEqual(liquid.status, 200, liquid.body.toString());
    keepsCafe('Liquid page', liquid.body);
    const nav = liquid.body.subarray(liquid.body.indexOf('<nav>'));
    keepsCafe('Liquid include', nav.subarray(0, nav.indexOf('</nav>')));
    await waitFor(app.events, () => fs.existsSync(app.file('css/all.css')), 'the joined css/all.css', 30000);
    const joined = fs.readFileSync(app.file('css/all.css'));
    keepsCafe('joined stylesheet', joined);
    assert.ok(!joined.includes('TODO'), joined.toString());
    await app.logged(`todo ${r}templates/stray.liquid: fix café `);
    assert.ok(!app.log.includes('cafÃ©'), 'no to-do read as Latin 1');

    // 3. The closing body tag in any letter case, with white space before its ">".
    for (const [target, closing] of [['/upper.html', '</BODY>'], ['/spaced.html', '</Body\t>']]) {
      const body = (await get(app.port, target)).body.toString();
      assert.ok(body.includes(LIVE), `${target} has the live-refresh tags: ${body}`);
      assert.ok(body.indexOf(LIVE) < body.indexOf(closing) && body.endsWith(`${closing}</html>`), body);
    }

    // 4. Texts that cost the scans the square of their length: each pass reports, the page answers.
    let reports = app.countLines(`build pass: report 200 for ${r}templates`);
    write(app, 'templates/open.liquid', '<p>' + '<!-- TODO: '.repeat(10000) + '</p>');
    await app.loggedLine(`build pass: report 200 for ${r}templates`, reports + 1, 120000);

    reports = app.countLines(`build pass: report 200 for ${r}css`);
    write(app, 'css/many.van.css', Array.from({ length: 10000 }, (_, i) => `/* TODO: t${i} */ a${i}{b:c}`).join('') + '\n');
    await app.loggedLine(`build pass: report 200 for ${r}css`, reports + 1, 120000);
    const many = fs.readFileSync(app.file('css/many.css'), 'utf8');
    assert.ok(!many.includes('TODO') && many.includes('a9999{b:c}'), many.slice(0, 200));
    await app.loggedLine(`todo ${r}css/many.van.css: t9999 - Line 1`);

    const answer = await blocks;
    assert.ok(answer.body.includes('Liquid Error') && answer.body.includes(LIVE), answer.body.toString().slice(0, 2000));
    const open = await get(app.port, '/open');
    assert.strictEqual(open.status, 200);
    console.log('ok');
  } catch (e) {
    console.log(app.log.slice(-20000));
    throw e;
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

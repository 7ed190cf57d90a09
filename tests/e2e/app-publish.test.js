// Publishing a project from `vantrel-preview` to the service stand-in and the local S3
// (s3-standin.js: every signature checked, objects kept by s3rver): the sheets, the reports, the
// requests, what the bucket holds and how it was rewritten, a published page in Chromium, the
// settings file, a later publish, and the download of the published project.
'use strict';
const assert = require('assert');
const { spawn, execFileSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { requireBrowserOrSkip, waitFor, launchChromium } = require('./browser');

const SKIP = 77;
const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const STANDIN = process.env.VANTREL_SERVICE_STANDIN;
if (!HARNESS || !fs.existsSync(HARNESS) || !STANDIN || !fs.existsSync(STANDIN)) {
  console.log('SKIP: vantrel-preview or vantrel-service-standin was not given');
  process.exit(SKIP);
}
if (!fs.existsSync(path.join(__dirname, 'node_modules', 's3rver'))) {
  console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
  process.exit(SKIP);
}

const playwright = requireBrowserOrSkip();
const FIXTURE = path.join(__dirname, '..', 'fixtures', 'publish');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-publish-'));
const HOUR_AGO = new Date(Date.now() - 3600 * 1000);

function startProgram(args, ready) {
  const child = spawn(args[0], args.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const m = ready.exec(out);
      if (m) resolve({ child, m });
    });
    child.on('exit', (code) => reject(new Error(`${args[0]} ended (${code})`)));
  });
}

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

function ageAll(root) {
  for (const entry of fs.readdirSync(root, { recursive: true })) fs.utimesSync(path.join(root, entry), HOUR_AGO, HOUR_AGO);
}

function makeProject() {
  const root = path.join(work, 'shop');
  fs.cpSync(FIXTURE, root, { recursive: true });
  fs.writeFileSync(path.join(root, 'big.bin'), Buffer.alloc(10485760, 1));
  fs.writeFileSync(path.join(root, 'huge.bin'), Buffer.alloc(10485761, 2));
  ageAll(root);
  return root;
}

function startHarness(root, env) {
  const home = path.join(work, 'home');
  for (const d of ['c', 'd']) fs.mkdirSync(path.join(home, d), { recursive: true });
  const child = spawn(HARNESS, ['--root', root], {
    env: Object.assign({}, process.env, env, {
      HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'), TMPDIR: home,
      QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
    }),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const h = { child, out: '', err: '', events: new EventEmitter() };
  child.stdout.on('data', (c) => { h.out += c; h.events.emit('change'); });
  child.stderr.on('data', (c) => { h.err += c; h.events.emit('change'); });
  h.exited = new Promise((resolve) => child.on('exit', resolve));
  h.send = (line) => child.stdin.write(`${line}\n`);
  h.lines = (from = 0) => h.out.slice(from).split('\n').filter(Boolean);
  h.reports = (from = 0) => h.lines(from).filter((l) => l.startsWith('report ')).map((l) => JSON.parse(l.slice(7)));
  h.until = (check, what, ms = 60000) => waitFor(h.events, check, what, ms);
  h.stop = async () => {
    child.stdin.end('quit\n');
    const guard = setTimeout(() => child.kill('SIGKILL'), 15000);
    await h.exited;
    clearTimeout(guard);
  };
  return h;
}

async function main() {
  const s3 = await startProgram([process.execPath, '--openssl-legacy-provider', path.join(__dirname, 's3-standin.js'),
    '--port', '0', '--data', path.join(work, 's3'), '--log', path.join(work, 's3.log'), '--bucket', 'b',
    '--credentials', 'AKPUBLISH:SKPUBLISH:STPUBLISH', '--credentials', 'AKDOWN:SKDOWN:STDOWN'],
  /listening (\d+)\ns3rver (\d+)\n/);
  const [front, s3rver] = [s3.m[1], s3.m[2]];
  const S3 = `http://127.0.0.1:${s3rver}`;
  const serviceLog = path.join(work, 'service.log');
  const service = await startProgram([STANDIN, '--port', '0', '--fixtures', path.join(__dirname, '..', 'fixtures', 'service'),
    '--log', serviceLog, '--storage', S3], /listening (\d+)\n/);
  const api = `http://127.0.0.1:${service.m[1]}/v2`;
  execFileSync('secret-tool', ['store', '--label=token', 'xdg:schema', 'io.vantrel.Vantrel', 'name', 'token'], { input: 'T1' });

  const root = makeProject();
  const h = startHarness(root, { VANTREL_API_BASE_URL: api, VANTREL_S3_ENDPOINT: `http://127.0.0.1:${front}` });
  const requests = () => fs.readFileSync(serviceLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const keys = async () => {
    const listed = await get(s3rver, '/b?list-type=2');
    return [...listed.body.toString().matchAll(/<Key>([^<]*)<\/Key>/g)].map((m) => m[1]).sort();
  };
  let browser;
  try {
    await h.until(() => /^listening on [1-9]/m.test(h.out), 'the preview server', 120000);

    // First publish.
    const settingsBefore = JSON.parse(fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8'));
    let from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes('sheet: Confirm publish | Are you sure you wish to publish this project to the Vantrel service?  All files'), 'the first-publish sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === '201'), 'published', 120000);
    // The build passes report "100" and "200" of their own meanwhile.
    const statuses = h.reports(from).map((r) => r.status);
    const own = statuses.filter((s) => ['103', '104', '105', '201'].includes(s));
    assert.deepStrictEqual(own.slice(0, 2), ['103', '104'], statuses.join());
    assert.strictEqual(own[own.length - 1], '201', statuses.join());
    assert.ok(statuses.indexOf('100') >= 0 && statuses.indexOf('100') < statuses.indexOf('103'), statuses.join());
    const percentages = h.reports(from).filter((r) => r.status === '105').map((r) => r.percentage);
    assert.ok(percentages.length > 0 && percentages.every((p, i) => i === 0 || p > percentages[i - 1]), percentages.join());
    await h.until(() => /^progress: 0$/m.test(h.out.slice(from)), 'the progress box collapsed');
    await h.until(() => /^publishButton: on$/m.test(h.out.slice(from)), 'the publish button enabled again');
    const buttons = h.lines(from).filter((l) => l.startsWith('publishButton: '));
    assert.deepStrictEqual(buttons, ['publishButton: off', 'publishButton: on'], 'off during the upload, on after it');

    const sent = requests().filter((r) => r.target.startsWith('/v2/'));
    assert.deepStrictEqual(sent.map((r) => r.target), ['/v2/publish', '/v2/completepublish']);
    assert.strictEqual(sent[0].body, 'name=Shop&description=Tea%20%26%20cake&id=&domain=&password=');
    assert.deepStrictEqual(sent[0].headers.map(([n]) => n).filter((n) => !['Host', 'User-Agent', 'Content-Length'].includes(n)),
      ['content-type', 'Accept', 'Authorization', 'Authorization-Token']);
    assert.strictEqual(sent[1].body, 'name=Shop&id=p42');
    const settings = fs.readFileSync(path.join(root, 'vantrel.json'), 'utf8');
    assert.deepStrictEqual(JSON.parse(settings), Object.assign({}, settingsBefore, { publishedId: 'p42' }),
      'the id added after the other keys, which keep their values and order');
    assert.deepStrictEqual(Object.keys(JSON.parse(settings)), [...Object.keys(settingsBefore), 'publishedId']);
    assert.deepStrictEqual(await keys(), ['big.bin', 'collections.zip', 'collections/posts/hello.md', 'css/site.css',
      'css/site.min.css', 'images/logo.png', 'js/app.js', 'models/blog/post.json', 'templates/about.html.liquid',
      'templates/blog/post.html', 'templates/index.liquid', 'vantrel.json'].map((k) => `u1/shop/${k}`).sort());

    // Rewritten.
    const base = `${S3}/b/u1/shop/`;
    const index = (await get(s3rver, '/b/u1/shop/templates/index.liquid')).body.toString();
    assert.ok(index.includes(`{{ '${base}css/site.min.css' | asset_url: 'u1/shop' | stylesheet_tag }}`), index);
    assert.ok(index.includes(`<img src='${base}images/logo.png'>`), index);
    assert.ok(index.includes("{% raw %}{{ 'x.css' | asset_url }}{% endraw %}"), index);
    const app = (await get(s3rver, '/b/u1/shop/js/app.js')).body.toString();
    assert.ok(app.includes(`'${base}images/logo.png'`) && app.includes("'data/a.json'"), app);
    browser = await launchChromium(playwright);
    const page = await browser.newPage();
    const styles = [];
    page.on('response', (r) => { if (r.url().endsWith('.css')) styles.push(r.status()); });
    await page.goto(`${base}templates/blog/post.html`);
    assert.deepStrictEqual(styles, [200]);
    assert.strictEqual(await page.$eval('h1', (e) => getComputedStyle(e).color), 'rgb(18, 52, 86)');

    // Download into an empty folder: the rewriting undone, scripts as stored, no archive.
    const folder = path.join(work, 'download');
    fs.mkdirSync(folder);
    from = h.out.length;
    h.send(`download p42 ${folder}`);
    await h.until(() => /^posted: endDownloadProject$/m.test(h.out.slice(from)), 'the download');
    assert.deepStrictEqual(h.lines(from).filter((l) => l.startsWith('posted: ')),
      ['posted: startDownloadProject', 'posted: endDownloadProject']);
    assert.ok(!/^sheet: /m.test(h.out.slice(from)), h.out.slice(from));
    assert.ok(fs.readFileSync(path.join(folder, 'templates/index.liquid'), 'utf8')
      .includes("{{ '/css/site.min.css' | asset_url | stylesheet_tag }}"));
    assert.strictEqual(fs.readFileSync(path.join(folder, 'js/app.js'), 'utf8'), app);
    assert.ok(!fs.existsSync(path.join(folder, 'collections.zip')));

    // A later publish: the repeat sheet, the id, and only what changed.
    fs.writeFileSync(path.join(root, 'css/site.css'), 'h1{color:#654321}\n');
    fs.writeFileSync(path.join(root, 'templates/about.html.liquid'), '<p>About us</p>\n');
    fs.rmSync(path.join(root, 'js/app.js'));
    fs.writeFileSync(path.join(root, 'templates/new.liquid'), '<p>New</p>\n');
    from = h.out.length;
    h.send('publish');
    await h.until(() => h.out.slice(from).includes('sheet: Confirm publish | Are you sure you wish to publish this project to the Vantrel service?\n'), 'the repeat sheet');
    h.send('sheet OK');
    await h.until(() => h.reports(from).some((r) => r.status === '201'), 'published again', 120000);
    const second = requests().filter((r) => r.target === '/v2/publish').pop();
    assert.ok(second.body.includes('&id=p42&'), second.body);
    const stored = await keys();
    assert.ok(stored.includes('u1/shop/templates/about.liquid') && stored.includes('u1/shop/templates/about.html.liquid'));
    assert.ok(!stored.includes('u1/shop/js/app.js'));
    assert.ok(stored.includes('u1/shop/templates/new.liquid'));
    console.log('ok');
  } catch (e) {
    console.log(h.out.slice(-20000));
    console.log(h.err.slice(-20000));
    throw e;
  } finally {
    if (browser) await browser.close();
    await h.stop();
    s3.child.kill();
    service.child.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

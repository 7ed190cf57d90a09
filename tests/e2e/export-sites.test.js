// Real third-party sites exported by the static export and opened from disk. The clean-blog
// site template, made a template project, is exported through `vantrel-preview`'s "export"
// command: every local link of its pages and style sheets names a file of the export, and
// Chromium, with every request that is not file: aborted, opens the pages from disk without a
// failed request, shows the masthead images and follows the nav's "About" link. The
// html5-boilerplate dist folder as a project root comes out byte for byte.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { EventEmitter } = require('events');
const { requireBrowserOrSkip, launchChromium, waitFor } = require('./browser');
const { makeCleanBlogProject, available } = require('./clean-blog-project');
const { checkFolder } = require('./offline-links');
const { freePort } = require('./app');

const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const SKIP = 77;

const playwright = requireBrowserOrSkip();
if (!HARNESS || !fs.existsSync(HARNESS)) {
  console.log('SKIP: vantrel-preview was not given (VANTREL_PREVIEW_HARNESS)');
  process.exit(SKIP);
}
if (!available() || !fs.existsSync(path.join(__dirname, 'node_modules', 'html5-boilerplate', 'dist'))) {
  console.log('SKIP: the site templates are missing (run scripts/install-deps.sh)');
  process.exit(SKIP);
}

// Runs the harness on `root`, sends "export" once it serves, and resolves when the export's
// "200" report comes (rejects on "500").
async function exportThroughHarness(root, home) {
  const env = Object.assign({}, process.env, {
    HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
    XDG_RUNTIME_DIR: home, TMPDIR: home, QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0',
  });
  const child = spawn(HARNESS, ['--root', root], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const events = new EventEmitter();
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => { out += c.toString(); events.emit('change'); });
  child.stderr.on('data', (c) => { err += c.toString(); });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    await waitFor(events, () => /^listening on [1-9]/m.test(out), 'the preview server', 60000);
    child.stdin.write('export\n');
    const line = await waitFor(events, () => out.match(/^report \{"status":"(200|500)".*"processedPaths":\["Export"\]\}$/m), 'the export', 120000);
    assert.strictEqual(line[1], '200', `export failed: ${line[0]}`);
    await waitFor(events, () => out.includes('notification: Successfully converted'), 'the notification');
  } catch (e) {
    console.log(out);
    console.log(err.slice(-4000));
    throw e;
  } finally {
    child.stdin.end('quit\n');
    await exited;
  }
}

async function cleanBlog(base, browser) {
  const root = path.join(base, 'blog');
  makeCleanBlogProject(root, { port: await freePort() });
  await exportThroughHarness(root, path.join(base, 'home-blog'));
  const out = path.join(root, 'converted-html');
  for (const page of ['index.html', 'about/index.html', 'post/index.html', 'contact/index.html', 'css/styles.css',
    'js/scripts.js', 'assets/img/home-bg.jpg']) {
    assert.ok(fs.existsSync(path.join(out, page)), page);
  }

  const links = checkFolder(out, { file: true });
  assert.ok(links.links > 20, `links checked: ${links.links}`);
  assert.deepStrictEqual(links.missing, [], 'every local link resolves on disk');

  const context = await browser.newContext();
  const failed = [];
  const loaded = [];
  await context.route('**/*', (route) => (route.request().url().startsWith('file:') ? route.continue() : route.abort()));
  context.on('requestfailed', (request) => {
    if (request.url().startsWith('file:')) failed.push(`${request.url()} ${request.failure().errorText}`);
  });
  context.on('requestfinished', (request) => loaded.push(request.url()));
  const page = await context.newPage();
  const masthead = { 'index.html': 'home-bg.jpg', 'about/index.html': 'about-bg.jpg', 'post/index.html': 'post-bg.jpg',
    'contact/index.html': 'contact-bg.jpg' };
  for (const [file, image] of Object.entries(masthead)) {
    await page.goto('file://' + path.join(out, file), { waitUntil: 'load' });
    // The masthead's style attribute names its image; the browser loads it from disk.
    const complete = await page.evaluate(async (name) => {
      const header = document.querySelector('header.masthead');
      const url = header && getComputedStyle(header).backgroundImage.match(/url\("(.*)"\)/);
      if (!url || !url[1].endsWith(name)) return `no masthead ${name}: ${header && getComputedStyle(header).backgroundImage}`;
      const img = new Image();
      img.src = url[1];
      try {
        await img.decode();
        return `${img.naturalWidth > 0}`;
      } catch (e) {
        return `not loaded: ${url[1]}`;
      }
    }, image);
    assert.strictEqual(complete, 'true', `${file}: ${complete}`);
  }
  assert.deepStrictEqual(failed, [], 'no failed file: request');
  assert.ok(loaded.some((u) => u.endsWith('/css/styles.css')), 'the style sheet loaded');

  await page.goto('file://' + path.join(out, 'index.html'), { waitUntil: 'load' });
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('#navbarResponsive a:text-is("About")')]);
  assert.strictEqual(page.url(), 'file://' + path.join(out, 'about', 'index.html'));
  assert.deepStrictEqual(failed, [], 'no failed file: request after the click');
  await context.close();
}

async function boilerplate(base) {
  const dist = path.join(__dirname, 'node_modules', 'html5-boilerplate', 'dist');
  const root = path.join(base, 'h5bp');
  fs.cpSync(dist, root, { recursive: true });
  fs.writeFileSync(path.join(root, 'vantrel.json'),
    JSON.stringify({ projectName: 'H5', type: 'vantrel', serverHostname: '127.0.0.1', serverPort: await freePort() }));
  await exportThroughHarness(root, path.join(base, 'home-h5bp'));
  const out = path.join(root, 'converted-html');
  const visible = (dir, rel = '') => fs.readdirSync(path.join(dir, rel), { withFileTypes: true })
    .filter((e) => !e.name.startsWith('.'))
    .flatMap((e) => (e.isDirectory() ? visible(dir, path.join(rel, e.name)) : [path.join(rel, e.name)]));
  const files = visible(dist);
  assert.ok(files.length > 10, `dist files: ${files.length}`);
  for (const rel of files) {
    const exported = path.join(out, rel);
    assert.ok(fs.existsSync(exported), `${rel} is exported`);
    assert.ok(fs.readFileSync(exported).equals(fs.readFileSync(path.join(dist, rel))), `${rel} is exported byte for byte`);
  }
  const links = checkFolder(out);
  assert.deepStrictEqual(links.missing, [], 'every local link of html5-boilerplate resolves');
}

(async () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-export-e2e-'));
  const browser = await launchChromium(playwright);
  try {
    await cleanBlog(base, browser);
    await boilerplate(base);
    console.log('1 passed, 0 failed');
  } finally {
    await browser.close();
    fs.rmSync(base, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

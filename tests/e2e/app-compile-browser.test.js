// The real program and Chromium on a copy of tests/fixtures/compile: a Sass error's stylesheet
// hides the page and shows the error in monospace; fixing the source brings the page back.
// The CoffeeScript sources are left out while the CoffeeScript compiler is not wired.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip } = require('./app');
const { requireBrowserOrSkip, launchChromium } = require('./browser');

requireProgramOrSkip();
const playwright = requireBrowserOrSkip();

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'compile');
const BASE = 'http://127.0.0.1:7781';

async function main() {
  const app = new App();
  fs.cpSync(FIXTURE, app.project, { recursive: true });
  const r = app.project + '/';
  let browser;
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${app.project}`);
    browser = await launchChromium(playwright);
    const tab = await browser.newPage();
    const look = () => tab.evaluate(() => {
      const h1 = getComputedStyle(document.querySelector('h1'));
      const before = getComputedStyle(document.body, '::before');
      return { display: h1.display, color: h1.color, font: before.fontFamily, content: before.content };
    });

    await tab.goto(BASE + '/plain.html');
    let seen = await look();
    assert.strictEqual(seen.color, 'rgb(192, 57, 43)', 'the compiled colour');

    await new Promise((resolve) => setTimeout(resolve, 1000));  // one quiet second before the save
    fs.writeFileSync(app.file('styles/main.scss'), 'h1 { color: $nope; }\n');
    await app.loggedLine(`build pass: report 500 for ${r}styles`);
    await tab.goto(BASE + '/plain.html');
    seen = await look();
    assert.strictEqual(seen.display, 'none', 'the page content is hidden');
    assert.strictEqual(seen.font, 'monospace');
    assert.ok(seen.content.includes('Sass Error: Undefined variable'), seen.content);

    await new Promise((resolve) => setTimeout(resolve, 1000));
    const reports = app.countLines(`build pass: report 200 for ${r}styles`);
    fs.writeFileSync(app.file('styles/main.scss'), '@import "palette";\nh1 { color: $brand; }\n');
    await app.loggedLine(`build pass: report 200 for ${r}styles`, reports + 1);
    await tab.goto(BASE + '/plain.html');
    seen = await look();
    assert.strictEqual(seen.display, 'block');
    assert.strictEqual(seen.content, 'none');
    console.log('ok');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    if (browser) await browser.close();
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The real program and Chromium on a copy of tests/fixtures/compile: saving a Sass partial
// swaps the page's minified stylesheet in place (no reload: the page's own state survives);
// a Sass error's stylesheet hides the page and shows the error in monospace; fixing the source
// brings the page back.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip, settled } = require('./app');
const { requireBrowserOrSkip, launchChromium } = require('./browser');
const { socketClient, selfTest } = require('./compile-project');

requireProgramOrSkip();
const playwright = requireBrowserOrSkip();

const FIXTURE = path.join(__dirname, '..', 'fixtures', 'compile');

async function main() {
  const app = new App();
  fs.cpSync(FIXTURE, app.project, { recursive: true });
  const BASE = `http://127.0.0.1:${await app.ownPort()}`;
  const r = app.project + '/';
  let browser;
  let client;
  const followed = selfTest(app.project, app.events, () => app.log);
  try {
    await app.start();
    await app.loggedLine(`build pass: report 200 for ${app.project}`, 1, 120000);
    browser = await launchChromium(playwright);
    const tab = await browser.newPage();
    const look = () => tab.evaluate(() => {
      const h1 = getComputedStyle(document.querySelector('h1'));
      const before = getComputedStyle(document.body, '::before');
      return { display: h1.display, color: h1.color, font: before.fontFamily, content: before.content };
    });

    // A partial saved: main.scss compiles, main.min.css follows and is swapped in the page.
    await tab.goto(BASE + '/index.html');
    assert.strictEqual((await look()).color, 'rgb(192, 57, 43)', 'the compiled colour');
    // The self-test's passes of R would take up a change made meanwhile (and the removal of its
    // marker reloads the page): the mark is set after them.
    await followed.done();
    await settled(app);
    await tab.evaluate(() => { window.__m = 1; });
    client = socketClient(app.port);
    await client.opened();
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const processed = app.countLines('activity: Processed: main.scss to main.css');
    const styles = app.countLines(`build pass: report 200 for ${r}styles`);
    fs.writeFileSync(app.file('styles/_palette.scss'), '$brand: #2e86c1;\n');
    await app.loggedLine(`build pass: report 200 for ${r}styles`, styles + 1);
    await app.loggedLine('activity: Processed: main.scss to main.css', processed + 1);
    await client.heard('styles/main.min.css');
    // The swapped stylesheet's colour, waited for in the page.
    await tab.waitForFunction(() => getComputedStyle(document.querySelector('h1')).color === 'rgb(46, 134, 193)',
      null, { timeout: 20000 });
    assert.strictEqual(await tab.evaluate(() => window.__m), 1, 'the page was not reloaded');
    assert.ok(!client.messages.includes('live'), `no page reload asked for: ${client.messages}`);

    await tab.goto(BASE + '/plain.html');
    let seen = await look();
    assert.strictEqual(seen.color, 'rgb(46, 134, 193)', 'the compiled colour');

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
    followed.close();
    if (client) client.close();
    if (browser) await browser.close();
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

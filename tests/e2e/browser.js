// Shared set-up of the browser tests: the skip rule and Chromium as every test launches it.
'use strict';
const assert = require('assert');
const { EventEmitter } = require('events');
const fs = require('fs');
const path = require('path');

const CHROMIUM = '/usr/bin/chromium';
const SKIP = 77;

// Exits with the skip code when the browser or the npm packages are missing.
function requireBrowserOrSkip() {
  if (!fs.existsSync(CHROMIUM)) {
    console.log(`SKIP: ${CHROMIUM} is not installed`);
    process.exit(SKIP);
  }
  if (!fs.existsSync(path.join(__dirname, 'node_modules', 'playwright-core'))) {
    console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
    process.exit(SKIP);
  }
  return require('playwright-core');
}

async function launchChromium(playwright) {
  return playwright.chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Resolves with the first truthy value of `check()`, tested now and on every "change" that
// `emitter` emits; rejects after `ms` with `what`.
function waitFor(emitter, check, what, ms = 15000) {
  return new Promise((resolve, reject) => {
    let timer = null;
    const test = () => {
      let value;
      try {
        value = check();
      } catch (e) {
        finish();
        return reject(e);
      }
      if (value) {
        finish();
        resolve(value);
      }
    };
    const finish = () => {
      clearTimeout(timer);
      emitter.off('change', test);
    };
    timer = setTimeout(() => {
      finish();
      reject(new Error(`timed out waiting for ${what}`));
    }, ms);
    emitter.on('change', test);
    test();
  });
}

// A count of the loads of `tab` from now on, read by calling the result; its `events` says
// "change" on each load.
function loadCounter(tab) {
  let loads = 0;
  const count = () => loads;
  count.events = new EventEmitter();
  tab.on('load', () => { loads += 1; count.events.emit('change'); });
  return count;
}

// Writes `text` (a page whose h1 reads `heading`) to `file` and checks that `tab` reloads: the
// heading shows with the window's mark gone, and `loads()` has grown.
async function checkPageReload(tab, loads, file, text, heading) {
  await tab.evaluate(() => { window.__m = 1; });
  const before = loads();
  fs.writeFileSync(file, text);
  await tab.waitForFunction((h) => document.querySelector('h1') && document.querySelector('h1').textContent === h &&
    window.__m === undefined, heading, { timeout: 20000 });
  // The new document can show its heading before its load event has reached us.
  await waitFor(loads.events, () => loads() > before, 'a new load', 20000).catch(() => {});
  assert.ok(loads() > before, 'a new load');
}

// Writes a stylesheet that makes the h1 green to `file` and checks that `tab` swaps it in place:
// the colour shows, the window keeps its mark, and `loads()` stays as it was.
async function checkStylesheetSwap(tab, loads, file) {
  await tab.evaluate(() => { window.__m = 2; });
  const before = loads();
  fs.writeFileSync(file, 'h1 { color: rgb(0, 128, 0); }');
  await tab.waitForFunction(() => getComputedStyle(document.querySelector('h1')).color === 'rgb(0, 128, 0)',
    null, { timeout: 20000 });
  assert.strictEqual(await tab.evaluate(() => window.__m), 2);
  assert.strictEqual(loads(), before, 'no reload for a stylesheet');
}

module.exports = { requireBrowserOrSkip, launchChromium, waitFor, loadCounter, checkPageReload, checkStylesheetSwap };

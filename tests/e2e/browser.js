// Shared set-up of the browser tests: the skip rule and Chromium as every test launches it.
'use strict';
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

module.exports = { requireBrowserOrSkip, launchChromium, waitFor };

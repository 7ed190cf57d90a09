// Following the leader with the live-refresh client script in Chromium: a page that opens
// announces its URL, the other pages go there, and a page that arrived by following does not
// announce itself again, so pages never bounce between each other. Once with the script as
// written, once as start-up serves it, minified.
'use strict';
const { requireBrowserOrSkip, launchChromium, waitFor } = require('./browser');
const playwright = requireBrowserOrSkip();
const { startServer } = require('./liveServer');

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function followTheLeader(minified) {
  const { origin, state, changes, devices, pageUrls, close } = await startServer({ leader: true, minified });
  const browser = await launchChromium(playwright);
  try {
    const context = await browser.newContext();
    const a = await context.newPage();
    await a.goto(`${origin}/index.html`);
    await waitFor(changes, () => pageUrls().length === 1, 'page A to announce its URL');
    check(pageUrls()[0] === `${origin}/index.html`, `A announced ${pageUrls()[0]}`);

    // B opens another page: A follows it there.
    const b = await context.newPage();
    const followed = a.waitForURL(`${origin}/about.html`, { timeout: 15000 });
    await b.goto(`${origin}/about.html`);
    await followed;
    check(pageUrls()[1] === `${origin}/about.html`, `B announced ${pageUrls()[1]}`);

    // A, after following, connects and describes its device, but does not announce its URL.
    const devicesBefore = devices().length;
    await waitFor(changes, () => devices().slice(devicesBefore).some((d) => d.url === `${origin}/about.html`),
      'page A to connect again after following');
    check(pageUrls().length === 2, `pages announced ${JSON.stringify(pageUrls())}`);
    check(a.url() === `${origin}/about.html` && b.url() === `${origin}/about.html`, 'the pages moved on');
    check(state.badUpgrades === 0, 'the script asked for another socket path');
  } finally {
    await browser.close();
    close();
  }
}

async function main() {
  await followTheLeader(false);
  await followTheLeader(true);
}

main().then(() => {
  console.log('1 passed, 0 failed');
  process.exit(0);
}, (error) => {
  console.error(error && error.stack ? error.stack : error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

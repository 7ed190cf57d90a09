// The live-refresh client script alone, in Chromium, against a small static + WebSocket server
// of this test's own: a "live" message brings a new load of the page; a stylesheet path swaps
// that sheet in place, without a new load, with a cache-busting query; the page describes its
// device on connecting and sends an empty user agent when it goes away.
'use strict';
const { requireBrowserOrSkip, launchChromium, waitFor } = require('./browser');
const playwright = requireBrowserOrSkip();

const { startServer } = require('./liveServer');

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  const { origin, state, changes, broadcast, devices, close } = await startServer({ leader: false });
  const browser = await launchChromium(playwright);
  try {
    const tab = await browser.newPage();
    await tab.goto(`${origin}/index.html`);
    await waitFor(changes, () => state.sockets.length === 1, 'the page to open its socket');
    const first = await waitFor(changes, () => devices()[0], 'the first device message');
    check(first.id === 'S1', `device id is ${first.id}`);
    check(first.userAgent && first.userAgent.includes('Chrome'), `userAgent is "${first.userAgent}"`);
    check(/^\d+x\d+$/.test(first.window) && /^\d+x\d+$/.test(first.screen), 'window and screen sizes');
    check(first.url === `${origin}/index.html`, `device url is ${first.url}`);
    check(!state.received.some((t) => t.startsWith('http')), 'a page that does not lead sent its URL');

    // "live": a new load of the page, showing the new text.
    await tab.evaluate(() => { window.__m = 1; });
    state.heading = 'two';
    const loadsBefore = state.pageLoads;
    const reloaded = tab.waitForEvent('load', { timeout: 15000 });
    broadcast('live');
    await reloaded;
    check(state.pageLoads === loadsBefore + 1, 'the page was not requested again');
    check(await tab.textContent('h1') === 'two', 'the new load does not show "two"');
    check(await tab.evaluate(() => window.__m) === undefined, 'the window survived a reload');

    // A stylesheet path: the sheet swaps in place, no load, no second stylesheet left behind.
    await waitFor(changes, () => state.sockets.length === 1, 'the reloaded page to reconnect');
    await tab.evaluate(() => { window.__m = 2; });
    state.colour = 'rgb(0, 128, 0)';
    const loadsThen = state.pageLoads;
    broadcast('css/site.css');
    await tab.waitForFunction(
      () => getComputedStyle(document.querySelector('h1')).color === 'rgb(0, 128, 0)', null, { timeout: 15000 });
    await tab.waitForFunction(() => document.querySelectorAll('link[rel=stylesheet]').length === 1, null,
      { timeout: 15000 });
    check(await tab.evaluate(() => window.__m) === 2, 'the stylesheet swap reloaded the page');
    check(state.pageLoads === loadsThen, 'the page was requested again');
    const href = await tab.evaluate(() => document.querySelector('link[rel=stylesheet]').href);
    check(href.includes('_vantrelCache='), `the new link's href is ${href}`);

    // A second swap replaces the marker instead of adding another.
    state.colour = 'rgb(0, 0, 255)';
    broadcast('/css/site.css');
    await tab.waitForFunction(
      () => getComputedStyle(document.querySelector('h1')).color === 'rgb(0, 0, 255)', null, { timeout: 15000 });
    const again = await tab.evaluate(() => document.querySelector('link[rel=stylesheet]').href);
    check(again.split('_vantrelCache').length === 2, `the second href is ${again}`);

    // Leaving the page: an empty user agent removes the device at once.
    const before = devices().length;
    await tab.goto('about:blank');
    await waitFor(changes, () => devices().slice(before).some((d) => d.userAgent === ''),
      'the empty user agent on leaving');
    check(state.badUpgrades === 0, 'the script asked for another socket path');
  } finally {
    await browser.close();
    close();
  }
}

main().then(() => {
  console.log('1 passed, 0 failed');
  process.exit(0);
}, (error) => {
  console.error(error && error.stack ? error.stack : error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

// Chromium on a simple-mode project through the program's proxy (partner.js on the project
// folder): a saved page reloads, a saved stylesheet is swapped in place, and the partner's own
// WebSocket works through the proxy's port. The remote inspector takes what Chromium sends: the
// page's target script connects, and the inspector's own page lists that page as its target.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { EventEmitter } = require('events');
const {
  requireBrowserOrSkip, launchChromium, waitFor, loadCounter, checkPageReload, checkStylesheetSwap,
} = require('./browser');
const { App, freePort, page, requireProgramOrSkip } = require('./app');

const playwright = requireBrowserOrSkip();
requireProgramOrSkip();
const NODEBIN = path.join(__dirname, '..', '..', 'resources', 'nodebin');
if (!fs.existsSync(path.join(NODEBIN, 'node_modules', 'http-proxy'))) {
  console.log('SKIP: resources/nodebin/node_modules is missing (run scripts/install-deps.sh)');
  process.exit(77);
}
const WebSocket = require('ws');
const { startPartner } = require('./partner');

async function main() {
  const app = new App();
  const P = app.port = await freePort();
  const BASE = `http://127.0.0.1:${P}`;
  let R;
  do R = await freePort(); while (R === P);
  const partner = await startPartner(app.project);
  fs.writeFileSync(app.file('vantrel.json'), JSON.stringify({
    projectName: 'S', type: 'simple', serverHostname: '127.0.0.1', serverPort: P,
    simpleModePartnerServer: `127.0.0.1:${partner.port}`, remoteDebugPort: R,
  }));
  fs.writeFileSync(app.file('index.html'), page('one'));
  fs.mkdirSync(app.file('css'));
  fs.writeFileSync(app.file('css/site.css'), 'h1 { color: rgb(255, 0, 0); }');
  let browser;
  let listener;
  try {
    await app.start();
    await app.logged(`build pass: report 200 for ${app.project}`);
    // A socket client through the proxy hears what the pages hear, and their announcements.
    const events = new EventEmitter();
    const heard = [];
    for (let i = 0; i < 400 && !listener; i += 1) {
      const ws = new WebSocket(`ws://127.0.0.1:${P}/vantrel_ws`);
      const opened = await new Promise((resolve) => {
        ws.on('open', () => resolve(true));
        ws.on('error', () => resolve(false));
      });
      if (opened) listener = ws;
      else await new Promise((r) => setTimeout(r, 25));
    }
    assert.ok(listener, 'the proxy forwards the live-refresh socket');
    listener.on('message', (data) => { heard.push(data.toString()); events.emit('change'); });

    browser = await launchChromium(playwright);
    const tab = await browser.newPage();
    const loads = loadCounter(tab);
    await tab.goto(BASE + '/');
    await waitFor(events, () => heard.includes(BASE + '/'), 'the page announcing itself', 20000);
    assert.strictEqual(await tab.evaluate(() => document.querySelector('h1').textContent), 'one');

    const announced = heard.filter((m) => m === BASE + '/').length;
    await checkPageReload(tab, loads, app.file('index.html'), page('two'), 'two');

    // Wait for the reloaded page's socket before the next save.
    await waitFor(events, () => heard.filter((m) => m === BASE + '/').length > announced, 'the reloaded page', 20000);
    await checkStylesheetSwap(tab, loads, app.file('css/site.css'));

    // The partner's own socket, from the page, through the proxy's port.
    const echo = await tab.evaluate((url) => new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      ws.onopen = () => ws.send('hi');
      ws.onmessage = (e) => resolve(e.data);
      ws.onerror = () => reject(new Error('socket error'));
    }), `ws://127.0.0.1:${P}/echo`);
    assert.strictEqual(echo, 'echo hi');

    // The inspector's page at the page's debug session lists the page once its target script
    // (loaded by a tag, without an Origin) has made its channel from the page's origin; the
    // inspector's page makes its own channel from the inspector's origin.
    const session = (await tab.context().cookies()).find((c) => c.name === 'VanDebugSession');
    assert.ok(session, 'the proxy set a debug session');
    const inspector = await browser.newPage();
    await inspector.goto(`http://127.0.0.1:${R}/client/#${session.value}`);
    await inspector.waitForFunction((listed) => document.body.innerText.includes(listed),
      `id: ${session.value}] - ${BASE}/`, { timeout: 30000 });
    console.log('ok');
  } finally {
    if (listener) listener.terminate();
    if (browser) await browser.close();
    await app.stop();
    await partner.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The live-refresh client script alone, in Chromium, against a small static + WebSocket server
// of this test's own: a "live" message brings a new load of the page; a stylesheet path swaps
// that sheet in place, without a new load, with a cache-busting query; the page describes its
// device on connecting and sends an empty user agent when it goes away.
'use strict';
const { requireBrowserOrSkip, launchChromium, waitFor } = require('./browser');
const playwright = requireBrowserOrSkip();
const { WebSocketServer } = require('ws');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const path = require('path');

const resources = process.env.VANTREL_RESOURCES || path.join(__dirname, '..', '..', 'resources');
const scriptTemplate = fs.readFileSync(path.join(resources, 'socket.js'), 'utf8');

const changes = new EventEmitter();
const state = {
  heading: 'one',
  colour: 'rgb(255, 0, 0)',
  pageLoads: 0,
  sockets: [],
  received: [],  // texts from pages, in order
  badUpgrades: 0,
};
const note = () => changes.emit('change');

function fill(template, values) {
  let text = template;
  for (const [key, value] of Object.entries(values)) text = text.split(`[${key}]`).join(value);
  return text;
}

function page() {
  return `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/css/site.css"></head>
<body><h1>${state.heading}</h1>
<script src="/_vantrel_liverefresh"></script></body></html>`;
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/' || url.pathname === '/index.html') {
    state.pageLoads++;
    note();
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    return res.end(page());
  }
  if (url.pathname === '/css/site.css') {
    res.writeHead(200, { 'Content-Type': 'text/css', 'Cache-Control': 'max-age=3600' });
    return res.end(`h1 { color: ${state.colour}; }`);
  }
  if (url.pathname === '/_vantrel_liverefresh') {
    const port = String(server.address().port);
    const body = fill(scriptTemplate, {
      GUID: 'C0FFEE00-0000-4000-8000-000000000001',
      HOSTNAME: '127.0.0.1',
      PORT: port,
      PROTOCOLANDHOST: `http://127.0.0.1:${port}`,
      LEADER: 'false',
      REMOTEDEBUGPORT: '9222',
      VANDEBUGSESSION: 'S1',
    });
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'max-age=0' });
    return res.end(body);
  }
  res.writeHead(404);
  res.end();
});

const wss = new WebSocketServer({ noServer: true });
server.on('upgrade', (req, socket, head) => {
  if (req.url !== '/vantrel_ws') {
    state.badUpgrades++;
    socket.destroy();
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    state.sockets.push(ws);
    ws.on('message', (data, isBinary) => {
      if (!isBinary) state.received.push(data.toString());
      note();
    });
    ws.on('close', () => {
      state.sockets = state.sockets.filter((s) => s !== ws);
      note();
    });
    note();
  });
});

function broadcast(text) {
  for (const ws of state.sockets) ws.send(text);
}

function devices() {
  return state.received.filter((t) => t.includes('userAgent')).map((t) => JSON.parse(t));
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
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
    for (const ws of wss.clients) ws.terminate();
    server.close();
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

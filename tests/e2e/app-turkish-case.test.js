// The real program under a Turkish locale (LANG and LC_ALL tr_TR.UTF-8), whose C library has
// no lower-case "i" for "I": the names that the settings and the web define still match in
// ASCII, as in every locale. A template page asked for with a capital I redirects once to its
// lower-case address; the folders the settings hide stay hidden whatever the letter case of the
// request or of the settings key; a host name with an I is answered when the browser sends it
// in lower case, by the pages and by the live-refresh socket's origin check.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { waitFor } = require('./browser');
const { App, freePort, requireProgramOrSkip, requireSocketOrSkip, withApp } = require('./app');

requireProgramOrSkip();
const WebSocket = requireSocketOrSkip();

const LOCALE = 'tr_TR.UTF-8';
const installed = spawnSync('locale', ['-a']);
if (installed.status !== 0 || !String(installed.stdout).split('\n').some((l) => /^tr_TR\.utf-?8$/i.test(l))) {
  console.log(`SKIP: the locale ${LOCALE} is not installed (scripts/install-deps.sh --tests makes it)`);
  process.exit(77);
}

// `host`: the Host header (raw bytes as latin1 characters), else the address itself.
function get(port, target, host) {
  return new Promise((resolve, reject) => {
    const headers = host ? { Host: host } : {};
    http.get({ host: '127.0.0.1', port, path: target, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, location: res.headers.location,
        body: Buffer.concat(chunks).toString() }));
    }).on('error', reject);
  });
}

// A client of the live-refresh socket asked for at `host` by a page of `site` (both without the
// port); `opened()` resolves with 101 once it is open, or with the status of the refusal.
function socket(port, site, host = site) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/vantrel_ws`, { origin: `http://${site}:${port}`,
    headers: { Host: `${host}:${port}` } });
  const events = new EventEmitter();
  const c = { ws, messages: [], status: 0 };
  ws.on('message', (data, binary) => {
    if (!binary) c.messages.push(data.toString());
    events.emit('change');
  });
  ws.on('unexpected-response', (req, res) => {
    c.status = res.statusCode;
    res.resume();
    events.emit('change');
  });
  ws.on('open', () => {
    c.status = 101;
    events.emit('change');
  });
  ws.on('error', () => events.emit('change'));
  c.opened = () => waitFor(events, () => c.status, `the socket as ${site}`, 20000);
  c.heard = (text) => waitFor(events, () => c.messages.includes(text), `"${text}" on the socket`, 20000);
  return c;
}

async function main() {
  const app = new App();
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(app.file(rel)), { recursive: true });
    fs.writeFileSync(app.file(rel), text);
  };
  app.port = await freePort();
  // The key spelled with a capital I, as settings files may spell their keys.
  write('vantrel.json', JSON.stringify({ projectName: 'Case', type: 'vantrel', serverPort: app.port,
    serverHostname: 'DevIMac.local', IgnoreDir: ['ignore', 'Inside'] }));
  write('templates/info.liquid', '<!DOCTYPE html><html><head></head><body><h1>INFO PAGE</h1></body></html>');
  write('Ignore/secret.txt', 'SECRET ONE');
  write('inside/hidden.txt', 'SECRET TWO');
  write('Images/pic.txt', 'a picture');

  await withApp(app, async () => {
    await app.start([], { env: { LANG: LOCALE, LC_ALL: LOCALE } });
    const port = app.port;

    // A template page asked for with a capital I: one redirect to the lower-case address, whose
    // answer is the page.
    for (const target of ['/Info', '/INFO', '/Info/']) {
      const first = await get(port, target);
      assert.strictEqual(first.status, 302, `${target}: ${first.status} ${first.location}`);
      assert.strictEqual(first.location, '/info', target);
    }
    const info = await get(port, '/info');
    assert.strictEqual(info.status, 200, info.body.slice(0, 300));
    assert.ok(info.body.includes('INFO PAGE'), info.body.slice(0, 300));

    // The folders the settings hide, in any letter case on either side; a folder with an I that
    // they do not hide is served.
    for (const target of ['/Ignore/secret.txt', '/IGNORE/secret.txt', '/ignore/secret.txt', '/%49gnore/secret.txt',
      '/inside/hidden.txt', '/INSIDE/hidden.txt', '/Inside/hidden.txt']) {
      const reply = await get(port, target);
      const shown = `${target}: ${reply.status} ${reply.body.slice(0, 200)}`;
      assert.notStrictEqual(reply.status, 200, shown);
      assert.ok(!reply.body.includes('SECRET'), shown);
    }
    const shown = await get(port, '/Images/pic.txt');
    assert.deepStrictEqual([shown.status, shown.body], [200, 'a picture']);

    // The host named in the settings, as the browser sends it (in lower case) and otherwise; a
    // dotless "ı" makes another name.
    for (const host of [`devimac.local:${port}`, `DEVIMAC.LOCAL:${port}`, `DevIMac.local:${port}`]) {
      const reply = await get(port, '/info', host);
      assert.strictEqual(reply.status, 200, `${host}: ${reply.status} ${reply.body.slice(0, 200)}`);
      assert.ok(reply.body.includes('INFO PAGE'), host);
    }
    assert.strictEqual((await get(port, '/info', `dev\xc4\xb1mac.local:${port}`)).status, 403);

    // The live-refresh socket of a page at that host, asked for there or at the address; the page
    // addresses it relays. A page of the other name is refused by the origin check alone.
    const sockets = [socket(port, 'devimac.local'), socket(port, 'devimac.local', '127.0.0.1'),
      socket(port, 'dev\xc4\xb1mac.local', '127.0.0.1')];
    try {
      assert.deepStrictEqual(await Promise.all(sockets.map((c) => c.opened())), [101, 101, 403]);
      const address = `http://devimac.local:${port}/info`;
      sockets[0].ws.send(address);
      await sockets[1].heard(address);
    } finally {
      for (const c of sockets) c.ws.terminate();
    }
  });
}

main().catch((error) => {
  console.log(error && error.stack ? error.stack : error);
  process.exit(1);
});

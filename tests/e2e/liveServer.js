// A small static + WebSocket server of the browser tests' own, in the role of the preview server
// for the live-refresh client script: pages at "/<name>.html" carry a stylesheet and the script
// tag; "/_vantrel_liverefresh" serves resources/socket.js with its values filled in; sockets
// open on "/vantrel_ws". With `minified`, the script is first minified as the application does at
// start-up (the minifier engine, run through vantrel-tool). Like the application, it relays every text that is not a device
// message to every open socket, the sender included.
'use strict';
const { execFileSync } = require('child_process');
const { WebSocketServer } = require('ws');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const path = require('path');

const resources = process.env.VANTREL_RESOURCES || path.join(__dirname, '..', '..', 'resources');

function fill(template, values) {
  let text = template;
  for (const [key, value] of Object.entries(values)) text = text.split(`[${key}]`).join(value);
  return text;
}

// socket.js as start-up minifies it.
function minifiedScript() {
  const tool = process.env.VANTREL_TOOL;
  if (!tool) throw new Error('VANTREL_TOOL is not set: the minified script cannot be made');
  const result = JSON.parse(execFileSync(tool, ['uglify-live', path.join(resources, 'socket.js')], { encoding: 'utf8' }));
  if (result.exception) throw new Error(`socket.js was not minified: ${result.exception}`);
  return result.output;
}

async function startServer({ leader, minified = false }) {
  const scriptTemplate = minified ? minifiedScript() : fs.readFileSync(path.join(resources, 'socket.js'), 'utf8');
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

  const page = () => `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/css/site.css"></head>
<body><h1>${state.heading}</h1>
<script src="/_vantrel_liverefresh"></script></body></html>`;

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (/^\/[a-z]+\.html$/.test(url.pathname)) {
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
        LEADER: leader ? 'true' : 'false',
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
  const broadcast = (text) => {
    for (const ws of state.sockets) ws.send(text);
  };
  server.on('upgrade', (req, socket, head) => {
    if (req.url !== '/vantrel_ws') {
      state.badUpgrades++;
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      state.sockets.push(ws);
      ws.on('message', (data, isBinary) => {
        if (isBinary) return;
        const text = data.toString();
        state.received.push(text);
        if (!/useragent/i.test(text)) broadcast(text);
        note();
      });
      ws.on('close', () => {
        state.sockets = state.sockets.filter((s) => s !== ws);
        note();
      });
      note();
    });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    state,
    changes,
    broadcast,
    devices: () => state.received.filter((t) => /useragent/i.test(t)).map((t) => JSON.parse(t)),
    pageUrls: () => state.received.filter((t) => !/useragent/i.test(t)),
    close: () => {
      for (const ws of wss.clients) ws.terminate();
      server.close();
    },
  };
}

module.exports = { startServer };

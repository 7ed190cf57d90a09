// What the proxy script's own tests share: a free port, a plain request, the proxy started on
// an argument vector, its readiness, and a stand-in of the preview server.
'use strict';
const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const http = require('http');
const path = require('path');
const WebSocket = require('ws');
const { freePort } = require('./app');

const NODEBIN = path.join(__dirname, '..', '..', 'resources', 'nodebin');
const SCRIPT = path.join(NODEBIN, 'vantrel-proxy.js');
const LIVE = "<script async='async' src='/_vantrel_liverefresh'></script>";

function request(port, target, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Answers once the port does (an answer is the proxy's only sign of being ready). A proxy that
// ends first fails the wait at once with what it wrote; a busy machine may take its time.
async function answers(port, proxy) {
  const deadline = Date.now() + 90000;
  for (;;) {
    try {
      return await request(port, '/_vantrel_update');
    } catch (e) {
      if (proxy && (proxy.child.exitCode !== null || proxy.child.signalCode !== null)) {
        throw new Error(`the proxy ended before it answered on ${port}: ${proxy.err}`);
      }
      if (Date.now() > deadline) throw new Error(`nothing answers on ${port}: ${e.message}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

// The stand-in preview server: its live-refresh script and socket.
function startPreview() {
  const log = [];
  const server = http.createServer((req, res) => {
    log.push(req.url);
    res.writeHead(200, { 'content-type': 'application/javascript' });
    res.end(`preview ${req.url}`);
  });
  const sockets = new WebSocket.WebSocketServer({ server, path: '/vantrel_ws' });
  sockets.on('connection', (ws) => ws.send('preview socket'));
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port, log, close: () => new Promise((d) => { server.closeAllConnections(); server.close(d); }),
  })));
}

function startProxy(argv) {
  const child = spawn(process.execPath, [SCRIPT, ...argv], { stdio: ['pipe', 'pipe', 'pipe'] });
  const p = { child, out: '', err: '', events: new EventEmitter() };
  child.stdout.on('data', (c) => { p.out += c; p.events.emit('change'); });
  child.stderr.on('data', (c) => { p.err += c; p.events.emit('change'); });
  p.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return p;
}

module.exports = { NODEBIN, SCRIPT, LIVE, freePort, request, answers, startPreview, startProxy };

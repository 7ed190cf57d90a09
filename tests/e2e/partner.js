// A partner server for the simple-mode proxy's tests, on 127.0.0.1: serves the files of a folder
// and a few special paths, logs every request it gets ("METHOD target") and counts the
// connections it accepts.
//   /gz/<file>       the file gzip-encoded
//   /chunked/<file>  the file in chunked transfer, in small pieces
//   /deflate/<file>, /br/<file>  the file in those encodings
//   /redirect        302 to http://127.0.0.1:<own port>/login
//   /cookie          a page with two Set-Cookie headers, one with a Domain
//   /echo            a WebSocket that sends back what it gets
//   /silent          never answers
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.png': 'image/png', '.js': 'text/javascript' };

function startPartner(root, port = 0) {
  const log = [];
  const hanging = new Set();
  let connections = 0;
  const server = http.createServer((req, res) => {
    log.push(`${req.method} ${req.url}`);
    const own = server.address().port;
    const url = req.url.split('?')[0];
    if (url === '/redirect') {
      res.writeHead(302, { location: `http://127.0.0.1:${own}/login` });
      return res.end();
    }
    if (url === '/silent') {
      hanging.add(res);
      return undefined;
    }
    if (url === '/cookie') {
      res.writeHead(200, {
        'content-type': 'text/html',
        'set-cookie': [`a=1; Domain=127.0.0.1; Path=/; HttpOnly`, 'b=2; Path=/'],
      });
      return res.end('<html><body>cookies</body></html>');
    }
    const m = url.match(/^\/(gz|chunked|deflate|br)(\/.*)$/);
    const rel = m ? m[2] : url;
    const file = path.join(root, decodeURIComponent(rel === '/' ? '/index.html' : rel));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      return res.end('not found');
    }
    const body = fs.readFileSync(file);
    const type = TYPES[path.extname(file)] || 'application/octet-stream';
    const mode = m ? m[1] : 'plain';
    if (mode === 'chunked') {
      res.writeHead(200, { 'content-type': type });
      for (let i = 0; i < body.length; i += 7) res.write(body.subarray(i, i + 7));
      return res.end();
    }
    const encoders = { gz: ['gzip', zlib.gzipSync], deflate: ['deflate', zlib.deflateSync], br: ['br', zlib.brotliCompressSync] };
    const [encoding, encode] = encoders[mode] || [null, (b) => b];
    const sent = encode(body);
    const headers = { 'content-type': type, 'content-length': sent.length };
    if (encoding) headers['content-encoding'] = encoding;
    res.writeHead(200, headers);
    return res.end(req.method === 'HEAD' ? undefined : sent);
  });
  server.on('connection', () => { connections += 1; });
  const modules = path.join(__dirname, 'node_modules');
  const { WebSocketServer } = require(path.join(modules, 'ws'));
  const sockets = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    log.push(`UPGRADE ${req.url}`);
    if (req.url !== '/echo') return socket.destroy();
    return sockets.handleUpgrade(req, socket, head, (ws) => ws.on('message', (data) => ws.send(`echo ${data}`)));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({
        port: server.address().port,
        log,
        connections: () => connections,
        close: () => new Promise((done) => {
          for (const res of hanging) res.destroy();
          for (const ws of sockets.clients) ws.terminate();
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = { startPartner };

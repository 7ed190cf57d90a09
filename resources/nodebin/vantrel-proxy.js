// The simple-mode proxy: listens on LHOST:LPORT and forwards to the partner server (the user's
// own web server) at THOST:TPORT, putting the live-refresh tags into its HTML pages. The
// application's own paths ("/_vantrel_…" and the "/vantrel_ws" socket) go to the preview server
// at SOCKET ("host:port"). "/_vantrel_update" (sent by the application on every refresh) is
// answered here and written to standard output as one line.
//
// Only requests whose Host names this machine are answered, by the preview server's rule
// (vantrel-hosts.js): any other gets the preview's 403 before anything is forwarded.
//
// Connections to the partner are kept alive and shared (at most PARTNER_SOCKETS at once). A body
// that gets no tags goes on exactly as the partner sent it; a compressed page that gets them is
// inflated (to at most MAX_INFLATED: past that it goes on untagged) and sent gzip-compressed
// again to a browser that accepts gzip.
//
// Standard error carries failures only. The proxy ends on SIGTERM or when its standard input
// ends (the application went away).
'use strict';
const crypto = require('crypto');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const USAGE = 'usage: vantrel-proxy.js LHOST LPORT THOST TPORT SOCKETHOST:SOCKETPORT NODEBIN LEADER RDPORT\n';
const MAX_PAGE = 16 * 1024 * 1024;
const MAX_INFLATED = 32 * 1024 * 1024;
const PARTNER_SOCKETS = 64;
const PARTNER_TIMEOUT = 60 * 1000;
const REPORT_EVERY = 5 * 1000;

function usage(why) {
  process.stderr.write(`vantrel-proxy: ${why}\n${USAGE}`);
  process.exit(2);
}

function port(text, { zero = false } = {}) {
  if (!/^[0-9]{1,5}$/.test(text || '')) return null;
  const n = Number(text);
  return (n >= (zero ? 0 : 1) && n <= 65535) ? n : null;
}

const bracketed = (host) => (host.includes(':') && !host.startsWith('[') ? `[${host}]` : host);

const args = process.argv.slice(2);
if (args.length !== 8) usage(`expected 8 arguments, got ${args.length}`);
const [listenHost, listenPortText, targetHost, targetPortText, socketText, nodebin, leaderText, debugPortText] = args;
const listenPort = port(listenPortText);
const targetPort = port(targetPortText);
const debugPort = port(debugPortText, { zero: true });
const socketColon = socketText.lastIndexOf(':');
const socketHost = socketColon > 0 ? socketText.slice(0, socketColon).replace(/^\[(.*)\]$/, '$1') : '';
const socketPort = socketColon > 0 ? port(socketText.slice(socketColon + 1)) : null;
if (!listenHost) usage('the listen host is empty');
if (listenPort === null) usage(`bad listen port "${listenPortText}"`);
if (!targetHost) usage('the partner host is empty');
if (targetPort === null) usage(`bad partner port "${targetPortText}"`);
if (!socketHost || socketPort === null) usage(`bad preview server "${socketText}"`);
if (!nodebin) usage('the nodebin folder is empty');
if (leaderText !== 'true' && leaderText !== 'false') usage(`bad leader flag "${leaderText}"`);
if (debugPort === null) usage(`bad remote debug port "${debugPortText}"`);

const httpProxy = require(path.join(nodebin, 'node_modules', 'http-proxy'));
const { HOST_REFUSAL, allowedHost } = require(path.join(__dirname, 'vantrel-hosts.js'));

const partnerUrl = `http://${bracketed(targetHost)}:${targetPort}`;
const previewUrl = `http://${bracketed(socketHost)}:${socketPort}`;
const common = { changeOrigin: true, xfwd: true };
// Kept-alive connections to the partner; a request beyond the bound waits for a free one.
const partnerAgent = new http.Agent({ keepAlive: true, maxSockets: PARTNER_SOCKETS, maxFreeSockets: PARTNER_SOCKETS });
const partnerPages = httpProxy.createProxyServer({
  ...common, target: partnerUrl, selfHandleResponse: true, agent: partnerAgent,
});
const partnerSockets = httpProxy.createProxyServer({ ...common, target: partnerUrl, ws: true });
const preview = httpProxy.createProxyServer({ ...common, target: previewUrl, ws: true });

// ---- Reporting a partner that does not answer, at most every 5 s -------------------------------
let lastReport = 0;
function reportPartner(code) {
  const now = Date.now();
  if (now - lastReport < REPORT_EVERY) return;
  lastReport = now;
  process.stderr.write(`partner server ${partnerUrl} did not respond: ${code}\n`);
}

// ---- The tags ----------------------------------------------------------------------------------
const LIVE_TAG = "<script async='async' src='/_vantrel_liverefresh'></script>";

// The "VanDebugSession" id as the preview server reads it: "name=value" parts split at ";",
// the last such part wins, and only an id of letters, digits, "-" and "_" (at most 64) counts.
function sessionFromCookie(header) {
  if (!header) return null;
  let id = null;
  for (const part of String(header).split(';')) {
    const pieces = part.split('=');
    if (pieces.length !== 2) continue;
    if (pieces[0].trim() === 'VanDebugSession') id = pieces[1].trim();
  }
  return id !== null && id.length <= 64 && /^[A-Za-z0-9_-]*$/.test(id) ? id : null;
}

// The tags for one request, and the cookie to set when the session id is new.
function tagsFor(req) {
  if (debugPort <= 0) return { tags: LIVE_TAG, cookie: null };
  let id = sessionFromCookie(req.headers.cookie);
  let cookie = null;
  if (id === null) {
    id = crypto.randomUUID();
    cookie = `VanDebugSession=${id}; Path=/`;
  }
  const tags = `<script src='http://${bracketed(listenHost)}:${debugPort}/target/target-script-min.js#${id}'></script>\n` +
    LIVE_TAG;
  return { tags, cookie };
}

// The tags go before the last closing body tag ("</body>" in any letter case, HTML white space
// allowed before its ">"); a page without one gets none (null). The bytes are read as Latin 1, one
// character a byte, so the offset found is the byte offset.
const CLOSING_BODY = /<\/body[ \t\n\f\r]*>/gi;
function tagged(body, tags) {
  const text = body.toString('latin1');
  let at = -1;
  CLOSING_BODY.lastIndex = 0;
  for (let found; (found = CLOSING_BODY.exec(text)) !== null;) at = found.index;
  if (at < 0) return null;
  return Buffer.concat([body.subarray(0, at), Buffer.from(tags), body.subarray(at)]);
}

// ---- The partner's headers, as the client must see them ---------------------------------------
const partnerHostPorts = new Set([`${bracketed(targetHost)}:${targetPort}`.toLowerCase()]);
if (targetPort === 80) partnerHostPorts.add(bracketed(targetHost).toLowerCase());

function ownHost(req) {
  return req.headers.host || `${bracketed(listenHost === 'localhost' ? '127.0.0.1' : listenHost)}:${listenPort}`;
}

// Hop-by-hop fields stay on the partner's connection; this side frames its own reply.
const HOP_BY_HOP = new Set(['connection', 'keep-alive', 'proxy-connection', 'transfer-encoding', 'te', 'trailer',
  'upgrade']);

function outgoingHeaders(proxyRes, req) {
  const headers = {};
  for (const [name, value] of Object.entries(proxyRes.headers)) if (!HOP_BY_HOP.has(name)) headers[name] = value;
  const location = headers.location;
  if (location && proxyRes.statusCode >= 300 && proxyRes.statusCode < 400) {
    try {
      const url = new URL(location);
      if (url.protocol === 'http:' && partnerHostPorts.has(url.host.toLowerCase())) {
        headers.location = `http://${ownHost(req)}${url.pathname}${url.search}${url.hash}`;
      }
    } catch (e) {
      // A relative or broken address stays as it is.
    }
  }
  if (headers['set-cookie']) {
    headers['set-cookie'] = headers['set-cookie'].map((cookie) =>
      cookie.split(';').filter((part, i) => i === 0 || part.trim().split('=')[0].trim().toLowerCase() !== 'domain')
        .join(';'));
  }
  return headers;
}

// ---- Pages: buffered, decoded, tagged; everything else streams ---------------------------------
function encodingOf(proxyRes) {
  return (proxyRes.headers['content-encoding'] || 'identity').trim().toLowerCase();
}

function isPage(proxyRes, req) {
  if (req.method === 'HEAD' || [204, 206, 304].includes(proxyRes.statusCode)) return false;
  if (req.headers['user-agent'] === 'Vantrel') return false;
  if (!/^text\/html\b/i.test(proxyRes.headers['content-type'] || '')) return false;
  if (!['identity', 'gzip', 'x-gzip', 'deflate', 'br'].includes(encodingOf(proxyRes))) return false;
  const length = Number(proxyRes.headers['content-length']);
  return !(length > MAX_PAGE);
}

// The page's text; throws for a body that is not what it claims, or that inflates past the cap.
function decoded(body, encoding) {
  const capped = { maxOutputLength: MAX_INFLATED };
  switch (encoding) {
    case 'gzip': case 'x-gzip': return zlib.gunzipSync(body, capped);
    case 'deflate':
      try {
        return zlib.inflateSync(body, capped);
      } catch (e) {
        if (e.code === 'ERR_BUFFER_TOO_LARGE') throw e;
        return zlib.inflateRawSync(body, capped);
      }
    case 'br': return zlib.brotliDecompressSync(body, { maxOutputLength: 4 * MAX_PAGE });
    default: return body;
  }
}

// Whether the browser's Accept-Encoding takes gzip (a "gzip" or "*" that is not given q=0).
function acceptsGzip(req) {
  let gzip = null;
  let any = null;
  for (const item of String(req.headers['accept-encoding'] || '').split(',')) {
    const [name, ...params] = item.split(';').map((part) => part.trim().toLowerCase());
    let q = 1;
    for (const param of params) if (param.startsWith('q=')) q = Number(param.slice(2));
    const accepted = !(q === 0 || Number.isNaN(q));
    if (name === 'gzip' || name === 'x-gzip') gzip = gzip === null ? accepted : gzip || accepted;
    else if (name === '*') any = accepted;
  }
  return gzip !== null ? gzip : any === true;
}

function addVary(headers, field) {
  const vary = headers.vary;
  if (!vary) headers.vary = field;
  else if (!String(vary).split(',').some((v) => ['*', field.toLowerCase()].includes(v.trim().toLowerCase()))) {
    headers.vary = `${vary}, ${field}`;
  }
}

function streamOn(proxyRes, res, headers, already = []) {
  res.writeHead(proxyRes.statusCode, proxyRes.statusMessage, headers);
  for (const chunk of already) res.write(chunk);
  proxyRes.pipe(res);
}

partnerPages.on('proxyRes', (proxyRes, req, res) => {
  const headers = outgoingHeaders(proxyRes, req);
  if (!isPage(proxyRes, req)) {
    streamOn(proxyRes, res, headers);
    return;
  }
  const chunks = [];
  let size = 0;
  let streaming = false;
  proxyRes.on('data', (chunk) => {
    if (streaming) return;
    chunks.push(chunk);
    size += chunk.length;
    if (size > MAX_PAGE) {
      // Too large to hold: the rest streams as the partner sent it.
      streaming = true;
      proxyRes.removeAllListeners('data');
      proxyRes.removeAllListeners('end');
      streamOn(proxyRes, res, headers, chunks);
    }
  });
  proxyRes.on('end', () => {
    if (streaming) return;
    const raw = Buffer.concat(chunks);
    const encoding = encodingOf(proxyRes);
    const untouched = () => {
      res.writeHead(proxyRes.statusCode, proxyRes.statusMessage, headers);
      res.end(raw);
    };
    let body;
    try {
      body = decoded(raw, encoding);
    } catch (e) {
      // Not what it claims to be, or too large once inflated: passed on untouched.
      untouched();
      return;
    }
    const { tags, cookie } = tagsFor(req);
    if (cookie) headers['set-cookie'] = [...(headers['set-cookie'] || []), cookie];
    body = tagged(body, tags);
    if (body === null) {
      untouched();
      return;
    }
    if (encoding !== 'identity' && acceptsGzip(req)) {
      // It came compressed: it goes on compressed.
      body = zlib.gzipSync(body);
      headers['content-encoding'] = 'gzip';
      addVary(headers, 'Accept-Encoding');
    } else {
      delete headers['content-encoding'];
    }
    headers['content-length'] = String(body.length);
    res.writeHead(proxyRes.statusCode, proxyRes.statusMessage, headers);
    res.end(body);
  });
  proxyRes.on('error', () => res.destroy());
});

// A partner that refuses or stays silent: a page with the live tag, so it reloads on the next save.
// A kept connection that the partner closed just as it was reused is tried once more on a new one
// (for a request without a body).
function partnerFailed(err, req, res) {
  const code = (err && err.code) || 'ERROR';
  const sent = req && req.partnerRequest;
  if (sent && sent.reusedSocket && !req.partnerRetried && ['ECONNRESET', 'EPIPE'].includes(code) &&
      ['GET', 'HEAD'].includes(req.method) && res && !res.headersSent && !res.destroyed) {
    req.partnerRetried = true;
    partnerPages.web(req, res);
    return;
  }
  reportPartner(code);
  if (!res || typeof res.writeHead !== 'function') return;
  if (res.headersSent) {
    res.destroy();
    return;
  }
  const status = code === 'ETIMEDOUT' ? 504 : 502;
  const title = status === 504 ? '504 Gateway Timeout' : '502 Bad Gateway';
  const page = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title></head><body>` +
    `<h1>${title}</h1><p>The partner server did not respond.</p>${LIVE_TAG}</body></html>`;
  res.writeHead(status, { 'content-type': 'text/html; charset=utf-8', 'content-length': Buffer.byteLength(page) });
  res.end(page);
}

partnerPages.on('proxyReq', (proxyReq, req) => {
  // The browser's connection is its own: the partner's stays open for the next request (set, not
  // only removed: Node 18 closes a pooled connection whose Connection field was removed).
  proxyReq.setHeader('connection', 'keep-alive');
  proxyReq.removeHeader('keep-alive');
  req.partnerRequest = proxyReq;
  proxyReq.setTimeout(PARTNER_TIMEOUT, () => {
    const err = new Error('the partner server did not answer in time');
    err.code = 'ETIMEDOUT';
    proxyReq.destroy(err);
  });
});
partnerPages.on('error', partnerFailed);
partnerSockets.on('error', (err, req, socket) => {
  reportPartner((err && err.code) || 'ERROR');
  if (socket && socket.destroy) socket.destroy();
});
preview.on('error', (err, req, res) => {
  if (res && typeof res.writeHead === 'function' && !res.headersSent) {
    res.writeHead(502, { 'content-type': 'text/plain; charset=utf-8' });
    res.end('The preview server did not respond.');
  } else if (res && res.destroy) {
    res.destroy();
  }
});

// ---- The update request ------------------------------------------------------------------------
function queryValue(query, name) {
  let value = '';
  for (const pair of query.split('&')) {
    const eq = pair.indexOf('=');
    const key = eq < 0 ? pair : pair.slice(0, eq);
    if (key !== name) continue;
    const raw = eq < 0 ? '' : pair.slice(eq + 1);
    try { value = decodeURIComponent(raw); } catch (e) { value = raw; }
  }
  return value;
}

function answerUpdate(req, res, query) {
  const update = { guid: queryValue(query, 'guid'), url: queryValue(query, 'url') };
  const body = JSON.stringify(update);
  process.stdout.write(`update ${body}\n`);
  res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

// ---- Routing ------------------------------------------------------------------------------------
// The request target's path, lower-cased, and its query ('' without one).
function routeOf(req) {
  const target = req.url || '/';
  const q = target.indexOf('?');
  return { pathPart: (q < 0 ? target : target.slice(0, q)).toLowerCase(), query: q < 0 ? '' : target.slice(q + 1) };
}

function refuseHost(res) {
  res.writeHead(403, {
    'content-type': 'text/plain; charset=utf-8', 'cache-control': 'no-store',
    'content-length': Buffer.byteLength(HOST_REFUSAL),
  });
  res.end(HOST_REFUSAL);
}

function handle(req, res) {
  if (!allowedHost(req.headers.host, listenHost)) return refuseHost(res);
  const { pathPart, query } = routeOf(req);
  if (pathPart === '/_vantrel_update') return answerUpdate(req, res, query);
  if (pathPart.startsWith('/_vantrel_')) return preview.web(req, res);
  return partnerPages.web(req, res);
}

function upgrade(req, socket, head) {
  socket.on('error', () => socket.destroy());
  if (!allowedHost(req.headers.host, listenHost)) {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n' +
      `Content-Length: ${Buffer.byteLength(HOST_REFUSAL)}\r\nConnection: close\r\n\r\n${HOST_REFUSAL}`);
    return;
  }
  const { pathPart } = routeOf(req);
  if (pathPart === '/vantrel_ws') preview.ws(req, socket, head);
  else partnerSockets.ws(req, socket, head);
}

// ---- Listening ----------------------------------------------------------------------------------
const hosts = listenHost === 'localhost' ? ['127.0.0.1', '::1'] : [listenHost];
for (const host of hosts) {
  const server = http.createServer(handle);
  server.on('upgrade', upgrade);
  server.on('clientError', (err, socket) => socket.destroy());
  server.on('error', (err) => {
    // "localhost" without IPv6 on this machine still serves 127.0.0.1.
    if (host === '::1' && hosts.length > 1 && ['EADDRNOTAVAIL', 'EAFNOSUPPORT'].includes(err.code)) return;
    process.stderr.write(`vantrel-proxy: listen ${err.code || 'failed'}: ${bracketed(host)}:${listenPort}\n`);
    process.exit(1);
  });
  server.listen(listenPort, host);
}

process.on('SIGTERM', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();

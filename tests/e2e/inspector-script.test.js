// The remote inspector as the application runs it (node_modules/weinre/weinre with its argument
// vector): it answers this machine's names and addresses and refuses any other Host with the
// preview's 403, and it allows a cross-origin request only from the preview's own origins, never
// by echoing the Origin it is sent. Any other Origin, and any request marked cross-site, gets 403
// whatever its method, before a channel is made or reached; the requests a browser sends without
// an Origin (the target script's tag, the inspector's pages opened directly) are answered.
'use strict';
const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { NODEBIN, freePort, request } = require('./proxy-support');

const WRAPPER = path.join(NODEBIN, 'node_modules', 'weinre', 'weinre');
if (!fs.existsSync(WRAPPER) || !fs.existsSync(path.join(NODEBIN, 'node_modules', 'weinre-server'))) {
  console.log(`SKIP: ${WRAPPER} is missing (run scripts/install-deps.sh)`);
  process.exit(77);
}

// Answers once the port does; an inspector that ends first fails the wait at once, and a busy
// machine may take its time to start one.
async function answers(port, child) {
  const deadline = Date.now() + 90000;
  for (;;) {
    try {
      return await request(port, '/');
    } catch (e) {
      if (child.exitCode !== null || child.signalCode !== null) throw new Error(`the inspector ended before it answered on ${port}`);
      if (Date.now() > deadline) throw new Error(`nothing answers on ${port}: ${e.message}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

async function main() {
  const [D, V, W] = [await freePort(), await freePort(), await freePort()];
  const child = spawn(process.execPath, [WRAPPER, '--httpPort', String(D), '--boundHost', '127.0.0.1', '--vantrelPort', String(V)],
    { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, VANTREL_PAGE_PORT: String(W) } });
  let err = '';
  child.stderr.on('data', (c) => { err += c; });
  try {
    await answers(D, child);
    const machine = os.hostname().toLowerCase();
    const lan = Object.values(os.networkInterfaces()).flat().find((a) => a.family === 'IPv4' || a.family === 4).address;

    // Foreign names: the preview's refusal, on every path, before the stock server sees them.
    for (const host of ['evil.example', `evil.example:${D}`, 'localhost.evil', 'x.127.0.0.1.nip.example']) {
      for (const [method, target] of [['GET', '/'], ['GET', '/client/'], ['POST', '/ws/target'],
        ['GET', '/target/target-script-min.js']]) {
        const r = await request(D, target, { method, headers: { host } });
        assert.strictEqual(r.status, 403, `${host} ${method} ${target}`);
        assert.ok(r.body.toString().startsWith('This preview does not answer to that host name.'), r.body.toString());
        assert.strictEqual(r.headers['access-control-allow-origin'], undefined);
      }
    }
    // This machine's names and addresses are answered.
    for (const host of [`127.0.0.1:${D}`, `localhost:${D}`, `${lan}:${D}`, `[::1]:${D}`, machine, `${machine}.local:${D}`]) {
      const r = await request(D, '/target/target-script-min.js', { headers: { host } });
      assert.strictEqual(r.status, 200, host);
    }

    // Cross-origin: the preview's origins (its port and the pages' port) on this machine's names
    // and addresses get an allow header naming themselves; every other origin gets none.
    const post = (origin, method = 'POST') => request(D, '/ws/target', {
      method, headers: { host: `127.0.0.1:${D}`, origin, 'content-type': 'application/json' },
    });
    for (const origin of [`http://127.0.0.1:${V}`, `http://localhost:${W}`, `http://${lan}:${V}`, `http://${machine}:${W}`,
      `http://${machine}.local:${V}`, `HTTP://LOCALHOST:${V}`]) {
      for (const method of ['POST', 'OPTIONS']) {
        const r = await post(origin, method);
        assert.strictEqual(r.headers['access-control-allow-origin'], origin.toLowerCase(), `${method} ${origin}`);
        assert.strictEqual(r.headers.vary, 'Origin');
      }
    }
    // The debugging channel itself still opens for a page of the preview; channels are numbered
    // in the order they are made, so the next number shows that none was made in between.
    const channel = async () => {
      const r = await post(`http://127.0.0.1:${V}`);
      assert.strictEqual(r.status, 200, r.body.toString());
      return Number(JSON.parse(r.body).channel.replace(/^t-/, ''));
    };
    const first = await channel();

    // Other origins, and requests marked cross-site, are refused on every path and method before
    // the inspector sees them, simple requests (text/plain, no preflight) too.
    const foreign = ['http://evil.example', 'https://evil.example', `http://evil.example:${V}`, `http://1.2.3.4:${V}`,
      `http://127.0.0.1:${D + 1}`, `https://127.0.0.1:${V}`, `http://127.0.0.1:${V}.evil.example`, 'null', '',
      `http://127.0.0.1:${V}/`, `http://127.0.0.1:${V}, http://evil.example`];
    const refused = [...foreign.map((origin) => ({ origin })),
      { 'sec-fetch-site': 'cross-site' }, { origin: `http://127.0.0.1:${V}`, 'sec-fetch-site': 'cross-site' }];
    for (const extra of refused) {
      for (const [method, target] of [['POST', '/ws/client'], ['POST', '/ws/target'], ['POST', `/ws/target/t-${first}`],
        ['GET', `/ws/target/t-${first}`], ['OPTIONS', '/ws/client'], ['PUT', '/ws/client'], ['GET', '/client/'],
        ['GET', '/target/target-script-min.js']]) {
        const r = await request(D, target, {
          method, headers: { host: `127.0.0.1:${D}`, 'content-type': 'text/plain', ...extra },
          body: method === 'POST' ? '["{}"]' : undefined,
        });
        const what = `${method} ${target} ${JSON.stringify(extra)}`;
        assert.strictEqual(r.status, 403, what);
        assert.strictEqual(r.body.toString(), 'The remote inspector answers only the pages of this preview and its own pages.\n', what);
        assert.strictEqual(r.headers['access-control-allow-origin'], undefined, what);
      }
    }
    assert.strictEqual(await channel(), first + 1);

    // What a browser sends without an Origin, and the inspector's own pages on its own origin.
    for (const [target, headers] of [
      ['/target/target-script-min.js', { 'sec-fetch-site': 'same-site', 'sec-fetch-dest': 'script' }],
      ['/target/target-script-min.js', {}],
      ['/client/', { 'sec-fetch-site': 'none', 'sec-fetch-dest': 'document' }],
      ['/client/', { 'sec-fetch-site': 'same-origin' }]]) {
      const r = await request(D, target, { headers: { host: `127.0.0.1:${D}`, ...headers } });
      assert.strictEqual(r.status, 200, `${target} ${JSON.stringify(headers)}`);
    }
    for (const origin of [`http://127.0.0.1:${D}`, `http://localhost:${D}`]) {
      const r = await request(D, '/ws/client', {
        method: 'POST', headers: { host: `127.0.0.1:${D}`, origin, 'sec-fetch-site': 'same-origin', 'content-type': 'text/plain' },
      });
      assert.strictEqual(r.status, 200, origin);
      assert.match(JSON.parse(r.body).channel, /^c-[0-9]+$/);
      assert.strictEqual(r.headers['access-control-allow-origin'], undefined);
    }
    assert.strictEqual(err, '');
    console.log('ok');
  } finally {
    child.kill('SIGTERM');
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

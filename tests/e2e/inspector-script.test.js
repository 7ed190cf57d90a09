// The remote inspector as the application runs it (node_modules/weinre/weinre with its argument
// vector): it answers this machine's names and addresses and refuses any other Host with the
// preview's 403, and it allows a cross-origin request only from the preview's own origins, never
// by echoing the Origin it is sent.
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
    for (const origin of ['http://evil.example', `http://evil.example:${V}`, `http://1.2.3.4:${V}`, `http://127.0.0.1:${D + 1}`,
      `https://127.0.0.1:${V}`, `http://127.0.0.1:${V}.evil.example`, 'null', `http://127.0.0.1:${V}/`]) {
      for (const method of ['POST', 'OPTIONS']) {
        const r = await post(origin, method);
        assert.strictEqual(r.headers['access-control-allow-origin'], undefined, `${method} ${origin}`);
      }
    }
    // The debugging channel itself still opens for a page of the preview.
    const opened = await post(`http://127.0.0.1:${V}`);
    assert.strictEqual(opened.status, 200);
    assert.ok(JSON.parse(opened.body).channel, opened.body.toString());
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

// The simple-mode proxy in front of a partner that accepts and never answers: after the proxy's
// minute of waiting the browser gets a 504 page that still carries the live tag (so the next save
// reloads it), and standard error says so once. It waits the real minute, so it stands alone.
'use strict';
const assert = require('assert');
const fs = require('fs');
const net = require('net');
const path = require('path');

const NODEBIN = path.join(__dirname, '..', '..', 'resources', 'nodebin');
for (const needed of [path.join(NODEBIN, 'node_modules', 'http-proxy'), path.join(__dirname, 'node_modules', 'ws')]) {
  if (!fs.existsSync(needed)) {
    console.log(`SKIP: ${needed} is missing (run scripts/install-deps.sh)`);
    process.exit(77);
  }
}
const { LIVE, freePort, request, answers, startPreview, startProxy } = require('./proxy-support');

async function main() {
  const held = [];
  const silent = net.createServer((socket) => held.push(socket));  // reads nothing, answers nothing
  await new Promise((r) => silent.listen(0, '127.0.0.1', r));
  const preview = await startPreview();
  const P = await freePort();
  const proxy = startProxy(['127.0.0.1', String(P), '127.0.0.1', String(silent.address().port),
    `127.0.0.1:${preview.port}`, NODEBIN, 'false', '0']);
  try {
    await answers(P, proxy);
    const started = Date.now();
    const r = await request(P, '/');
    const waited = Date.now() - started;
    assert.strictEqual(r.status, 504);
    assert.strictEqual(r.headers['content-type'], 'text/html; charset=utf-8');
    assert.ok(r.body.toString().includes('<title>504 Gateway Timeout</title>'), r.body.toString());
    assert.ok(r.body.toString().endsWith(`${LIVE}</body></html>`), r.body.toString());
    assert.ok(waited >= 59000, `the partner was given its minute (${waited} ms)`);
    assert.strictEqual(proxy.err, `partner server http://127.0.0.1:${silent.address().port} did not respond: ETIMEDOUT\n`);
    assert.strictEqual(held.length, 1, 'one connection to the partner');
    proxy.child.stdin.end();
    assert.deepStrictEqual(await proxy.exited, { code: 0, signal: null });
  } finally {
    proxy.child.kill('SIGKILL');
    for (const s of held) s.destroy();
    silent.close();
    await preview.close();
  }
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

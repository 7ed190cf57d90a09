// The simple-mode proxy script on its own, between partner.js and a stand-in of the preview
// server: tags in pages whatever their transfer, other bytes untouched, the partner's redirects
// and cookies, the update request, WebSockets both ways, the remote inspector's tag and cookie,
// a stopped partner, bad arguments, a busy port and the two ways it ends.
'use strict';
const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { waitFor } = require('./browser');

const NODEBIN = path.join(__dirname, '..', '..', 'resources', 'nodebin');
for (const needed of [path.join(NODEBIN, 'node_modules', 'http-proxy'), path.join(__dirname, 'node_modules', 'ws')]) {
  if (!fs.existsSync(needed)) {
    console.log(`SKIP: ${needed} is missing (run scripts/install-deps.sh)`);
    process.exit(77);
  }
}
const WebSocket = require('ws');
const { startPartner } = require('./partner');
const { LIVE, freePort, request, answers, startPreview, startProxy } = require('./proxy-support');

function socketMessage(url) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    ws.on('open', () => ws.send('hi'));
    ws.on('message', (data) => { resolve(data.toString()); ws.close(); });
    ws.on('error', reject);
  });
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-proxy-'));
  const page = '<!DOCTYPE html><html><head><title>t</title></head><body><h1>one</h1><p>a </body> in text</p></body></html>';
  fs.writeFileSync(path.join(root, 'index.html'), page);
  const png = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), Buffer.from('</body>'), Buffer.alloc(300, 7)]);
  fs.writeFileSync(path.join(root, 'img.png'), png);
  const partner = await startPartner(root);
  const preview = await startPreview();
  const P = await freePort();
  const base = ['127.0.0.1', String(P), '127.0.0.1', String(partner.port), `127.0.0.1:${preview.port}`, NODEBIN, 'false'];
  const proxies = [];
  try {
    const proxy = startProxy([...base, '0']);
    proxies.push(proxy);
    await answers(P);

    // Pages: the live tag before the last "</body>", whatever the partner's transfer.
    const expected = page.replace(/<\/body><\/html>$/, `${LIVE}</body></html>`);
    for (const target of ['/', '/gz/index.html', '/chunked/index.html', '/deflate/index.html', '/br/index.html']) {
      const r = await request(P, target, { headers: { 'accept-encoding': 'gzip, deflate, br' } });
      assert.strictEqual(r.status, 200, target);
      assert.strictEqual(r.body.toString(), expected, target);
      assert.strictEqual(r.headers['content-length'], String(r.body.length), target);
      assert.strictEqual(r.headers['content-encoding'], undefined, target);
      assert.strictEqual(r.headers['transfer-encoding'], undefined, target);
    }
    const own = await request(P, '/gz/index.html', { headers: { 'user-agent': 'Vantrel' } });
    assert.strictEqual(zlib.gunzipSync(own.body).toString(), page, 'the own agent gets the page as it is');
    const head = await request(P, '/', { method: 'HEAD' });
    assert.strictEqual(head.headers['content-length'], String(Buffer.byteLength(page)), 'HEAD untouched');
    for (const target of ['/img.png', '/chunked/img.png', '/gz/img.png']) {
      const image = await request(P, target);
      const bytes = target.startsWith('/gz/') ? zlib.gunzipSync(image.body) : image.body;
      assert.ok(bytes.equals(png), `the picture arrives byte for byte: ${target}`);
    }

    // The partner's redirect comes back to the proxy; only the Domain of its cookies goes.
    const moved = await request(P, '/redirect');
    assert.strictEqual(moved.status, 302);
    assert.strictEqual(moved.headers.location, `http://127.0.0.1:${P}/login`);
    const cookies = await request(P, '/cookie');
    assert.deepStrictEqual(cookies.headers['set-cookie'], ['a=1; Path=/; HttpOnly', 'b=2; Path=/']);

    // The update request is answered here and told on standard output, never forwarded.
    const update = await request(P, '/_vantrel_update?guid=G&url=css%2Fa.css');
    assert.strictEqual(update.status, 200);
    assert.strictEqual(update.headers['content-type'], 'application/json');
    assert.deepStrictEqual(JSON.parse(update.body), { guid: 'G', url: 'css/a.css' });
    await waitFor(proxy.events, () => proxy.out.includes('update {"guid":"G","url":"css/a.css"}\n'), 'the update line');
    const missing = await request(P, '/_vantrel_update?guid=a%2Bb+c');
    assert.deepStrictEqual(JSON.parse(missing.body), { guid: 'a+b+c', url: '' });

    // The application's other paths go to the preview server, the rest to the partner.
    assert.strictEqual((await request(P, '/_vantrel_liverefresh')).body.toString(), 'preview /_vantrel_liverefresh');
    assert.strictEqual((await request(P, '/_VANTREL_Longpoll?x=1')).body.toString(), 'preview /_VANTREL_Longpoll?x=1');
    assert.strictEqual(await socketMessage(`ws://127.0.0.1:${P}/vantrel_ws`), 'preview socket');
    assert.strictEqual(await socketMessage(`ws://127.0.0.1:${P}/echo`), 'echo hi');
    assert.ok(!partner.log.some((l) => /vantrel/i.test(l)), `the partner never sees the application's paths: ${partner.log}`);

    // With a remote debug port: the inspector's tag first, with the page's session id.
    const D = await freePort();
    const debug = startProxy([...base.slice(0, 1), String(D), ...base.slice(2), '9000']);
    proxies.push(debug);
    await answers(D);
    const known = await request(D, '/', { headers: { cookie: 'x=1; VanDebugSession = S1 ' } });
    assert.ok(known.body.toString().endsWith(
      `<script src='http://127.0.0.1:9000/target/target-script-min.js#S1'></script>\n${LIVE}</body></html>`));
    assert.strictEqual(known.headers['set-cookie'], undefined);
    for (const cookie of [undefined, 'VanDebugSession=<b>']) {
      const fresh = await request(D, '/cookie', { headers: cookie ? { cookie } : {} });
      const set = fresh.headers['set-cookie'];
      assert.strictEqual(set.length, 3, `the partner's two and ours: ${set}`);
      const id = set[2].match(/^VanDebugSession=([0-9a-f-]{36}); Path=\/$/)[1];
      assert.ok(fresh.body.toString().includes(`target-script-min.js#${id}'`));
    }

    // A stopped partner: 502 with the live tag, one report on standard error for a burst.
    await partner.close();
    const gone = await request(P, '/');
    assert.strictEqual(gone.status, 502);
    assert.ok(gone.body.toString().includes(`${LIVE}</body>`));
    assert.strictEqual((await request(P, '/other')).status, 502);
    assert.strictEqual(proxy.err, `partner server http://127.0.0.1:${partner.port} did not respond: ECONNREFUSED\n`);

    // The end: standard input closed, or SIGTERM.
    proxy.child.stdin.end();
    assert.deepStrictEqual(await proxy.exited, { code: 0, signal: null });
    debug.child.kill('SIGTERM');
    assert.strictEqual((await debug.exited).code, 0);
    assert.strictEqual(debug.err, '');

    // Bad arguments: the usage, 2. A busy port: the reason, 1.
    for (const argv of [[...base], [...base, 'x'], ['127.0.0.1', 'abc', ...base.slice(2), '0'],
      [...base.slice(0, 4), 'nohostport', ...base.slice(5), '0'], [...base.slice(0, 6), 'maybe', '0']]) {
      const bad = startProxy(argv);
      proxies.push(bad);
      assert.strictEqual((await bad.exited).code, 2, argv.join(' '));
      assert.ok(bad.err.includes('usage: vantrel-proxy.js'), bad.err);
    }
    const holder = net.createServer();
    await new Promise((r) => holder.listen(0, '127.0.0.1', r));
    const busy = startProxy(['127.0.0.1', String(holder.address().port), ...base.slice(2), '0']);
    proxies.push(busy);
    assert.strictEqual((await busy.exited).code, 1);
    assert.ok(busy.err.includes('listen EADDRINUSE'), busy.err);
    holder.close();
    console.log('ok');
  } finally {
    for (const p of proxies) if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill('SIGKILL');
    await preview.close();
    await partner.close().catch(() => {});
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

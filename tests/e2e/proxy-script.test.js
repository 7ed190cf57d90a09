// The simple-mode proxy script on its own, between partner.js and a stand-in of the preview
// server: tags in pages whatever their transfer, other bytes untouched, the partner's redirects
// and cookies, the update request, WebSockets both ways, the remote inspector's tag and cookie,
// a stopped partner, bad arguments, a busy port and the two ways it ends.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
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
const hosts = require(path.join(NODEBIN, 'vantrel-hosts.js'));

function socketMessage(url, host) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, host ? { headers: { host } } : {});
    ws.on('open', () => ws.send('hi'));
    ws.on('message', (data) => { resolve(data.toString()); ws.close(); });
    ws.on('error', reject);
  });
}

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-proxy-'));
  const page = '<!DOCTYPE html><html><head><title>t</title></head><body><h1>one</h1><p>a </body> in text</p></body></html>';
  fs.writeFileSync(path.join(root, 'index.html'), page);
  fs.writeFileSync(path.join(root, 'bare.html'), '<p>no body end</p>');
  const upper = '<html><body><p>caf\u00e9</p></BODY>\n</html>';
  fs.writeFileSync(path.join(root, 'upper.html'), upper);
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
    await answers(P, proxy);

    // Pages: the live tag before the last "</body>", whatever the partner's transfer. A page that
    // came compressed goes on gzip-compressed to a browser that takes gzip, plain to one that does not.
    const expected = page.replace(/<\/body><\/html>$/, `${LIVE}</body></html>`);
    for (const target of ['/', '/gz/index.html', '/chunked/index.html', '/deflate/index.html', '/br/index.html']) {
      for (const accept of ['gzip, deflate, br', 'identity', 'gzip;q=0, br', '*']) {
        const r = await request(P, target, { headers: { 'accept-encoding': accept } });
        const what = `${target} (${accept})`;
        const gzipped = /^\/(gz|deflate|br)\//.test(target) && !accept.includes('gzip;q=0') && accept !== 'identity';
        assert.strictEqual(r.status, 200, what);
        assert.strictEqual(r.headers['content-encoding'], gzipped ? 'gzip' : undefined, what);
        assert.strictEqual((gzipped ? zlib.gunzipSync(r.body) : r.body).toString(), expected, what);
        assert.strictEqual(r.headers['content-length'], String(r.body.length), what);
        assert.strictEqual(r.headers['transfer-encoding'], undefined, what);
        if (gzipped) assert.strictEqual(r.headers.vary, 'Accept-Encoding', what);
      }
    }
    // The closing body tag in any letter case.
    const up = await request(P, '/upper.html', { headers: { 'accept-encoding': 'identity' } });
    assert.strictEqual(up.body.toString(), upper.replace('</BODY>', `${LIVE}</BODY>`));
    // A page without "</body>" gets no tag and goes on exactly as the partner sent it.
    const bare = await request(P, '/gz/bare.html', { headers: { 'accept-encoding': 'gzip' } });
    assert.strictEqual(bare.headers['content-encoding'], 'gzip');
    assert.strictEqual(zlib.gunzipSync(bare.body).toString(), '<p>no body end</p>');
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

    // Only this machine's names are answered, by the preview server's rule, on every path and
    // for WebSockets; the partner and the preview server never see a foreign name's request.
    const machine = os.hostname().toLowerCase();
    const seenBefore = [partner.log.length, preview.log.length];
    for (const host of ['evil.example', 'evil.example:80', '127.0.0.1.evil.example', 'localhost.evil', '[::1', 'a:b:c',
      '127.0.0.1:x', 'notlocalhost', ' evil.example ']) {
      for (const target of ['/', '/_vantrel_responsive', '/_vantrel_liverefresh', '/_collections/x', '/_vantrel_update?guid=E']) {
        const r = await request(P, target, { headers: { host } });
        assert.strictEqual(r.status, 403, `${host} ${target}`);
        assert.ok(r.body.toString().startsWith('This preview does not answer to that host name.'), r.body.toString());
        assert.strictEqual(r.headers['content-type'], 'text/plain; charset=utf-8');
      }
      await assert.rejects(socketMessage(`ws://127.0.0.1:${P}/vantrel_ws`, host), /403/, host);
    }
    assert.deepStrictEqual([partner.log.length, preview.log.length], seenBefore, 'nothing forwarded for a foreign name');
    assert.ok(!proxy.out.includes('"guid":"E"'), 'no update told for a foreign name');
    for (const host of ['127.0.0.1', `127.0.0.1:${P}`, '[::1]:1', `LOCALHOST:${P}`, 'localhost.', 'app.localhost',
      machine, `${machine}.local:8`, `${machine.toUpperCase()}.`, '10.1.2.3']) {
      assert.strictEqual((await request(P, '/', { headers: { host } })).status, 200, host);
    }
    assert.strictEqual(await socketMessage(`ws://127.0.0.1:${P}/vantrel_ws`, `localhost:${P}`), 'preview socket');
    for (const [host, chosen, allowed] of [['Dev.Example.test.', 'dev.example.test', true],
      ['dev.example.test:80', 'DEV.example.test', true], ['dev.example.test', '', false], ['[fe80::1%25eth0]', '', false],
      ['[::ffff:1.2.3.4]:9', '', true], ['1.2.3.04', '', false], [undefined, '', true], ['', '', false]]) {
      assert.strictEqual(hosts.allowedHost(host, chosen), allowed, `${host} with "${chosen}"`);
    }

    // Kept-alive connections to the partner: a run of requests, one after another, shares one.
    const opened = partner.connections();
    for (let i = 0; i < 20; i += 1) await request(P, ['/img.png', '/gz/index.html', '/chunked/index.html'][i % 3]);
    assert.ok(partner.connections() - opened <= 2, `partner connections for 20 requests: ${partner.connections() - opened}`);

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
    await answers(D, debug);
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

    // A gzip page that inflates to 1 GiB: inflated no further than the cap, passed on untagged and
    // untouched, and the proxy stays small.
    const member = zlib.gzipSync(Buffer.alloc(64 * 1024 * 1024));
    const bomb = Buffer.concat(Array.from({ length: 16 }, () => member));
    const bomber = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html', 'content-encoding': 'gzip', 'content-length': bomb.length });
      res.end(bomb);
    });
    await new Promise((r) => bomber.listen(0, '127.0.0.1', r));
    const B = await freePort();
    const bombed = startProxy(['127.0.0.1', String(B), '127.0.0.1', String(bomber.address().port), base[4], NODEBIN, 'false', '0']);
    proxies.push(bombed);
    await answers(B, bombed);
    const burst = await request(B, '/', { headers: { 'accept-encoding': 'gzip' } });
    assert.strictEqual(burst.headers['content-encoding'], 'gzip');
    assert.ok(burst.body.equals(bomb), 'the bomb page goes on as it came');
    const peak = Number(fs.readFileSync(`/proc/${bombed.child.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/)[1]);
    assert.ok(peak < 200 * 1024, `the proxy's peak memory: ${peak} kB`);
    bomber.closeAllConnections();
    bomber.close();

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

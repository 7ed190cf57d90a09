// Device messages from the network on the live-refresh socket are bounded: one socket sending
// 2,000 device messages with 2 KB user agents registers a few devices, many sockets together
// fill the devices table only up to its bound, the main thread keeps answering throughout, and
// SIGTERM right after the flood ends the program promptly by its normal quit.
'use strict';
const assert = require('assert');
const {
  App, makeProject, requireProgramOrSkip, withSocket, socketClient, portOf,
} = require('./app');
const { watch, ping } = require('./main-probe');

requireProgramOrSkip();

const FLOOD = 2000;
const SOCKETS = 30;  // four devices each: more than the table takes

// The resident memory of the program, in kB.
function residentKb(app) {
  const status = require('fs').readFileSync(`/proc/${app.child.pid}/status`, 'utf8');
  return Number(status.match(/^VmRSS:\s+(\d+)/m)[1]);
}

async function main() {
  const app = new App();
  await makeProject(app);
  await app.start();
  await withSocket(app, async () => {
    const port = portOf(app);
    await ping(app);  // the first answer brings the window forward once, which takes a while
    const probe = watch(app);
    const before = residentKb(app);
    const flooder = socketClient(port, 60000);
    await flooder.opened();
    const ua = `Mozilla/5.0 (flood) ${'x'.repeat(2048)}`;
    for (let i = 0; i < FLOOD; i++) flooder.ws.send(JSON.stringify({ id: `d${i}`, userAgent: ua, window: '1x1' }));
    // A page's own address after the flood: relayed back to the socket once its worker handled
    // every message before it.
    const self = `http://127.0.0.1:${port}/index.html`;
    flooder.ws.send(self);
    await flooder.heard(self);
    await app.logged('live refresh: a page described more than 4 devices on one socket; the others are ignored');
    assert.strictEqual(app.count('a page described more than'), 1, 'the refusal is logged once per socket');

    // Many sockets together: the table takes its bound and no more.
    const others = [];
    try {
      for (let s = 0; s < SOCKETS; s++) {
        const c = socketClient(port, 60000);
        await c.opened();
        for (let k = 0; k < 4; k++) c.ws.send(JSON.stringify({ id: `s${s}-${k}`, userAgent: ua, window: '2x2' }));
        others.push(c);
      }
      await app.logged('live refresh: the devices table is full (100 devices); new devices are ignored until one goes',
        1, 60000);
      // A device message longer than the bound is ignored.
      others[0].ws.send(JSON.stringify({ id: 'big', userAgent: 'y'.repeat(20000) }));
      await app.logged('live refresh: ignored device messages longer than 16384 bytes from one page', 1, 60000);
      // The main thread got through everything that was sent.
      await ping(app);
      const { longest, pings } = await probe.stop();
      const after = residentKb(app);
      console.log(`flood: longest main-thread answer ${Math.round(longest)} ms over ${pings} pings; ` +
        `resident ${before} kB before, ${after} kB after`);
      // The bug kept the main thread busy for minutes; a loaded machine answers within seconds.
      assert.ok(longest < 10000, `the main thread did not answer for ${Math.round(longest)} ms`);

      // SIGTERM straight after the flood: the normal quit, not the test's SIGKILL.
      app.child.kill('SIGTERM');
      const end = await Promise.race([app.exited,
        new Promise((_, reject) => setTimeout(() => reject(new Error('no exit within 10 s of SIGTERM')), 10000))]);
      assert.deepStrictEqual(end, { code: 143, signal: null });
    } finally {
      for (const c of others) c.ws.terminate();
      flooder.ws.terminate();
    }
  });
}

main().then(() => {
  console.log('1 passed, 0 failed');
  process.exit(0);
}, (error) => {
  console.error(error && error.stack ? error.stack : error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

// A probe of the program's main thread from outside: the single-instance socket is answered on
// the main thread, and a message that opens no folder changes nothing but bringing the window
// forward. `ping` resolves with the round trip; `watch` pings one after another until stopped
// and keeps the longest round trip, which is the longest time the main thread did not answer
// (within one ping's own cost).
'use strict';
const net = require('net');
const path = require('path');

function socketPath(app) {
  return path.join(app.home, 'r', 'vantrel', 'instance');
}

// One exchange: resolves with the reply, rejects when the connection failed before it.
function exchange(app) {
  return new Promise((resolve, reject) => {
    const client = net.createConnection(socketPath(app));
    let reply = '';
    client.on('connect', () => client.write('{"open":[]}\n'));
    client.on('data', (chunk) => {
      reply += chunk.toString();
      if (reply.includes('\n')) {
        client.destroy();
        resolve(reply);
      }
    });
    client.on('error', (e) => (reply.includes('\n') ? resolve(reply) : reject(e)));
  });
}

// Resolves with the milliseconds until the program answered "ok". A connection that the program
// did not take (its main thread is not accepting: the backlog is full) or ended before answering
// is tried again, for up to `ms`, and the time counts from the first try.
async function ping(app, ms = 120000) {
  const began = process.hrtime.bigint();
  const elapsed = () => Number(process.hrtime.bigint() - began) / 1e6;
  for (;;) {
    try {
      const reply = await exchange(app);
      if (!reply.startsWith('ok')) throw new Error(`the program answered "${reply.trim()}"`);
      return elapsed();
    } catch (e) {
      if (!['ECONNRESET', 'ECONNREFUSED', 'EAGAIN'].includes(e.code) || elapsed() > ms) throw e;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

// Pings until `stop()`; `stop()` resolves with { longest, pings } once the ping under way
// returned, or rejects with the first failure.
function watch(app) {
  let running = true;
  const result = { longest: 0, pings: 0 };
  const loop = (async () => {
    while (running) {
      const ms = await ping(app);
      result.longest = Math.max(result.longest, ms);
      result.pings += 1;
      // A short pause between pings, so that the probe itself does not keep the main thread busy.
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  let failure = null;
  loop.catch((e) => { failure = e; });
  return {
    current: () => result.longest,
    stop: async () => {
      running = false;
      await loop.catch(() => {});
      if (failure) throw failure;
      return result;
    },
  };
}

module.exports = { ping, watch };

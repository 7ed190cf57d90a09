// The real program on fixture F with a Liquid page that renders for ever. Asked to quit with
// SIGTERM during the render, it exits at once (not when the render ends) and leaves no Ruby
// behind; killed with SIGKILL during the render, its Ruby ends with it.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const { App, makeProject, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();

const FOREVER = '{% for a in (1..1000000) %}{% for b in (1..1000000) %}{% for c in (1..1000000) %}' +
  '{% endfor %}{% endfor %}{% endfor %}';

// Process ids whose command line holds every one of `parts`.
function processesWith(parts) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let cmdline;
    try {
      cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (parts.every((part) => cmdline.includes(part))) found.push(Number(entry));
  }
  return found;
}

// A process that has ended is gone, or a zombie waiting for whoever adopted it.
function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2)[0];
    return state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}

// Resolves with the first truthy value of `check`, asked every 20 ms; the time-out only guards
// against a hung test.
function until(check, what, ms = 20000) {
  return new Promise((resolve, reject) => {
    const giveUp = Date.now() + ms;
    const tick = () => {
      const value = check();
      if (value) return resolve(value);
      if (Date.now() > giveUp) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(tick, 20);
    };
    tick();
  });
}

// Starts the program, asks for the endless page and resolves with its render's Ruby process.
async function renderingForever(app) {
  await makeProject(app);
  fs.writeFileSync(app.file('templates/forever.liquid'), FOREVER);
  await app.start();
  const request = http.get(`http://127.0.0.1:${app.port}/forever`);
  request.on('error', () => {});  // the program goes away under it
  const rubies = await until(() => {
    const found = processesWith(['liquid_runner.rb', app.project]);
    return found.length ? found : null;
  }, "the render's Ruby");
  assert.strictEqual(rubies.length, 1);
  return rubies[0];
}

async function main() {
  const left = [];
  try {
    // SIGTERM: the program ends the render and quits normally.
    const asked = new App();
    try {
      const ruby = await renderingForever(asked);
      left.push(ruby);
      const start = Date.now();
      asked.child.kill('SIGTERM');
      const end = await Promise.race([asked.exited,
        new Promise((_, reject) => setTimeout(() => reject(new Error('no exit within 10 s of SIGTERM')), 10000))]);
      console.log(`quit during an endless render took ${Date.now() - start} ms`);
      assert.deepStrictEqual(end, { code: 143, signal: null });  // 128 + SIGTERM, after a normal quit
      assert.ok(!running(ruby), `Ruby ${ruby} still runs after the program quit`);
      assert.deepStrictEqual(processesWith(['liquid_runner.rb', asked.project]), []);
    } finally {
      await asked.stop();
    }

    // SIGKILL: nothing of the program runs any more, yet its Ruby ends.
    const killed = new App();
    try {
      const ruby = await renderingForever(killed);
      left.push(ruby);
      killed.child.kill('SIGKILL');
      await killed.exited;
      await until(() => !running(ruby), `the end of Ruby ${ruby} after the program was killed`, 10000);
    } finally {
      await killed.stop();
    }
    console.log('ok');
  } finally {
    for (const pid of left) {
      try {
        if (running(pid)) process.kill(pid, 'SIGKILL');
      } catch {
        // gone already
      }
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

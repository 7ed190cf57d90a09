// Start to first page (see first-page.sh): the time from starting a server on a small project to
// the first answer 200 for its index page, for `vantrel` and for live-server, interleaved.
//   node first-page.js VANTREL LIVE_SERVER_JS [runs]
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { freePort } = require('../../e2e/free-port');
const { stats } = require('../../pipeline/bench/bench-support');

const [program, liveServer, runsText] = process.argv.slice(2);
const RUNS = Number(runsText || 7);

function get(port) {
  return new Promise((resolve) => {
    const request = http.get({ host: '127.0.0.1', port, path: '/', agent: false }, (reply) => {
      reply.resume();
      reply.on('end', () => resolve(reply.statusCode));
    });
    request.on('error', () => resolve(0));
  });
}

// Milliseconds from the start of `argv` to the first 200 on "/", asking every 2 ms.
async function firstPage(argv, env, port) {
  const start = process.hrtime.bigint();
  const child = spawn(argv[0], argv.slice(1), { env, stdio: 'ignore' });
  let took = null;
  for (;;) {
    if ((await get(port)) === 200) {
      took = Number(process.hrtime.bigint() - start) / 1e6;
      break;
    }
    if (Number(process.hrtime.bigint() - start) > 20e9) break;
    await new Promise((r) => setTimeout(r, 2));
  }
  const ended = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(timer);
  return took;
}

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-first-page-'));
  try {
    const project = path.join(work, 'site');
    fs.mkdirSync(path.join(project, 'css'), { recursive: true });
    fs.writeFileSync(path.join(project, 'index.html'),
      '<!doctype html><html><head><link rel="stylesheet" href="css/site.css"></head><body><h1>Hi</h1></body></html>\n');
    fs.writeFileSync(path.join(project, 'css', 'site.css'), 'h1 { color: red; }\n');
    const times = { vantrel: [], 'live-server': [] };
    for (let run = 0; run < RUNS; ++run) {
      for (const name of run % 2 ? ['live-server', 'vantrel'] : ['vantrel', 'live-server']) {
        const port = await freePort();
        const home = fs.mkdtempSync(path.join(work, 'home-'));
        const env = Object.assign({}, process.env, {
          HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
          XDG_CACHE_HOME: path.join(home, 'k'), XDG_RUNTIME_DIR: path.join(home, 'r'), QT_QPA_PLATFORM: 'offscreen',
        });
        fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
        let argv;
        if (name === 'vantrel') {
          fs.writeFileSync(path.join(project, 'vantrel.json'),
            JSON.stringify({ projectName: 'First', serverPort: port }));
          argv = [program, project];
        } else {
          argv = [process.execPath, liveServer, `--port=${port}`, '--host=127.0.0.1', '--no-browser', '--quiet',
            '--wait=0', project];
        }
        const took = await firstPage(argv, env, port);
        times[name].push(took);
        console.log(`run ${run + 1} ${name}: ${took === null ? 'no page' : took.toFixed(1) + ' ms'}`);
      }
    }
    const v = stats(times.vantrel).median, l = stats(times['live-server']).median;
    console.log('| server | start to first page, median |\n|---|---|');
    console.log(`| vantrel | ${v.toFixed(1)} ms |\n| live-server | ${l.toFixed(1)} ms |`);
    console.log(`ratio vantrel / live-server: ${(v / l).toFixed(2)}`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
})();

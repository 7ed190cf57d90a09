// The starter project as `scripts/run.sh` sets it up: a copy of resources/Standard whose
// "{projectName}" is the folder's name, served by the real program. The first page a new user
// sees carries the project's name in its title and its heading. The copy is given a port that
// is free now, so that this run leaves the default port to the tests of the fixed ports.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const { App, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
    }).on('error', reject);
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

(async () => {
  const app = new App();
  try {
    fs.cpSync(path.join(process.env.VANTREL_RESOURCES, 'Standard'), app.project, { recursive: true });
    const name = path.basename(app.project);
    const settings = path.join(app.project, 'vantrel.json');
    const text = fs.readFileSync(settings, 'utf8');
    assert.ok(text.includes('{projectName}'), 'the starter settings name their project "{projectName}"');
    const values = JSON.parse(text.split('{projectName}').join(JSON.stringify(name).slice(1, -1)));
    values.serverPort = await freePort();
    fs.writeFileSync(settings, JSON.stringify(values, null, 2));

    await app.start();
    // The address logged names the machine's own; every interface is served.
    const m = app.log.match(/preview at http:\/\/[^/\s]+:(\d+)\//);
    assert.ok(m, 'the preview address is logged');
    const page = await get(Number(m[1]), '/');
    assert.strictEqual(page.status, 200, page.body);
    assert.ok(page.body.includes(`<title>${name}</title>`), page.body);
    assert.ok(page.body.includes(`<h1>${name}</h1>`), page.body);
    assert.ok(page.body.includes('Your project is running.'), page.body);
    console.log('ok');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    await app.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

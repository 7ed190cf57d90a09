// The starter project as `scripts/run.sh` sets it up: a copy of resources/Standard whose
// "{projectName}" is the folder's name, served by the real program. The first page a new user
// sees carries the project's name in its title and its heading, and the address is said on
// standard output. As the page promises: a saved template refreshes it by itself, and a .scss or
// .less file saved in css/ is compiled; one saved outside every preprocessor location is not, and
// the log says why, once. The copy names a port of its own (as every whole-program test does),
// so that it runs beside the other tests.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { App, freePort, requireProgramOrSkip, projectReport, settled, socketClient } = require('./app');
const { waitFor } = require('./browser');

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

(async () => {
  const app = new App();
  try {
    fs.cpSync(path.join(process.env.VANTREL_RESOURCES, 'Standard'), app.project, { recursive: true });
    const name = path.basename(app.project);
    const settings = path.join(app.project, 'vantrel.json');
    const text = fs.readFileSync(settings, 'utf8');
    assert.ok(text.includes('{projectName}'), 'the starter settings name their project "{projectName}"');
    const values = JSON.parse(text.split('{projectName}').join(JSON.stringify(name).slice(1, -1)));
    values.serverPort = app.port = await freePort();
    fs.writeFileSync(settings, JSON.stringify(values, null, 2));

    await app.start([], { stdout: true });
    // The address logged names the machine's own; every interface is served.
    const m = app.log.match(/preview at http:\/\/[^/\s]+:(\d+)\//);
    assert.ok(m, 'the preview address is logged');
    const port = Number(m[1]);
    assert.strictEqual(port, values.serverPort);
    // The one line for the user, on standard output.
    const said = new RegExp(`^Vantrel ${process.env.VANTREL_VERSION.replace(/\./g, '\\.')}: serving ` +
      `${app.project.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} at http://localhost:${port}/( \\(also http://[0-9.]+:${port}/ on the network\\))?$`, 'm');
    await waitFor(app.events, () => said.test(app.out), 'the start line on standard output');
    assert.ok(!app.out.includes('is in use'), app.out);
    const page = await get(port, '/');
    assert.strictEqual(page.status, 200, page.body);
    assert.ok(page.body.includes(`<title>${name}</title>`), page.body);
    assert.ok(page.body.includes(`<h1>${name}</h1>`), page.body);
    assert.ok(page.body.includes('Your project is running.'), page.body);
    assert.ok(page.body.includes('this page refreshes by'), page.body);

    await app.loggedMatch(projectReport(app), 60000);
    const ws = socketClient(port, 30000);
    try {
      await ws.opened();
      const index = path.join(app.project, 'templates', 'index.liquid');
      fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('{{ model.welcome }}', '{{ model.welcome }}!'));
      await ws.heard('live');
    } finally {
      ws.ws.terminate();
    }

    // Stylesheet compilers in the starter's css folder.
    fs.writeFileSync(path.join(app.project, 'css', 'extra.scss'), '$c: #123456;\n.extra { color: $c; }\n');
    fs.writeFileSync(path.join(app.project, 'css', 'more.less'), '@c: #654321;\n.more { color: @c; }\n');
    const compiled = (rel, text) => {
      const file = path.join(app.project, rel);
      return fs.existsSync(file) && fs.readFileSync(file, 'utf8').includes(text);
    };
    await waitFor(app.events, () => compiled('css/extra.css', '#123456') && compiled('css/more.css', '#654321'),
      'css/extra.css and css/more.css', 60000);

    // Outside every location: not compiled, and said once per file.
    fs.mkdirSync(path.join(app.project, 'styles'));
    const outside = path.join(app.project, 'styles', 'site.scss');
    const notCompiled = `not compiled: ${outside} is outside the preprocessor locations (vantrel.json "preprocessorLocations")`;
    fs.writeFileSync(outside, '.a { color: red; }\n');
    await app.loggedLine(notCompiled);
    await settled(app);
    const passes = app.count('build pass: report ');
    fs.writeFileSync(outside, '.a { color: blue; }\n');
    await app.logged('build pass: report ', passes + 1);
    await settled(app);
    assert.strictEqual(app.countLines(notCompiled), 1, app.log);
    assert.ok(!fs.existsSync(path.join(app.project, 'styles', 'site.css')));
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

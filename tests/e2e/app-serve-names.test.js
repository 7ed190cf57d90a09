// The preview serves a file by the bytes of its name, as Linux stores it: names that are not UTF-8
// (Latin-1, stray bytes) asked for with those bytes percent-encoded, a page among them with its
// live-refresh tags. What is never served stays so under such names: a dot-file, a link out of
// the project, the settings file; and the UTF-8 spelling of a Latin-1 name is another name.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { App, makeProject, requireProgramOrSkip, withApp } = require('./app');

requireProgramOrSkip();

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('latin1') }));
    }).on('error', reject);
  });
}

// A path of `app`'s project whose name is the bytes given: text pieces as UTF-8, numbers as bytes.
const bytesPath = (app, ...parts) => Buffer.concat([Buffer.from(`${app.project}/`),
  ...parts.map((p) => Buffer.from(p))]);

async function main() {
  const app = new App();
  await makeProject(app);
  const outside = path.join(app.home, 'outside.txt');
  fs.writeFileSync(outside, 'OUTSIDE');
  fs.mkdirSync(app.file('images'));
  fs.writeFileSync(bytesPath(app, 'images/bad', [0xff, 0xfe], '.txt'), 'bad bytes');
  fs.writeFileSync(bytesPath(app, 'images/caf', [0xe9], '.txt'), 'latin-1');
  fs.writeFileSync(bytesPath(app, 'caf', [0xe9], '.html'), '<!DOCTYPE html><html><head></head><body>page</body></html>');
  fs.mkdirSync(bytesPath(app, 'dossi', [0xe9]));
  fs.writeFileSync(bytesPath(app, 'dossi', [0xe9], '/note.txt'), 'in a folder');
  fs.writeFileSync(bytesPath(app, 'images/.h', [0xe9], '.txt'), 'HIDDEN');
  fs.symlinkSync(outside, bytesPath(app, 'images/out', [0xff], '.txt'));

  await withApp(app, async () => {
    await app.start();
    const cases = [
      ['/images/bad%FF%FE.txt', 200, 'bad bytes'],
      ['/images/bad%ff%fe.txt', 200, 'bad bytes'],
      ['/images/caf%E9.txt', 200, 'latin-1'],
      ['/dossi%E9/note.txt', 200, 'in a folder'],
      ['/caf%E9.html', 200, 'page'],
      // Not served (the not-found road answers them, whichever way it does).
      ['/images/caf%C3%A9.txt', null],  // the UTF-8 spelling names another file
      ['/images/.h%E9.txt', null],
      ['/images/out%FF.txt', null],
      ['/vantrel.json', null],
    ];
    for (const [target, status, text] of cases) {
      const reply = await get(app.port, target);
      const shown = `${target}: ${reply.status} ${reply.body.slice(0, 200)}`;
      if (status) assert.strictEqual(reply.status, status, shown);
      else assert.notStrictEqual(reply.status, 200, shown);
      if (text) assert.ok(reply.body.includes(text), shown);
      for (const never of ['OUTSIDE', 'HIDDEN', 'latin-1', '"projectName"']) {
        if (never !== text) assert.ok(!reply.body.includes(never), shown);
      }
    }
    // A page keeps its live-refresh tags.
    assert.ok((await get(app.port, '/caf%E9.html')).body.includes('_vantrel_liverefresh'), 'the page\'s tags');
  });
}

main().catch((error) => {
  console.log(error && error.stack ? error.stack : error);
  process.exit(1);
});

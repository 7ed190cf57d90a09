// What the pages hear when sources compile, through a `ws` client of the real program on a copy
// of tests/fixtures/compile with the style output in "public/css" (outside every location): a
// saved Sass source (or partial) is refreshed once by its output's path and gets no minified copy; a Sass error
// refreshes nothing; a saved CoffeeScript source reloads the pages once its minified copy is
// rebuilt.
'use strict';
const fs = require('fs');
const { requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');
const {
  assert, started, withApp, quiet, read, exists, socketClient, marker, requireSocketOrSkip,
} = require('./compile-project');

requireProgramOrSkip();
requireSocketOrSkip();

async function main() {
  const app = await started((s) => Object.assign(s, { preprocessorStyleOutput: 'public/css', reload: 0 }));
  let client;
  await withApp(app, async () => {
    await app.selfTest.done();
    assert.ok(exists(app, 'public/css/main.css'), 'compiled into the output folder');
    client = socketClient(app.port);
    await client.opened();

    await quiet();
    const processed = app.countLines('activity: Processed: main.scss to main.css');
    fs.writeFileSync(app.file('styles/main.scss'), '@import "palette";\nh1 { color: $brand; }\nh2 { order: 2; }\n');
    await client.heard('public/css/main.css');
    await app.loggedLine('activity: Processed: main.scss to main.css', processed + 1);
    assert.ok(read(app, 'public/css/main.css').includes('order: 2'), 'the new rule');
    assert.ok(!exists(app, 'public/css/main.min.css'), 'no minified copy outside the locations');
    assert.ok(!exists(app, 'styles/main.css'), 'nothing beside the source');
    // The output's own write starts no second refresh: the marker's message comes next.
    await marker(app, client);
    assert.deepStrictEqual(client.messages, ['public/css/main.css', 'marker.css']);
    client.messages.length = 0;

    // A saved partial: one message for the stylesheet that imports it.
    await quiet();
    fs.writeFileSync(app.file('styles/_palette.scss'), '$brand: #123456;\n');
    await client.heard('public/css/main.css');
    await marker(app, client);
    assert.deepStrictEqual(client.messages, ['public/css/main.css', 'marker.css'], 'one message for a saved partial');
    assert.ok(read(app, 'public/css/main.css').includes('#123456'), read(app, 'public/css/main.css'));
    client.messages.length = 0;

    // A Sass error: its sheet is written, and nothing is refreshed before a later marker's
    // refresh comes.
    await quiet();
    const from = app.log.length;
    fs.writeFileSync(app.file('styles/main.scss'), 'h1 { color: $nope; }\n');
    await waitFor(app.events, () => /^issues listed: 1 after the report for /m.test(app.log.slice(from)), 'the issue',
      20000);
    assert.ok(read(app, 'public/css/main.css').includes("content: 'Sass Error: "), 'the error sheet');
    await marker(app, client);
    assert.deepStrictEqual(client.messages, ['marker.css'], 'the error refreshed nothing');

    // CoffeeScript inside a location: app.min.js is rebuilt and the pages reload.
    await quiet();
    fs.writeFileSync(app.file('scripts/app.coffee'), 'square = (x) -> x * x * 1\n');
    await client.heard('live');
    assert.ok(read(app, 'scripts/app.js').includes('x * x * 1'), 'app.js compiled');
    assert.ok(read(app, 'scripts/app.min.js').length > 0, 'app.min.js rebuilt');
  }).finally(() => client && client.close());
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

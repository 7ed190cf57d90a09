// A full temporary folder: a Liquid page whose input file cannot be written fails with the real
// reason, naming the program's temporary folder, in the page and in the log; the engine is not
// run on an empty file. Once there is room again, pages render. The program's temporary folder
// is made in $TMPDIR, here a small file system of the test's own (small-disk.js, root only).
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, get, makeProject, requireProgramOrSkip, withApp } = require('./app');
const { smallDisk, noSmallDisk } = require('./small-disk');

requireProgramOrSkip();

async function main() {
  const app = new App();
  const disk = smallDisk(path.join(app.home, 'tmp'), 1 << 20);
  if (!disk) {
    noSmallDisk('a full temporary folder');
    await app.stop();
    return;
  }
  // Unmounted once the program has ended, before its folders are removed.
  const stop = app.stop.bind(app);
  app.stop = async () => {
    if (app.child && app.child.exitCode === null) {
      app.child.kill('SIGTERM');
      await app.exited;
    }
    disk.unmount();
    await stop();
  };
  await makeProject(app);
  for (const name of ['before', 'full', 'after']) fs.writeFileSync(app.file(`templates/${name}.liquid`), `${name} {{ 1 | plus: 1 }}`);

  await withApp(app, async () => {
    await app.start([], { env: { TMPDIR: disk.dir } });
    const before = await get(app.port, '/before');
    assert.ok(before.body.includes('before 2'), before.body.slice(0, 300));
    const [folder] = fs.readdirSync(disk.dir).filter((n) => n.startsWith('vantrel-'));
    assert.ok(folder, 'the program made its temporary folder on the small disk');
    const temporary = path.join(disk.dir, folder);

    disk.fill();
    const full = await get(app.port, '/full');
    const reason = `The input file of the page could not be written in the temporary folder ${temporary}: No space left on device`;
    assert.ok(full.body.includes(reason), `the page names the full folder: ${full.body.slice(0, 600)}`);
    assert.ok(!full.body.includes('ParserError'), 'the engine did not run on an empty file');
    await app.logged(`liquid: the page was not rendered: ${reason}`);
    assert.deepStrictEqual(fs.readdirSync(temporary), [], 'no input file is left behind');

    disk.free();
    const after = await get(app.port, '/after');
    assert.ok(after.body.includes('after 2'), after.body.slice(0, 300));
    console.log('ok');
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

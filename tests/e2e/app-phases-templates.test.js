// The real program on copies of tests/fixtures/phases: the template checks list what the preview
// server would fail on, a layout that appears clears its pages, and deleted files (a model file,
// a stylesheet) refresh the pages and check every template again.
'use strict';
const assert = require('assert');
const fs = require('fs');
const { requireProgramOrSkip, withApp, settled, socketClient, portOf } = require('./app');
const { started, write } = require('./phases-project');

requireProgramOrSkip();

const ABOUT = "{% layout 'base' %}\n{% block content %}x{% endblock %}";
const issueLine = (app, rel, text) => `issue (Liquid) ${app.file(rel)}: ${text}`;
const missingBase = (app) => issueLine(app, 'templates/about.liquid', 'The layout file base.liquid could not be found');
// The hub's count after the report of a pass over `rel`.
const listedLine = (app, n, rel) => `issues listed: ${n} after the report for ${app.file(rel)}`;

// 5: a missing layout, then the layout appears.
async function missingLayout() {
  const app = await started((a) => write(a, 'templates/about.liquid', ABOUT));
  await withApp(app, async () => {
    assert.strictEqual(app.countLines(missingBase(app)), 1, app.log);
    assert.ok(/^build pass: report 500 for /m.test(app.log));
    write(app, 'templates/layouts/base.liquid', '<main>{% block content %}{% endblock %}</main>');
    await app.loggedLine(listedLine(app, 0, 'templates/layouts'));
  });
}

// 6: misplaced layout tags, model tags and includes.
async function templateIssues() {
  const pages = {
    'first.liquid': ["text\n{% layout 'base' %}", 'Layout must the the first tag in an extending template'],
    'models.liquid': ["{% model 'about.json' %}{% model 'about.json' %}", "Only one 'model' tag is allowed per page"],
    'nope.liquid': ["{% model 'nope.json' %}", 'The custom model "nope.json" could not be found.'],
    'remote.liquid': ["{% model 'http://127.0.0.1:9/m.json' %}", null],
    'raw.liquid': ["{% raw %}{% include 'nav' %}{% endraw %}", null],
    'nav.liquid': ["{% include 'nav' %}", 'The include file nav.liquid could not be found'],
  };
  const app = await started((a) => {
    write(a, 'templates/layouts/base.liquid', '{% block content %}{% endblock %}');
    for (const [name, [text]] of Object.entries(pages)) write(a, `templates/${name}`, text);
  });
  await withApp(app, async () => {
    for (const [name, [, issue]] of Object.entries(pages)) {
      const lines = app.log.split('\n').filter((l) => l.startsWith(`issue (Liquid) ${app.file(`templates/${name}`)}:`));
      assert.deepStrictEqual(lines, issue ? [issueLine(app, `templates/${name}`, issue)] : [], name);
    }
  });
}

// 9: a broken model file, then deleted; a deleted stylesheet.
async function deletedFiles() {
  const app = await started((a) => {
    write(a, 'templates/about.liquid', ABOUT);
    write(a, 'css/old.css', 'h1 { color: red; }');
  });
  await withApp(app, async () => {
    const ws = socketClient(portOf(app), 30000);
    try {
      await ws.opened();
      write(app, 'models/broken.json', '{ nope');
      await app.loggedMatch(/^issue \(Model\) .*\/models\/broken\.json: /m);
      await app.loggedLine(listedLine(app, 2, 'models'));
      await settled(app);
      const checked = app.countLines(missingBase(app));
      ws.messages.length = 0;
      fs.rmSync(app.file('models/broken.json'));
      await app.loggedLine(listedLine(app, 1, 'models'));
      await ws.heard('live');
      assert.strictEqual(app.countLines(missingBase(app)), checked + 1, 'every template is checked again');

      await settled(app);
      ws.messages.length = 0;
      fs.rmSync(app.file('css/old.css'));
      await ws.heard('live');
    } finally {
      ws.ws.terminate();
    }
  });
}

async function main() {
  await missingLayout();
  await templateIssues();
  await deletedFiles();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

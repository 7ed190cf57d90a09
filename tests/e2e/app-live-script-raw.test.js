// Start-up without a usable Node: the live-refresh script cannot be minified, "not compressing"
// is logged and the script is served as written, with its values filled in.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { App, makeProject, projectReport, requireProgramOrSkip } = require('./app');

requireProgramOrSkip();
const RESOURCES = process.env.VANTREL_RESOURCES || path.join(__dirname, '..', '..', 'resources');

function get(base, target) {
  return new Promise((resolve, reject) => {
    http.get(base + target, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    }).on('error', reject);
  });
}

async function main() {
  const app = new App();
  await makeProject(app);
  try {
    await app.start([], { env: { VANTREL_NODE: '/nonexistent/node' } });
    const base = app.log.match(/preview at (http:\/\/127\.0\.0\.1:\d+)\//)[1];
    await app.loggedMatch(projectReport(app), 60000);  // the start-up pass
    assert.ok(app.log.includes('not compressing'), app.log);

    // The script is served once the start-up pass has sent its refresh (it carries that id).
    const deadline = Date.now() + 20000;
    let guid = '(null)';
    while (guid === '(null)') {
      assert.ok(Date.now() < deadline, 'timed out waiting for the start-up refresh');
      const poll = await get(base, '/_vantrel_longpoll?' + Date.now());
      guid = poll.body.match(/'pollGuid': '(.*?)'/)[1];
      if (guid === '(null)') await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const script = await get(base, '/_vantrel_liverefresh');
    assert.strictEqual(script.status, 200);
    const written = fs.readFileSync(path.join(RESOURCES, 'socket.js'), 'utf8');
    assert.ok(script.body.startsWith(written.split('\n')[0] + '\n'), 'the script as written');
    assert.ok(script.body.includes(`var refreshId = '${guid}';`), 'with its values filled in');
    console.log('1 passed, 0 failed');
  } finally {
    await app.stop();
  }
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

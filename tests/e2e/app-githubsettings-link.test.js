// The real program on a project whose ".githubsettings" is a link to "../shared.json", a file that
// several projects share, holding a GitHub Pages group with its "repoUrl" and the password. With a
// keyring and without one, the start-up pass leaves shared.json byte for byte as it was (no guid
// added, the password not emptied) and files one issue naming ".githubsettings"; with a keyring
// the password is stored for this project as well, so its deploy can reach it. A link to a file
// inside the project is still followed: that file gets its guid and gives up its password.
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, makeProject, requireProgramOrSkip, withApp, projectReport, passTookIn, escaped } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const PASSWORD = 'gh-pw-71c3';
const GUID = /^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$/;

const settingsText = () => JSON.stringify({ username: 'u', password: PASSWORD, name: 'N', email: 'n@example.test',
  gitHubPages: { repoUrl: 'https://localhost:1/r.git', branch: 'gh-pages' } }, null, 4) + '\n';

// The issue lines filed on `file`.
const issuesOf = (app, file) => app.log.split('\n').filter((l) => l.match(new RegExp(`^issue \\([^)]*\\) ${escaped(file)}: `)));

// Whether the test's keyring (tests/with-keyring.sh) takes and gives back a secret.
function keyringWorks() {
  const probe = `vantrel-e2e-probe-${process.pid}`;
  const stored = spawnSync('secret-tool', ['store', '--label=probe', 'vantrel-e2e-probe', probe], { input: 'p' });
  if (stored.error || stored.status !== 0) return false;
  const found = spawnSync('secret-tool', ['lookup', 'vantrel-e2e-probe', probe], { encoding: 'utf8' }).stdout;
  spawnSync('secret-tool', ['clear', 'vantrel-e2e-probe', probe]);
  return found === 'p';
}

const storedFor = (project) =>
  spawnSync('secret-tool', ['lookup', 'name', `github-pages:${fs.realpathSync(project)}/`], { encoding: 'utf8' }).stdout;

// A project whose ".githubsettings" leads to ../shared.json; the program started with `env`, its
// start-up pass over and its issues listed. Resolves with the shared file's path and bytes.
async function startWithSharedSettings(app, env) {
  await makeProject(app);
  const shared = path.join(app.home, 'shared.json');
  const before = Buffer.from(settingsText());
  fs.writeFileSync(shared, before, { mode: 0o600 });
  fs.symlinkSync('../shared.json', app.file('.githubsettings'));
  await app.start([], { env });
  await app.loggedMatch(projectReport(app), 60000);
  await app.loggedMatch(new RegExp(`^issues listed: \\d+ after the report for ${escaped(app.project)}$`, 'm'), 20000);
  return { shared, before };
}

// What holds after the start-up pass over a link out of the project.
function assertLeftAsItWas(app, { shared, before }, why) {
  assert.ok(fs.readFileSync(shared).equals(before), `shared.json kept byte for byte:\n${fs.readFileSync(shared, 'utf8')}`);
  assert.ok(fs.lstatSync(app.file('.githubsettings')).isSymbolicLink());
  const found = issuesOf(app, app.file('.githubsettings'));
  assert.strictEqual(found.length, 1, found.join('\n'));
  assert.ok(found[0].includes(`is a link to "${fs.realpathSync(shared)}", which lies outside the project`), found[0]);
  assert.ok(found[0].includes(why), found[0]);
  assert.ok(!fs.existsSync(path.join(app.home, '.cache', 'Vantrel', 'GithubPages')), 'no staging repository');
  assert.ok(!app.log.includes(PASSWORD), 'the password is in the log');
}

async function withKeyring() {
  if (!keyringWorks()) {
    console.log('SKIP (part): no working keyring here (run under tests/with-keyring.sh)');
    return;
  }
  const app = new App();
  await withApp(app, async () => {
    const outside = await startWithSharedSettings(app, {});
    assertLeftAsItWas(app, outside, 'the password stays in it');
    assert.strictEqual(storedFor(app.project), PASSWORD, 'stored for this project too');

    // The link now leads to a file inside the project: it is followed, and its file prepared.
    const inside = app.file('deploy/github.json');
    fs.mkdirSync(path.dirname(inside));
    fs.writeFileSync(inside, settingsText());
    fs.unlinkSync(app.file('.githubsettings'));
    fs.symlinkSync('deploy/github.json', app.file('.githubsettings'));
    const from = app.log.length;
    fs.appendFileSync(app.file('css/site.css'), '\n/* touched */\n');
    await passTookIn(app, app.file('css'), from, 60000);
    const after = JSON.parse(fs.readFileSync(inside, 'utf8'));
    assert.strictEqual(after.password, '');
    assert.match(after.gitHubPages.guid, GUID);
    assert.ok(fs.lstatSync(app.file('.githubsettings')).isSymbolicLink());
    assert.ok(fs.readFileSync(outside.shared).equals(outside.before));
    await waitFor(app.events, () => /^issues listed: 0 after the report for /m.test(app.log.slice(from)),
      'the issue of .githubsettings gone', 20000);
  });
}

async function withoutKeyring() {
  const app = new App();
  await withApp(app, async () => {
    // A session bus that is not there: the Secret Service cannot be reached.
    const outside = await startWithSharedSettings(app,
      { DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(app.home, 'no-bus')}` });
    assertLeftAsItWas(app, outside, 'the password stays in it (the Secret Service could not store it');
  });
}

async function main() {
  await withKeyring();
  await withoutKeyring();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

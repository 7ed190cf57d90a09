// Without a home in the environment (HOME and the XDG folders unset) the program keeps no state
// where another user can reach it. /tmp/Vantrel, made first by another user (uid 65534), holds a
// recent projects list of theirs, or a link in its place to a JSON file of ours: the real program
// serves a folder and remembers it in the home of the user's account, the log says so, nothing
// in /tmp/Vantrel changes and our JSON file keeps every byte.
// The account's home is a folder of the test's own: in a mount namespace of the program's, the
// account database names it as root's home, so the machine's /root is never touched. Root only (a folder of another user's).
'use strict';
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { App, requireProgramOrSkip, makeProject, withApp } = require('./app');
const { waitFor } = require('./browser');

const SKIP = 77;
const SHARED = '/tmp/Vantrel';
const THEIRS = 65534;

requireProgramOrSkip();
if (process.getuid() !== 0) {
  console.log('SKIP: needs root to make a folder of another user');
  process.exit(SKIP);
}
if (spawnSync('unshare', ['--mount', '--propagation', 'private', 'true']).status !== 0) {
  console.log('SKIP: no mount namespace for the account home of the program');
  process.exit(SKIP);
}
if (fs.existsSync(SHARED)) {
  console.log(`SKIP: ${SHARED} exists already and is not this test's to change`);
  process.exit(SKIP);
}

// Everything under `folder`: name, kind, owner and bytes (or link target), in order.
function snapshot(folder) {
  return fs.readdirSync(folder).sort().map((name) => {
    const file = path.join(folder, name);
    const st = fs.lstatSync(file);
    const content = st.isSymbolicLink() ? `-> ${fs.readlinkSync(file)}` : fs.readFileSync(file, 'utf8');
    return `${name} ${st.uid} ${st.mode.toString(8)} ${content}`;
  });
}

// `prepare(app)` fills /tmp/Vantrel (made as the other user's) and returns what else must keep
// every byte; the program then runs with no home in its environment.
async function runWithout(prepare) {
  fs.mkdirSync(SHARED, { mode: 0o755 });
  try {
    fs.chownSync(SHARED, THEIRS, THEIRS);
    const app = new App();
    await withApp(app, async () => {
      const untouched = prepare(app);
      const before = snapshot(SHARED);
      const bytes = untouched.map((f) => fs.readFileSync(f, 'utf8'));
      await makeProject(app);

      // The home of the account, with the defaults naming this version.
      const accountHome = path.join(app.home, 'account-home');
      fs.mkdirSync(path.join(accountHome, '.config', 'Vantrel'), { recursive: true, mode: 0o700 });
      fs.chmodSync(accountHome, 0o700);
      fs.writeFileSync(path.join(accountHome, '.config', 'Vantrel', 'defaults.json'),
        JSON.stringify({ versionNumber: `Version ${process.env.VANTREL_VERSION}` }));
      // The account database the program reads names that folder as root's home; the machine's
      // /root (where a checkout of this repository may lie) stays where it is.
      const passwd = path.join(app.home, 'passwd');
      fs.writeFileSync(passwd, fs.readFileSync('/etc/passwd', 'utf8').split('\n').map((line) => {
        const fields = line.split(':');
        if (fields.length === 7 && fields[2] === '0') fields[5] = accountHome;
        return fields.join(':');
      }).join('\n'));
      const wrap = ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
        'mount --bind "$1" /etc/passwd && shift && exec env -u HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME "$@"',
        'sh', passwd];
      await app.start([], { wrap });

      const list = path.join(accountHome, '.local', 'share', 'Vantrel', 'recent-documents.json');
      const listed = () => {
        try {
          return JSON.parse(fs.readFileSync(list, 'utf8')).includes(app.project);
        } catch (e) {
          return false;
        }
      };
      const poll = setInterval(() => app.events.emit('change'), 100);
      try {
        await waitFor(app.events, listed, 'the opened project in the recent list of the account home', 30000);
      } finally {
        clearInterval(poll);
      }
      assert.deepStrictEqual(JSON.parse(fs.readFileSync(list, 'utf8')), [app.project],
        'only the opened project is listed: nothing of the other user\'s');
      assert.ok(app.log.split('\n').includes(`state: HOME is unset: the state is kept in ${accountHome}, the home of the user's account`),
        'the log names the home of the account');
      assert.deepStrictEqual(snapshot(SHARED), before, `nothing changed in ${SHARED}`);
      untouched.forEach((f, i) => assert.strictEqual(fs.readFileSync(f, 'utf8'), bytes[i], `${f} keeps every byte`));
    });
  } finally {
    fs.rmSync(SHARED, { recursive: true, force: true });
  }
}

async function main() {
  // A list of the other user's: it never becomes "Open Recent", and learns nothing.
  await runWithout(() => {
    const theirs = path.join(SHARED, 'recent-documents.json');
    fs.writeFileSync(theirs, JSON.stringify(['/home/theirs/Decoy']));
    fs.chownSync(theirs, THEIRS, THEIRS);
    return [];
  });
  // A link of the other user's to a JSON file of ours: never written through.
  await runWithout((app) => {
    const ours = path.join(app.home, 'ours.json');
    fs.writeFileSync(ours, '{\n  "keep": ["every", "byte"]\n}\n');
    const link = path.join(SHARED, 'recent-documents.json');
    fs.symlinkSync(ours, link);
    fs.lchownSync(link, THEIRS, THEIRS);
    return [ours];
  });
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Without a runtime folder (XDG_RUNTIME_DIR unset) the hand-off socket lives at
// /tmp/vantrel-UID/instance, a place another user of the machine can take first. The real
// program, started there on a project folder, hands nothing to a socket that is not its user's
// own and starts serving on its own: a folder made first by uid 65534 (nobody) with a socket of
// nobody's that answers "ok", the same with one that never answers, and a private folder of ours
// holding a socket that nobody listens on. The stranger receives nothing, the log names the
// folder or socket and why, and the stranger's socket is left in place (the program does not
// listen there). The program's own folder still carries the hand-off: a second start hands over
// and ends, and the folder is gone once the first has quit.
// Acting as another user needs root: skipped otherwise. The test uses /tmp/vantrel-UID only
// when it is absent (an existing one is not the test's to touch) and removes what it made.
'use strict';
const assert = require('assert');
const { spawn, execFile } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { App, requireProgramOrSkip, makeProject, withApp } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();
if (process.getuid() !== 0) {
  console.log('SKIP: acting as another user (uid 65534) needs root');
  process.exit(77);
}
const PYTHON = '/usr/bin/python3';
if (!fs.existsSync(PYTHON) || !fs.existsSync('/usr/bin/setpriv')) {
  console.log('SKIP: python3 or setpriv is missing');
  process.exit(77);
}

const NOBODY = 65534;
const FOLDER = `/tmp/vantrel-${process.getuid()}`;
const SOCKET = path.join(FOLDER, 'instance');
const WITHOUT_RUNTIME = ['env', '-u', 'XDG_RUNTIME_DIR'];
const present = (p) => {
  try {
    fs.lstatSync(p);
    return true;
  } catch (e) {
    if (e.code === 'ENOENT') return false;
    throw e;
  }
};
if (present(FOLDER)) {
  console.log(`SKIP: ${FOLDER} exists and was not made by this test`);
  process.exit(77);
}

// The stranger: listens on SOCKET (mode 0777, so any user could reach it) and prints one line
// "received JSON-TEXT" for each connection, once it has read a line or the end of it. "answer"
// says "ok" to every line; "silent" never answers and keeps the connection open. "make" makes
// the folder first (run as nobody, it is nobody's); "drop" binds in a folder already there and
// becomes nobody before it listens, so that the listener's credentials are nobody's.
const STRANGER = `
import json, os, socket, sys
where, mode, how = sys.argv[1:4]
if how == 'make':
    os.mkdir(os.path.dirname(where), 0o755)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(where)
os.chmod(where, 0o777)
if how == 'drop':
    os.setgroups([])
    os.setresgid(${NOBODY}, ${NOBODY}, ${NOBODY})
    os.setresuid(${NOBODY}, ${NOBODY}, ${NOBODY})
s.listen(16)
print('listening as', os.geteuid(), flush=True)
kept = []
while True:
    c, _ = s.accept()
    data = b''
    while not data.endswith(b'\\n'):
        chunk = c.recv(65536)
        if not chunk:
            break
        data += chunk
    print('received', json.dumps(data.decode('utf-8', 'replace')), flush=True)
    if mode == 'answer' and data:
        c.sendall(b'ok\\n')
    kept.append(c)
`;

function startStranger(mode, how) {
  const argv = [PYTHON, '-c', STRANGER, SOCKET, mode, how];
  const asNobody = how === 'make'
    ? ['/usr/bin/setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', ...argv] : argv;
  const child = spawn(asNobody[0], asNobody.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
  const stranger = { child, out: '', events: new EventEmitter() };
  for (const stream of [child.stdout, child.stderr]) {
    stream.on('data', (chunk) => {
      stranger.out += chunk.toString();
      stranger.events.emit('change');
    });
  }
  stranger.exited = new Promise((resolve) => child.on('exit', resolve));
  return stranger;
}

// The texts the stranger received, in order, up to and without the probe the test sends last:
// a connection of the test's own, after every connection the program may have made.
async function receivedBeforeProbe(stranger) {
  const probe = net.createConnection(SOCKET);
  probe.on('error', () => {});
  probe.write('probe\n');
  await waitFor(stranger.events, () => stranger.out.includes('received "probe\\n"'), 'the stranger taking the probe', 20000);
  probe.destroy();
  const before = stranger.out.slice(0, stranger.out.indexOf('received "probe\\n"'));
  return [...before.matchAll(/^received (.*)$/gm)].map((m) => JSON.parse(m[1]));
}

// Starts `app` without a runtime folder; rejects when the program ends before serving.
async function startWithoutRuntime(app) {
  await makeProject(app);
  const serving = app.start([], { wrap: WITHOUT_RUNTIME });
  serving.catch(() => {});
  const ended = await Promise.race([serving.then(() => null), app.exited]);
  if (ended) {
    throw new Error(`the program ended (${ended.code === null ? ended.signal : `status ${ended.code}`}) instead of serving`);
  }
}

const notOurs = (what) =>
  new RegExp(`^single instance: ${what}: nothing is handed to it, and this Vantrel runs on its own without listening there$`, 'm');

const CASES = [
  { name: 'a folder of nobody\'s with a socket that answers', mode: 'answer', how: 'make',
    line: notOurs(`${FOLDER} belongs to uid ${NOBODY}, not to this user \\(uid 0\\)`) },
  { name: 'a folder of nobody\'s with a socket that never answers', mode: 'silent', how: 'make',
    line: notOurs(`${FOLDER} belongs to uid ${NOBODY}, not to this user \\(uid 0\\)`) },
  { name: 'a private folder of ours with a socket nobody listens on', mode: 'answer', how: 'drop',
    line: notOurs(`the socket ${SOCKET} is served by uid ${NOBODY}, not by this user \\(uid 0\\)`) },
];

async function strangerCase(c) {
  if (c.how === 'drop') fs.mkdirSync(FOLDER, { mode: 0o700 });
  const stranger = startStranger(c.mode, c.how);
  try {
    await waitFor(stranger.events, () => stranger.out.includes(`listening as ${NOBODY}`), 'the stranger listening', 20000);
    const inode = fs.lstatSync(SOCKET).ino;
    const app = new App();
    await withApp(app, async () => {
      await startWithoutRuntime(app);
      assert.match(app.log, c.line, 'the log says why there is no hand-off');
      assert.ok(!app.log.includes('not starting a second one'), app.log);
      assert.strictEqual(fs.lstatSync(SOCKET).ino, inode, 'the stranger\'s socket is left in place');
      // Anything the program sent was sent before it served.
      const received = await receivedBeforeProbe(stranger);
      assert.deepStrictEqual(received.filter((text) => text !== ''), [], 'the stranger received nothing');
    });
  } catch (e) {
    console.log(`stranger: ${stranger.out}`);
    throw new Error(`${c.name}: ${e.stack}`);
  } finally {
    stranger.child.kill('SIGKILL');
    await stranger.exited;
    fs.rmSync(FOLDER, { recursive: true, force: true });
  }
}

// The program's own folder keeps the hand-off: made private, a second start hands over ("open"
// with no folder brings the window forward) and ends at once, and the folder goes with the first.
async function ownFolder() {
  const app = new App();
  const env = app.programEnv();
  try {
    await withApp(app, async () => {
      await startWithoutRuntime(app);
      const st = fs.lstatSync(FOLDER);
      assert.ok(st.isDirectory() && st.uid === 0 && (st.mode & 0o777) === 0o700, `mode ${(st.mode & 0o777).toString(8)}`);
      const second = await new Promise((resolve) => {
        execFile(WITHOUT_RUNTIME[0], [...WITHOUT_RUNTIME.slice(1), process.env.VANTREL_BINARY],
          { env, timeout: 60000 }, (error, stdout, stderr) => resolve({ error, stderr }));
      });
      assert.strictEqual(second.error, null, `the second start: ${second.stderr}`);
      assert.ok(!/single instance:/.test(app.log), app.log);
    });
    assert.ok(!present(FOLDER), 'the folder goes with the program');
  } finally {
    fs.rmSync(FOLDER, { recursive: true, force: true });
  }
}

async function main() {
  for (const c of CASES) await strangerCase(c);
  await ownFolder();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

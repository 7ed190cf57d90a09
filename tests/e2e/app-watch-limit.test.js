// The real program on fixture F plus 200 folders, in a user namespace whose limit on watched
// folders is 50: the watch-limit issue is filed, a save in the project folder still starts a
// pass, the issue's count follows folders made and removed while the program runs, and the
// program runs on until it is asked to quit. Skipped where user namespaces are not permitted or
// their limit cannot be set.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { App, makeProject, page, requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

const LIMIT = 50;
const EXTRA = 200;
const SET_LIMIT = `echo ${LIMIT} > /proc/sys/user/max_inotify_watches`;

function requireUserNamespaceOrSkip() {
  const probe = spawnSync('unshare', ['-U', '-r', 'sh', '-c', `${SET_LIMIT} && cat /proc/sys/user/max_inotify_watches`],
    { encoding: 'utf8' });
  if (probe.error || probe.status !== 0 || probe.stdout.trim() !== String(LIMIT)) {
    const why = probe.error ? probe.error.message : (probe.stderr || probe.stdout).trim();
    console.log(`SKIP: cannot set the watch limit in a new user namespace (unshare -U -r): ${why}`);
    process.exit(77);
  }
}

// Every folder of the project that the stream would watch: not excluded ("converted-html",
// the ignored "ignore" prefix), not below "/.git", no hidden folder below the first level.
function watchableFolders(root) {
  let count = 0;
  const visit = (dir, rel) => {
    count++;
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      if (!entry.isDirectory()) continue;
      const child = rel ? `${rel}/${entry.name}` : entry.name;
      if (child === 'converted-html' || child.startsWith('ignore') || ('/' + child).includes('/.git')) continue;
      if (child.includes('/.')) continue;
      visit(path.join(dir, entry.name), child);
    }
  };
  visit(root, '');
  return count;
}

// How many folders the program's event stream watches now: the watches of its inotify instance
// (the one that watches the project folder), from the kernel's list in /proc.
function watchesOf(pid, root) {
  const ino = `ino:${fs.statSync(root).ino.toString(16)} `;
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    let info;
    try {
      if (fs.readlinkSync(`/proc/${pid}/fd/${fd}`) !== 'anon_inode:inotify') continue;
      info = fs.readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8');
    } catch (e) {
      continue;  // closed meanwhile
    }
    const watches = info.split('\n').filter((l) => l.startsWith('inotify wd:'));
    if (watches.some((l) => l.includes(ino))) return watches.length;
  }
  throw new Error('no inotify instance watches the project folder');
}

function escape(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

async function main() {
  requireUserNamespaceOrSkip();
  const app = new App();
  await makeProject(app);
  for (let i = 0; i < EXTRA; i++) fs.mkdirSync(app.file(`many/d${String(i).padStart(3, '0')}`), { recursive: true });
  const r = app.project;
  const total = watchableFolders(r);
  try {
    await app.start([], { wrap: ['unshare', '-U', '-r', 'sh', '-c', `${SET_LIMIT} && exec "$@"`, 'sh'] });

    // The issue the watcher files with the hub (every issue handed to the hub is logged as
    // "issue (type) path: message"), and how many folders the stream did watch.
    const issue = new RegExp(`^issue \\(Watcher\\) ${escape(r)}: File watching is incomplete: the system limit on ` +
      'watched folders was reached; (\\d+) folders are not watched\\. Raise fs\\.inotify\\.max_user_watches or add ' +
      'large folders such as node_modules to "ignoreDir"\\.$', 'm');
    const issueOf = (count) => new RegExp(issue.source.replace('(\\d+)', String(count)), 'm');
    const found = await waitFor(app.events, () => issue.exec(app.log), 'the watch-limit issue');
    const leftOut = Number(found[1]);
    const setUp = await app.loggedMatch(/^File watching set up: (\d+) folders in /m);
    const watched = Number(setUp[1]);
    assert.ok(watched > 0 && watched <= LIMIT, `watched ${watched}`);
    assert.strictEqual(watched + leftOut, total, `${watched} watched + ${leftOut} left out`);
    // The start-up pass reports 500 when the issue was known before its report, else 200.
    await app.loggedMatch(new RegExp(`^build pass: report (200|500) for ${escape(r)}$`, 'm'));

    // The project folder is watched first, so its saves still start passes, and a pass over
    // it files the issue again (it stays listed until watching is set up anew): its report line
    // says 500, the code the hub gets.
    const from = app.log.length;
    fs.writeFileSync(app.file('index.html'), page('two'));
    const refiled = new RegExp(`^build pass: start ${escape(r)} flag ""$[\\s\\S]*^build pass: report 500 for ` +
      `${escape(r)}$[\\s\\S]*${issue.source}`, 'm');
    await waitFor(app.events, () => refiled.test(app.log.slice(from)), 'a pass for the project filing the issue again');

    // Folders made while it runs (a tree moved in whole, so that the stream meets it complete):
    // none can be watched, and the issue is filed again with the number not watched now, which
    // is what the project holds beyond what the stream watches. Removed, they leave the count.
    const LATER = 100;
    const outside = path.join(app.home, 'later');
    for (let i = 0; i < LATER; i++) fs.mkdirSync(path.join(outside, `d${String(i).padStart(3, '0')}`), { recursive: true });
    fs.renameSync(outside, app.file('later'));
    await waitFor(app.events, () => issueOf(leftOut + LATER + 1).test(app.log), 'the issue with the new folders counted');
    assert.strictEqual(leftOut + LATER + 1, watchableFolders(r) - watchesOf(app.child.pid, r), 'the count of now');
    const beforeRemoval = app.log.length;
    fs.rmSync(app.file('later'), { recursive: true });
    await waitFor(app.events, () => issueOf(leftOut).test(app.log.slice(beforeRemoval)), 'the issue back at its count');
    assert.strictEqual(leftOut, watchableFolders(r) - watchesOf(app.child.pid, r), 'the count after the removal');

    // A save in the project folder still starts a pass.
    const again = app.log.length;
    fs.writeFileSync(app.file('index.html'), page('three'));
    await waitFor(app.events, () => new RegExp(`^build pass: report 500 for ${escape(r)}$`, 'm').test(app.log.slice(again)),
      'a pass for the project after the new folders');

    // It runs on, and quits cleanly when asked.
    assert.strictEqual(app.child.exitCode, null, 'still running');
    app.child.kill('SIGTERM');
    const end = await app.exited;
    assert.deepStrictEqual(end, { code: 143, signal: null });
    console.log('ok');
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

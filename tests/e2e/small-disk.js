// A small file system of a test's own, for the cases a full disk shows: a tmpfs of a given
// size mounted on a folder. Mounting needs root (CI runs the tests as root); elsewhere
// `smallDisk` returns null and the test skips that case with a line saying so.
//
//   const disk = smallDisk(folder, 4 << 20);   // folder: missing or empty
//   disk.fill();        // takes every free byte with a ballast file beside what the test made
//   disk.free();        // gives the space back
//   disk.unmount();     // also done when the test's process exits
//
// `smallProject(app, bytes)` puts a program's project folder (`app.project`, before the
// program starts) on such a disk: the project moves to `<home>/disk/project F`, the ballast is
// its sibling (outside the project, so no pass sees it), and `app.stop()` unmounts after the
// program has ended.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const mounted = new Set();
process.on('exit', () => {
  for (const dir of mounted) spawnSync('umount', ['-l', dir]);
});

function smallDisk(dir, bytes) {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) return null;
  fs.mkdirSync(dir, { recursive: true });
  const r = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${bytes},mode=0755`, 'tmpfs', dir]);
  if (r.status !== 0) return null;
  mounted.add(dir);
  const ballast = path.join(dir, '.ballast');
  return {
    dir,
    // Writes the ballast until the disk refuses a byte more; `leave` bytes are then given back.
    fill(leave = 0) {
      const chunk = Buffer.alloc(64 * 1024);
      const fd = fs.openSync(ballast, 'a');
      try {
        for (;;) {
          try {
            fs.writeSync(fd, chunk);
          } catch (e) {
            if (e.code !== 'ENOSPC') throw e;
            break;
          }
        }
        // A last partial chunk: tmpfs refuses a whole one when less is left.
        for (let n = 32 * 1024; n >= 512; n /= 2) {
          try {
            fs.writeSync(fd, chunk, 0, n);
          } catch (e) {
            if (e.code !== 'ENOSPC') throw e;
          }
        }
      } finally {
        fs.closeSync(fd);
      }
      if (leave > 0) fs.truncateSync(ballast, Math.max(0, fs.statSync(ballast).size - leave));
    },
    free() {
      fs.rmSync(ballast, { force: true });
    },
    unmount() {
      if (!mounted.has(dir)) return;
      spawnSync('umount', ['-l', dir]);
      mounted.delete(dir);
    },
  };
}

// Moves `app`'s project folder onto a small disk of `bytes` (null when no disk can be mounted).
function smallProject(app, bytes) {
  const disk = smallDisk(path.join(app.home, 'disk'), bytes);
  if (!disk) return null;
  const project = path.join(disk.dir, path.basename(app.project));
  const copy = spawnSync('cp', ['-a', app.project, project]);
  if (copy.status !== 0) throw new Error(`cannot copy the project onto the small disk: ${copy.stderr}`);
  fs.rmSync(app.project, { recursive: true, force: true });
  app.project = project;
  const stop = app.stop.bind(app);
  app.stop = async () => {
    if (app.child && app.child.exitCode === null) {
      app.child.kill('SIGTERM');
      const guard = setTimeout(() => app.child.kill('SIGKILL'), 15000);
      await app.exited;
      clearTimeout(guard);
    }
    disk.unmount();
    await stop();
  };
  return disk;
}

// The line a test prints when it cannot mount, so that a skipped case is visible in the output.
function noSmallDisk(what) {
  console.log(`SKIP (${what}): no small file system can be mounted here (needs root)`);
}

module.exports = { smallDisk, smallProject, noSmallDisk };

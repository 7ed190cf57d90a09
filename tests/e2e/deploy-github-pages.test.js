// The GitHub Pages deploy through `vantrel-preview`, against tests/harness/git-gateway.py (git
// http-backend behind HTTPS with a test CA for "localhost" and a Basic login for u / pw-4f1d)
// over a bare r.git. The clean-blog project, exported once, is prepared by a build pass (the
// password into the Secret Service, the guid and the staging repository), pushed, changed and
// pushed again, refused with a wrong stored password, pushed to a remote that moved on and from a
// rebuilt staging repository, and pushed to another branch; settings the tool cannot use give
// their sheets. Afterwards no file of the run, the staging repository and the gateway's log
// included, holds the password. The project, and the export before each push, hold symbolic
// links out of them (links-fixture.js): the branch gets the ones that stay inside the project,
// files as files and folders as folders, and not one byte from outside. An export folder that is
// a link out of the project is refused before anything is fetched or copied.
//
// How the push ends when it cannot finish: with the staging folder's disk full (a tmpfs of the
// test's own under the cache folder; root only), a changed file that cannot be copied fails the
// push with an issue naming it, and the push after the space came back sends the whole file. A
// remote that completes TLS and then says nothing ends the push after the remote's silence limit
// (VANTREL_GIT_STALL_SECONDS), and an export asked behind it runs; at quit the push under way to
// such a remote is stopped, and the program ends by itself.
'use strict';
const assert = require('assert');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { EventEmitter } = require('events');
const { waitFor } = require('./browser');
const { makeCleanBlogProject, available } = require('./clean-blog-project');
const { MARKER, addLinks, leaveFailingPagesOutOfTheExport, assertFolderCarried } = require('./links-fixture');
const { freePort, outsidePasses } = require('./app');
const { smallDisk, noSmallDisk } = require('./small-disk');
const tls = require('tls');

const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const { plainLogReader } = require('./log-lines');
const GATEWAY = path.join(__dirname, '..', 'harness', 'git-gateway.py');
const SKIP = 77;
const PASSWORD = 'pw-4f1d';
const GUID = /^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$/;
// The remote's silence that ends a fetch or push in this run: long enough for the gateway's
// answers on a loaded machine, short enough to wait for.
const STALL_SECONDS = 8;

if (!HARNESS || !fs.existsSync(HARNESS)) {
  console.log('SKIP: vantrel-preview was not given (VANTREL_PREVIEW_HARNESS)');
  process.exit(SKIP);
}
if (!available()) {
  console.log('SKIP: the site templates are missing (run scripts/install-deps.sh)');
  process.exit(SKIP);
}
for (const program of ['git', 'python3', 'openssl', 'secret-tool']) {
  if (spawnSync(program, ['--version']).error) {
    console.log(`SKIP: ${program} is missing`);
    process.exit(SKIP);
  }
}

function git(repo, ...args) {
  const r = spawnSync('git', ['-C', repo, ...args], { encoding: 'utf8' });
  return { status: r.status, out: (r.stdout || '').trim() };
}

// A child whose standard output and error are collected; `until` waits for a match in either.
class Child {
  constructor(program, args, env) {
    this.events = new EventEmitter();
    this.out = '';
    this.err = '';
    this.child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (c) => { this.out += c.toString(); this.events.emit('change'); });
    const plain = plainLogReader();
    this.child.stderr.on('data', (c) => { this.err += plain(c); this.events.emit('change'); });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }
  // The first match of `pattern` in the standard output written after `from` characters.
  until(pattern, what, from = 0, ms = 60000) {
    return waitFor(this.events, () => this.out.slice(from).match(pattern), what, ms);
  }
  // The same on standard error.
  untilErr(text, what, ms = 60000) {
    return waitFor(this.events, () => this.err.includes(text), what, ms);
  }
  // How often standard error holds `text`.
  count(text) { return this.err.split(text).length - 1; }
  untilErrMatch(pattern, what, ms = 60000) {
    return waitFor(this.events, () => this.err.match(pattern), what, ms);
  }
  send(line) { this.child.stdin.write(line + '\n'); }
  async stop() {
    if (this.child.exitCode === null) {
      this.child.stdin.end('quit\n');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 30000);
      await this.exited;
      clearTimeout(timer);
    }
  }
}

async function main() {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-github-'));
  const home = path.join(base, 'home');
  const repos = path.join(base, 'repos');
  const bare = path.join(repos, 'r.git');
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(repos);
  spawnSync('git', ['init', '-q', '--bare', bare]);
  git(bare, 'config', 'http.receivepack', 'true');

  const gateway = new Child('python3', [GATEWAY, '--root', repos, '--user', 'u', '--password', PASSWORD,
    '--tls', path.join(base, 'tls'), '--log', path.join(base, 'gateway.log')], process.env);
  const listening = await gateway.until(/^listening on (\d+)$/m, 'the gateway');
  const repoUrl = `https://localhost:${listening[1]}/r.git`;

  const env = Object.assign({}, process.env, {
    HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
    XDG_CACHE_HOME: path.join(home, 'cache'), TMPDIR: home, QT_QPA_PLATFORM: 'offscreen',
    ASAN_OPTIONS: 'detect_leaks=0', SSL_CERT_FILE: path.join(base, 'tls', 'ca.pem'), VANTREL_DEBUG: '1',
  });
  // The staging repositories' disk, made small before the program starts, filled in one case.
  const cacheDisk = smallDisk(path.join(home, 'cache'), 64 << 20);
  // A remote that completes the TLS handshake (the gateway's certificate) and then says nothing.
  const silent = { connections: 0, events: new EventEmitter(), sockets: new Set() };
  silent.server = tls.createServer({
    key: fs.readFileSync(path.join(base, 'tls', 'server.key')),
    cert: fs.readFileSync(path.join(base, 'tls', 'server.pem')),
  }, (socket) => {
    silent.connections += 1;
    silent.sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => silent.sockets.delete(socket));
    silent.events.emit('change');
  });
  await new Promise((resolve) => silent.server.listen(0, '127.0.0.1', resolve));
  const silentUrl = `https://localhost:${silent.server.address().port}/r.git`;
  env.VANTREL_GIT_STALL_SECONDS = String(STALL_SECONDS);

  const root = path.join(base, 'blog');
  makeCleanBlogProject(root, { port: await freePort() });
  const links = addLinks(root, path.join(base, 'outside'));
  leaveFailingPagesOutOfTheExport(root);
  fs.mkdirSync(path.join(root, 'docs'));
  fs.writeFileSync(path.join(root, 'docs', 'real.txt'), 'INSIDE-DOCS\n');
  // Links put into the export itself before a push: one out of the project, one to a file beside
  // it, one to a file of the project outside the export, one to a folder of the export.
  const intoExport = { 'css/alias-export.css': 'css/styles.css', 'inalias.txt': 'docs/real.txt', 'pics/pic.txt': 'pictures/pic.txt' };
  const linkIntoExport = () => {
    fs.symlinkSync(path.join(base, 'outside', 'secret.txt'), path.join(root, 'converted-html', 'leak.txt'));
    fs.symlinkSync('styles.css', path.join(root, 'converted-html', 'css', 'alias-export.css'));
    fs.symlinkSync('../docs/real.txt', path.join(root, 'converted-html', 'inalias.txt'));
    fs.symlinkSync('gallery', path.join(root, 'converted-html', 'pics'));
  };
  const settingsFile = path.join(root, '.githubsettings');
  const settings = () => JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
  const writeSettings = (s) => fs.writeFileSync(settingsFile, JSON.stringify(s, null, 2));
  writeSettings({ username: 'u', password: PASSWORD, name: 'N', email: 'n@example.test',
    gitHubPages: { repoUrl, branch: 'gh-pages' } });
  const canonicalRoot = fs.realpathSync(root);
  const entry = `github-pages:${canonicalRoot}/`;
  spawnSync('secret-tool', ['clear', 'name', entry]);

  const app = new Child(HARNESS, ['--root', root], env);
  const remote = (...args) => git(bare, ...args).out;
  let mark = 0;
  // One tool run: the lines it printed from "100" on, up to its "200" or "500": the push's own
  // reports carry no processed path but its issue's (build passes name their folders).
  const tool = async (name) => {
    mark = app.out.length;
    app.send(`tool ${name}`);
    const end = await app.until(/^report (\{"status":"(200|500)","compileErrors":(?:\[\]|\[.*"filePath":"Github Pages".*\]),"processedPaths":(?:\[\]|\["Github Pages"\])\})$/m,
      `the ${name} tool's end`, mark, 120000);
    return { status: end[2], line: end[1], out: app.out.slice(mark) };
  };
  try {
    await app.until(/^listening on [1-9]/m, 'the preview server');

    // 1. Preparation: a build pass after a change.
    mark = app.out.length;
    fs.appendFileSync(path.join(root, 'css', 'styles.css'), '\n/* touched */\n');
    const quoted = JSON.stringify(settingsFile);
    await waitFor(app.events, () => app.out.split('\n').some((l) => l.startsWith('report ') && l.includes('"processedPaths"') &&
      l.slice(l.indexOf('"processedPaths"')).includes(quoted)), 'the pass that prepares .githubsettings', 60000);
    let s = settings();
    assert.strictEqual(s.password, '');
    assert.match(s.gitHubPages.guid, GUID);
    assert.deepStrictEqual(Object.keys(s), ['username', 'password', 'name', 'email', 'gitHubPages']);
    const stored = spawnSync('secret-tool', ['lookup', 'name', entry], { encoding: 'utf8' }).stdout;
    assert.strictEqual(stored, PASSWORD);
    const staging = path.join(home, 'cache', 'Vantrel', 'GithubPages', s.gitHubPages.guid);
    assert.ok(fs.existsSync(path.join(staging, 'README.md')));
    assert.strictEqual(git(staging, 'log', '--format=%s|%an <%ae>', 'gh-pages').out, 'initial commit (vantrel)|N <n@example.test>');

    // 6. No export yet.
    let run = await tool('github');
    assert.match(run.out, /^report \{"status":"100"/m);
    assert.match(run.out, /^sheet: Warning! \| Please convert to HTML before you attempt to publish with GitHub pages$/m);
    assert.strictEqual(run.status, '200');

    // 2. First push.
    mark = app.out.length;
    app.send('export');
    await app.until(/^report \{"status":"200"[^\n]*"processedPaths":\["Export"\]\}$/m, 'the export', mark, 120000);
    const exported = [];
    const walk = (dir, rel = '') => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        if (e.isDirectory()) walk(path.join(dir, e.name), rel + e.name + '/');
        else exported.push(rel + e.name);
      }
    };
    walk(path.join(root, 'converted-html'));
    assertFolderCarried('the export', path.join(root, 'converted-html'), links);
    linkIntoExport();
    exported.push(...Object.keys(intoExport));
    run = await tool('github');
    assert.strictEqual(run.status, '200', run.line);
    assert.match(run.out, /^dashboard wakeUp$/m);
    await app.untilErr(`activity: GitHub Pages: Successfully pushed, it can take up to 10 minutes for changes to appear online (Added:${exported.length}, Updated:0, Deleted:0)`,
      'the first push activity');
    const listed = remote('ls-tree', '-r', '--name-only', 'gh-pages').split('\n');
    assert.deepStrictEqual(listed.filter((f) => f !== 'README.md').sort(), exported.slice().sort());
    assert.strictEqual(git(bare, 'grep', '-q', MARKER, 'gh-pages').status, 1, 'no byte from outside on the branch');
    assert.match(remote('ls-tree', 'gh-pages', 'css/alias-export.css'), /^100644 blob /, 'a linked file goes as a file');
    for (const [rel, target] of Object.entries({ ...links.inside, ...intoExport })) {
      assert.strictEqual(remote('show', `gh-pages:${rel}`), remote('show', `gh-pages:${target}`), rel);
    }
    assert.strictEqual(remote('log', '--format=%s', 'gh-pages'), 'auto commit (vantrel)\ninitial commit (vantrel)');
    const firstTip = remote('rev-parse', 'gh-pages');

    // 3. Second push: one page changed, one deleted, one added, exported again.
    fs.appendFileSync(path.join(root, 'templates', 'about.liquid'), '\n<p>changed</p>\n');
    fs.rmSync(path.join(root, 'templates', 'contact.liquid'));
    fs.writeFileSync(path.join(root, 'templates', 'extra.liquid'), '<h1>extra</h1>\n');
    mark = app.out.length;
    app.send('export');
    await app.until(/^report \{"status":"200"[^\n]*"processedPaths":\["Export"\]\}$/m, 'the second export', mark, 120000);
    linkIntoExport();
    run = await tool('github');
    assert.strictEqual(run.status, '200', run.line);
    await app.untilErr('(Added:1, Updated:1, Deleted:1)', 'the second push activity');
    assert.strictEqual(remote('rev-list', '--parents', '-n1', 'gh-pages'), `${remote('rev-parse', 'gh-pages')} ${firstTip}`);

    // The staging folder's disk full: the changed big.bin cannot be copied, so the push fails
    // naming it and the remote keeps its old bytes; once there is room, the push sends it whole.
    if (!cacheDisk) {
      noSmallDisk('a full staging disk');
    } else {
      const big = path.join(root, 'converted-html', 'big.bin');
      fs.writeFileSync(big, Buffer.alloc(200000, 7));
      run = await tool('github');
      assert.strictEqual(run.status, '200', run.line);
      await app.untilErr('(Added:1, Updated:0, Deleted:0)', 'the push of big.bin');
      fs.writeFileSync(big, require('crypto').randomBytes(1500000));
      const tipBefore = remote('rev-parse', 'gh-pages');
      // Room for the index and the small files of Git, not for the new big.bin.
      cacheDisk.fill(600 * 1024);
      try {
        run = await tool('github');
      } finally {
        cacheDisk.free();
      }
      assert.strictEqual(run.status, '500', run.line);
      // (The copy may say "No space left on device" or, through sendfile, "Input/output error".)
      assert.match(run.line, /could not move file [^"]*big\.bin: /);
      assert.ok(!app.err.slice(app.err.lastIndexOf('(Added:1, Updated:0, Deleted:0)') + 1).includes('Successfully pushed'),
        'no success after the failed push');
      assert.strictEqual(remote('rev-parse', 'gh-pages'), tipBefore);
      run = await tool('github');
      assert.strictEqual(run.status, '200', run.line);
      await app.untilErr('(Added:0, Updated:1, Deleted:0)', 'the push after the space came back');
      assert.strictEqual(remote('cat-file', '-s', 'gh-pages:big.bin'), '1500000');
      assert.strictEqual(remote('rev-parse', 'gh-pages:big.bin'), spawnSync('git', ['hash-object', big], { encoding: 'utf8' }).stdout.trim());
    }

    // 4. Refused: a wrong stored password.
    // The entry as the program stores it (its schema's attribute too), so that it is replaced.
    const storePassword = (secret) => {
      spawnSync('secret-tool', ['clear', 'name', entry]);
      spawnSync('secret-tool', ['store', '--label', 'test', 'xdg:schema', 'io.vantrel.Vantrel', 'name', entry], { input: secret });
    };
    storePassword('wrong-pw');
    const tipBefore = remote('rev-parse', 'gh-pages');
    const localBefore = git(staging, 'rev-parse', 'gh-pages').out;
    run = await tool('github');
    assert.strictEqual(run.status, '500', run.line);
    assert.match(run.line, /"filePath":"Github Pages"/);
    await app.until(/^issue: warning \| Github Pages \| ./m, 'the push issue', mark);
    assert.ok(!run.line.includes('wrong-pw'));
    assert.strictEqual(git(staging, 'rev-parse', 'gh-pages').out, localBefore, 'no commit made');
    assert.strictEqual(remote('rev-parse', 'gh-pages'), tipBefore);
    storePassword(PASSWORD);
    run = await tool('github');
    assert.strictEqual(run.status, '200', run.line);

    // 5. Nothing replaced: a commit made with git on the remote, then the staging repository gone.
    const other = path.join(base, 'other');
    spawnSync('git', ['clone', '-q', '-b', 'gh-pages', bare, other]);
    fs.writeFileSync(path.join(other, 'CNAME'), 'example.test\n');
    git(other, 'add', 'CNAME');
    git(other, '-c', 'user.name=G', '-c', 'user.email=g@example.test', 'commit', '-qm', 'by git');
    git(other, 'push', '-q', 'origin', 'gh-pages');
    const byGit = remote('rev-parse', 'gh-pages');
    run = await tool('github');
    assert.strictEqual(run.status, '200', run.line);
    assert.strictEqual(git(bare, 'merge-base', '--is-ancestor', byGit, 'gh-pages').status, 0);
    const beforeRebuild = remote('rev-parse', 'gh-pages');
    fs.rmSync(staging, { recursive: true, force: true });
    run = await tool('github');
    assert.strictEqual(run.status, '200', run.line);
    assert.strictEqual(git(bare, 'merge-base', '--is-ancestor', beforeRebuild, 'gh-pages').status, 0);
    assert.strictEqual(git(bare, 'merge-base', '--is-ancestor', byGit, 'gh-pages').status, 0);

    // 6. Another branch "gh" while gh-pages exists.
    const pagesTip = remote('rev-parse', 'gh-pages');
    s = settings();
    s.gitHubPages.branch = 'gh';
    writeSettings(s);
    run = await tool('github');
    assert.strictEqual(run.status, '200', run.line);
    assert.strictEqual(remote('rev-parse', 'gh-pages'), pagesTip);
    assert.ok(remote('rev-parse', '--verify', '-q', 'refs/heads/gh'));

    // A remote that completes TLS and then says nothing: the push ends with its issue once the
    // remote has been silent for STALL_SECONDS, and the export asked behind it runs.
    s = settings();
    const gatewayUrl = s.gitHubPages.repoUrl;
    s.gitHubPages.repoUrl = silentUrl;
    writeSettings(s);
    const heard = silent.connections;
    const silentPush = tool('github');
    app.send('export');
    run = await silentPush;
    assert.strictEqual(run.status, '500', run.line);
    assert.ok(run.line.includes(`the remote made no progress for ${STALL_SECONDS} seconds`), run.line);
    assert.ok(silent.connections > heard, 'the push reached the silent remote');
    await app.until(/^report \{"status":"200"[^\n]*"processedPaths":\["Export"\]\}$/m, 'the export behind the push', mark, 120000);
    s = settings();
    s.gitHubPages.repoUrl = gatewayUrl;
    writeSettings(s);

    // The export folder a link to a folder of the user's (a cloned or unpacked project can hold
    // one): refused with its reason, nothing fetched, copied or pushed.
    const keysFolder = path.join(home, '.ssh');
    fs.mkdirSync(keysFolder, { recursive: true });
    fs.writeFileSync(path.join(keysFolder, 'id_ed25519'), `${MARKER} private key\n`);
    fs.rmSync(path.join(root, 'converted-html'), { recursive: true });
    fs.symlinkSync(keysFolder, path.join(root, 'converted-html'));
    const ghTip = remote('rev-parse', 'gh');
    run = await tool('github');
    assert.strictEqual(run.status, '500', run.line);
    assert.ok(run.line.includes(`${path.join(canonicalRoot, 'converted-html')} is a link that leads out of the project`), run.line);
    assert.strictEqual(remote('rev-parse', 'gh'), ghTip);
    assert.ok(!fs.existsSync(path.join(staging, 'id_ed25519')));

    // 6 and 10. Settings the tool cannot use: a sheet, no report.
    const setup = 'You need to setup this project before you can push to GitHub, please read the docs for more information';
    const cases = [
      ['a guid that climbs out', () => { const x = settings(); x.gitHubPages.guid = '../x'; return x; }, setup],
      ['no branch', () => { const x = settings(); delete x.gitHubPages.branch; return x; }, setup],
      ['no settings file', () => null, setup],
    ];
    for (const [name, make, sheet] of cases) {
      const saved = fs.readFileSync(settingsFile, 'utf8');
      const x = make();
      if (x === null) fs.rmSync(settingsFile);
      else writeSettings(x);
      // The rewrite sets off a build pass, whose reports look like a tool's "100".
      await outsidePasses(app, async () => {
        mark = app.out.length;
        app.send(`tool github`);
        await app.until(new RegExp(`^sheet: Warning! \\| ${sheet}$`, 'm'), name, mark);
        app.send('state');
        await app.until(/^\{/m, 'the state line', mark);
      });
      assert.ok(!/^report /m.test(app.out.slice(mark)), `${name}: no report`);
      fs.writeFileSync(settingsFile, saved);
    }
    spawnSync('secret-tool', ['clear', 'name', entry]);
    mark = app.out.length;
    app.send('tool github');
    await app.until(/^sheet: Warning! \| An error occurred accessing your credentials please update \.githubsettings in the root of your project$/m,
      'the credentials sheet', mark);
    for (const other of ['Github', 'GITHUB']) {
      mark = app.out.length;
      app.send(`tool ${other}`);
      app.send('state');
      await app.until(/^\{/m, 'the state line', mark);
      // With the password gone, "github" itself ends at once in the credentials sheet: no sheet
      // means the name was not taken. (Reports are no sign here: the build pass that the settings
      // file's last rewrite set off may report "100" in this window.)
      assert.ok(!/^sheet/m.test(app.out.slice(mark)), `${other} does nothing`);
    }

    // 1, the files a pass cannot prepare: a truncated one (its issue quotes none of it), then
    // one without "repoUrl" (an issue, no guid), then "repoUrl" added (a new repository).
    let bump = 0;
    const pass = async (what) => {
      // A later modification date than any the watcher saw, whatever the clock's resolution.
      bump += 10;
      const later = Date.now() / 1000 + bump;
      fs.utimesSync(settingsFile, later, later);
      const from = app.out.length;
      fs.appendFileSync(path.join(root, 'css', 'styles.css'), '\n/* touched */\n');
      await waitFor(app.events, () => app.out.slice(from).split('\n').some((l) => l.startsWith('report ') &&
        l.slice(l.indexOf('"processedPaths"')).includes(quoted)), what, 60000);
      return from;
    };
    const kept = settings();
    fs.writeFileSync(settingsFile, `{"username": "u", "password": "${PASSWORD}", "gitHub`);
    let from = await pass('the pass over a truncated file');
    await app.until(/^issue: GitHub Pages \| .*\.githubsettings \| Please check your \.githubsettings file: .*$/m, 'the parse issue', from);
    assert.ok(!app.out.slice(from).includes(PASSWORD) && !app.err.includes(PASSWORD), 'the issue quotes the file');
    const noUrl = JSON.parse(JSON.stringify(kept));
    delete noUrl.gitHubPages.repoUrl;
    delete noUrl.gitHubPages.guid;
    writeSettings(noUrl);
    from = await pass('the pass without repoUrl');
    await app.until(/^issue: GitHub Pages \| .*\.githubsettings \| Please check your GitHub Pages settings \(repoUrl is required\)$/m,
      'the repoUrl issue', from);
    assert.strictEqual(settings().gitHubPages.guid, undefined);
    writeSettings(Object.assign(noUrl, { gitHubPages: Object.assign(noUrl.gitHubPages, { repoUrl }) }));
    from = await pass('the pass with repoUrl again');
    const fresh = settings().gitHubPages.guid;
    assert.match(fresh, GUID);
    assert.notStrictEqual(fresh, kept.gitHubPages.guid);
    assert.strictEqual(git(path.join(home, 'cache', 'Vantrel', 'GithubPages', fresh), 'log', '--format=%s', 'gh-pages').out,
      'initial commit (vantrel)');

    // Quit while the push waits on the silent remote: the push is stopped and the program ends
    // by itself, without waiting for the remote's silence limit.
    storePassword(PASSWORD);
    fs.rmSync(path.join(root, 'converted-html'));  // the link of the refused case
    fs.mkdirSync(path.join(root, 'converted-html'));
    fs.writeFileSync(path.join(root, 'converted-html', 'index.html'), '<h1>last</h1>\n');
    const last = settings();
    last.gitHubPages.repoUrl = silentUrl;
    writeSettings(last);
    const before = silent.connections;
    app.send('tool github');
    await waitFor(silent.events, () => silent.connections > before, 'the push connected to the silent remote', 60000);
    app.send('quit');
    const guard = setTimeout(() => app.child.kill('SIGKILL'), 60000);
    const code = await app.exited;
    clearTimeout(guard);
    assert.strictEqual(code, 0, 'the program ended by itself');
    assert.ok(app.err.includes('GitHub Pages: not finished: the fetch was stopped: the application is quitting'),
      app.err.slice(-2000));
  } catch (e) {
    console.log(app.out.slice(-6000));
    console.log(app.err.slice(-6000));
    throw e;
  } finally {
    await app.stop();
    gateway.child.kill('SIGTERM');
    await gateway.exited;
    for (const socket of silent.sockets) socket.destroy();
    silent.server.close();
    if (cacheDisk) cacheDisk.unmount();
  }

  // 7. Secrets: nothing of ours holds the password.
  const found = spawnSync('grep', ['-rl', PASSWORD, home, base], { encoding: 'utf8' }).stdout.trim();
  assert.strictEqual(found, '', `files holding the password:\n${found}`);
  assert.ok(!app.out.includes(PASSWORD) && !app.err.includes(PASSWORD), 'the harness output names the password');
  assert.ok(!fs.readFileSync(path.join(base, 'gateway.log'), 'utf8').includes(PASSWORD));
  fs.rmSync(base, { recursive: true, force: true });
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

// The FTP and own-bucket deploys and the tools' dispatch through `vantrel-preview` ("tool <name>"),
// on the clean-blog template project exported once, against servers of the test's own on
// 127.0.0.1: ftp-srv (tests/e2e/ftp-server.js), Debian's pyftpdlib with FTPS (ftps-server.py, an
// independent server) and the local S3 (s3-standin.js, every signature checked). What arrives, the
// activity lines, reports and issues, the sheets of failed checks, a simple-mode project uploaded
// without its settings and dot-files, and no password or secret key in the program's output.
// Both projects hold symbolic links out of them (links-fixture.js): the preview, the export, the
// FTP and the S3 uploads carry the links that stay inside, files and folders, and not one byte
// from outside; links put into the export reach the project beyond it. The FTP and S3 deploys
// refuse an export folder that is a link out of the project before they send anything.
'use strict';
const assert = require('assert');
const { spawn, spawnSync, execFileSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { waitFor } = require('./browser');
const { makeCleanBlogProject, available } = require('./clean-blog-project');
const { get } = require('./app-publish-support');
const { freePort, outsidePasses } = require('./app');
const { MARKER, addLinks, leaveFailingPagesOutOfTheExport, assertCarried, assertFolderCarried } = require('./links-fixture');

const SKIP = 77;
const HARNESS = process.env.VANTREL_PREVIEW_HARNESS;
const { plainLogReader } = require('./log-lines');
const PYTHON = '/usr/bin/python3';
const FTP_PASSWORD = 'ftp-77c2';
const H5BP = path.join(__dirname, 'node_modules', 'html5-boilerplate', 'dist');

if (!HARNESS || !fs.existsSync(HARNESS)) {
  console.log('SKIP: vantrel-preview was not given (VANTREL_PREVIEW_HARNESS)');
  process.exit(SKIP);
}
for (const pkg of ['ftp-srv', 's3rver']) {
  if (!fs.existsSync(path.join(__dirname, 'node_modules', pkg))) {
    console.log('SKIP: tests/e2e/node_modules is missing (run scripts/install-deps.sh)');
    process.exit(SKIP);
  }
}
if (!available() || !fs.existsSync(H5BP)) {
  console.log('SKIP: the site templates are missing (run scripts/install-deps.sh)');
  process.exit(SKIP);
}
if (spawnSync(PYTHON, ['-c', 'import pyftpdlib, OpenSSL']).status !== 0) {
  console.log('SKIP: python3-pyftpdlib or python3-openssl is missing');
  process.exit(SKIP);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-deploy-'));
const step = (what) => console.log(`- ${what}`);

// Starts a server program; resolves once its output matches `ready`. `stop()` closes its input
// (the FTP servers exit then; the S3 front is sent SIGTERM) and waits for it.
function startServer(argv, ready, { terminate = false } = {}) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stderr.on('data', (c) => { err += c; });
    child.stdout.on('data', (c) => {
      out += c;
      const m = ready.exec(out);
      if (m) {
        resolve({ m, stop: () => {
          if (child.exitCode === null && child.signalCode === null) {
            child.stdin.end();
            if (terminate) child.kill('SIGTERM');
          }
          return exited;
        } });
      }
    });
    child.on('exit', (code) => reject(new Error(`${argv.join(' ')} ended (${code}): ${err}`)));
  });
}


// The files under `dir`, relative, "/"-separated, sorted; hidden entries left out with `visible`.
function filesUnder(dir, { visible = false } = {}) {
  const found = [];
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      if (visible && e.name.startsWith('.')) continue;
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(r);
      else found.push(r);
    }
  };
  walk('');
  return found.sort();
}

function startHarness(root, home, env) {
  for (const d of ['c', 'd', 'cache']) fs.mkdirSync(path.join(home, d), { recursive: true });
  const child = spawn(HARNESS, ['--root', root], {
    env: Object.assign({}, process.env, env, {
      HOME: home, XDG_CONFIG_HOME: path.join(home, 'c'), XDG_DATA_HOME: path.join(home, 'd'),
      XDG_CACHE_HOME: path.join(home, 'cache'), XDG_RUNTIME_DIR: home, TMPDIR: home,
      QT_QPA_PLATFORM: 'offscreen', ASAN_OPTIONS: 'detect_leaks=0', VANTREL_DEBUG: '1',
    }),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const h = { child, out: '', err: '', events: new EventEmitter() };
  const plain = plainLogReader();
  child.stdout.on('data', (c) => { h.out += c; h.events.emit('change'); });
  child.stderr.on('data', (c) => { h.err += plain(c); h.events.emit('change'); });
  h.exited = new Promise((resolve) => child.on('exit', resolve));
  h.send = (line) => child.stdin.write(`${line}\n`);
  h.mark = () => ({ out: h.out.length, err: h.err.length });
  h.lines = (from) => h.out.slice(from.out).split('\n').filter(Boolean);
  h.reports = (from) => h.lines(from).filter((l) => l.startsWith('report ')).map((l) => JSON.parse(l.slice(7)));
  h.until = (check, what, ms = 60000) => waitFor(h.events, check, what, ms);
  // Sends `line`, then "state": the lines the command printed, up to the state's answer.
  h.command = async (line) => {
    const from = h.mark();
    h.send(line);
    h.send('state');
    await h.until(() => h.lines(from).some((l) => l.startsWith('{"projectUrl"')), `the answer to ${line}`);
    const lines = h.lines(from);
    return lines.slice(0, lines.findIndex((l) => l.startsWith('{"projectUrl"')));
  };
  h.count = (text) => h.err.split(text).length - 1;
  // `command` for a line that starts nothing, outside every build pass (`outsidePasses`).
  h.quietCommand = (line) => outsidePasses(h, () => h.command(line));
  h.stop = async () => {
    if (h.stopped) return;
    h.stopped = true;
    child.stdin.end('quit\n');
    const guard = setTimeout(() => child.kill('SIGKILL'), 15000);
    await h.exited;
    clearTimeout(guard);
  };
  return h;
}

const ISSUE = /"processedPaths":\["(FTP|AmazonS3)"\]/;

// Runs one deploy tool; resolves with {from, activity, report}: the activity line it added, or
// the report with its issue ("500").
async function deploy(h, tool, activityPrefix) {
  const from = h.mark();
  h.send(`tool ${tool}`);
  const end = await h.until(() => {
    const err = h.err.slice(from.err);
    const line = err.split('\n').find((l) => l.startsWith(`activity: ${activityPrefix}`));
    if (line) return { activity: line.slice('activity: '.length) };
    const failed = h.reports(from).find((r) => r.status === '500' && ISSUE.test(JSON.stringify(r)));
    return failed ? { report: failed } : null;
  }, `the ${tool} deploy`, 60000);
  if (end.activity) {
    await h.until(() => h.reports(from).some((r) => r.status === '200'), `the ${tool} deploy's "200"`);
  }
  const reports = h.reports(from);
  // The tool reports "100" (a build pass already under way may report before it).
  assert.ok(reports.some((r) => r.status === '100'),
    `"100" first: ${JSON.stringify(reports)}`);
  return Object.assign({ from }, end);
}

async function exportOnce(h) {
  const from = h.mark();
  h.send('export');
  const line = await h.until(() => h.out.slice(from.out).match(/^report \{"status":"(200|500)".*"processedPaths":\["Export"\]\}$/m),
    'the export', 120000);
  assert.strictEqual(line[1], '200', line[0]);
}

function writeSettings(root, name, value) {
  fs.writeFileSync(path.join(root, name), typeof value === 'string' ? value : JSON.stringify(value));
}

async function main() {
  const servers = [];
  const harnesses = [];
  try {
    step('the servers');
    // The servers: ftp-srv (plain), pyftpdlib (FTPS, certificate for 127.0.0.1), the S3 front.
    const ftpRoot = path.join(work, 'ftp');
    fs.mkdirSync(ftpRoot);
    const ftp = await startServer([process.execPath, path.join(__dirname, 'ftp-server.js'), ftpRoot, 'u', FTP_PASSWORD],
      /^(\d+)\n/);
    servers.push(ftp);
    const ftpPort = Number(ftp.m[1]);
    const tls = path.join(work, 'tls');
    fs.mkdirSync(tls);
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
      '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(tls, 'key.pem'), '-out', path.join(tls, 'cert.pem')],
    { stdio: ['ignore', 'ignore', 'pipe'] });
    const ftpsRoot = path.join(work, 'ftps');
    fs.mkdirSync(ftpsRoot);
    const ftps = await startServer([PYTHON, path.join(__dirname, 'ftps-server.py'), ftpsRoot, 'u', FTP_PASSWORD,
      path.join(tls, 'cert.pem'), path.join(tls, 'key.pem')], /^(\d+)\n/);
    servers.push(ftps);
    const s3 = await startServer([process.execPath, '--openssl-legacy-provider', path.join(__dirname, 's3-standin.js'),
      '--port', '0', '--data', path.join(work, 's3'), '--log', path.join(work, 's3.log'), '--bucket', 'www',
      '--credentials', 'AKU:SKU'], /listening (\d+)\ns3rver (\d+)\n/, { terminate: true });
    servers.push(s3);
    const [front, s3rver] = [s3.m[1], s3.m[2]];
    // The HTTP client's limit on a request as a whole lowered to 5 s (120 s in use): an S3 answer
    // that drips ends the deploy in seconds.
    const env = { VANTREL_S3_ENDPOINT: `http://127.0.0.1:${front}`, NODE_EXTRA_CA_CERTS: path.join(tls, 'cert.pem'),
      VANTREL_REQUEST_TIME_LIMIT_MS: '5000' };
    // Makes the S3 answers to `method` requests whose target matches `target` drip (s3-standin.js).
    const drip = (method, target) => new Promise((resolve, reject) => {
      const body = method ? JSON.stringify({ method, target: target.source }) : '';
      http.request({ host: '127.0.0.1', port: front, method: 'PUT', path: '/-drip-' }, (res) => {
        res.resume();
        res.on('end', resolve);
      }).on('error', reject).end(body);
    });

    step('the clean-blog project, exported');
    // The clean-blog project, exported once.
    const root = path.join(work, 'blog');
    makeCleanBlogProject(root, { port: await freePort() });
    const links = addLinks(root, path.join(work, 'outside'));
    leaveFailingPagesOutOfTheExport(root);
    fs.mkdirSync(path.join(root, 'docs'));
    fs.writeFileSync(path.join(root, 'docs', 'real.txt'), 'INSIDE-DOCS\n');
    const h = startHarness(root, path.join(work, 'home'), env);
    harnesses.push(h);
    await h.until(() => /^listening on [1-9]/m.test(h.out), 'the preview server', 120000);
    await exportOnce(h);
    const exported = path.join(root, 'converted-html');
    const exportedFiles = filesUnder(exported);
    assert.ok(exportedFiles.includes('index.html') && exportedFiles.includes('css/styles.css'), exportedFiles.join());
    assertFolderCarried('the export', exported, links);
    for (const rel of ['notes.txt', 'shared', 'pictures/again']) {
      assert.ok(h.err.includes(`/${rel} (a link the project may not follow)`), `the export logs ${rel} left out`);
    }
    assert.ok(exportedFiles.includes('links-inside/index.html') || exportedFiles.includes('links-inside.html'),
      exportedFiles.join());
    // Links put into the export: to a file of the project outside the export, and to a folder of
    // the export. The uploads carry both under their own names.
    fs.symlinkSync('../docs/real.txt', path.join(exported, 'inalias.txt'));
    fs.symlinkSync('gallery', path.join(exported, 'pics'));
    const uploaded = [...exportedFiles, 'inalias.txt', 'pics/pic.txt'].sort();

    step('the dispatch');
    // ---- The dispatch: failed checks show their sheet and start nothing; names are exact.
    const sheetCases = [
      ['FTP', '.ftpsettings', null, 'Warning! | Before you can publish via FTP you must create .ftpsettings file'],
      ['FTP', '.ftpsettings', '{}', 'Warning! | Before you can publish via FTP you must create .ftpsettings file'],
      ['s3', '.s3settings', null, 'Warning! | Before you can publish to Amazon S3 you must create .s3settings file'],
      ['s3', '.s3settings', '{}', 'Warning! | Before you can publish to Amazon S3 you must create .s3settings file'],
      ['s3', '.s3settings', '{"accessKey":"AKU","secretKey":"SKU-31d8', 'Warning! | Please check your .s3settings file: '],
    ];
    for (const [tool, file, text, sheet] of sheetCases) {
      fs.rmSync(path.join(root, file), { force: true });
      if (text !== null) writeSettings(root, file, text);
      const lines = await h.quietCommand(`tool ${tool}`);
      assert.deepStrictEqual(lines.filter((l) => l.startsWith('sheet: ')).length, 1, `${file} ${text}: ${lines.join('\n')}`);
      assert.ok(lines.find((l) => l.startsWith('sheet: ')).startsWith(`sheet: ${sheet}`), lines.join('\n'));
      assert.ok(!lines.some((l) => l === 'report {"status":"100","compileErrors":[]}'), `no deploy started: ${lines.join('\n')}`);
      assert.ok(!lines.join('\n').includes('SKU-31d8'), lines.join('\n'));
    }
    writeSettings(root, '.ftpsettings', { host: '127.0.0.1', port: ftpPort, username: 'u', password: FTP_PASSWORD, path: '/site' });
    writeSettings(root, '.s3settings', { accessKey: 'AKU', secretKey: 'SKU', bucket: 'www' });
    for (const name of ['ftp', 'S3', 'Github', 'exporthtml']) {
      const lines = await h.quietCommand(`tool ${name}`);
      assert.deepStrictEqual(lines.filter((l) => /^(sheet|report|open url|dashboard)/.test(l)), [], `${name}: ${lines.join('\n')}`);
    }
    const projectUrl = JSON.parse(h.lines({ out: 0 }).filter((l) => l.startsWith('{"projectUrl"')).pop()).projectUrl;
    assert.ok(/^http:\/\/127\.0\.0\.1:\d+$/.test(projectUrl), projectUrl);
    assert.ok((await h.command('tool responsive')).includes(`open url: ${projectUrl}/_vantrel_responsive`));

    step('the preview and the links');
    // The preview: the links out are not found, the linked include and layout out are not
    // rendered, the links that stay inside are served.
    const previewPort = Number(new URL(projectUrl).port);
    for (const rel of [...links.left, 'shared/page.html']) {
      assert.strictEqual((await get(previewPort, `/${rel}`)).status, 404, rel);
    }
    for (const page of links.pages) {
      const body = (await get(previewPort, `/${page}`)).body;
      assert.ok(!body.includes(MARKER), `${page}: ${body}`);
    }
    const inside = (await get(previewPort, '/links-inside')).body.toString();
    assert.ok(inside.includes('INSIDE-INCLUDE') && inside.includes('INSIDE-SNIPPET'), inside);
    assert.match((await get(previewPort, '/links-layout')).body.toString(), /could not be found/);
    for (const [rel, target] of Object.entries(links.inside)) {
      assert.ok((await get(previewPort, `/${rel}`)).body.equals(fs.readFileSync(path.join(root, target))), rel);
    }

    step('FTP');
    // ---- FTP to ftp-srv: the export byte for byte under /site, as the script reported.
    let run = await deploy(h, 'FTP', 'FTP Published: ');
    assert.ok(run.activity, JSON.stringify(run.report));
    assert.deepStrictEqual(filesUnder(path.join(ftpRoot, 'site')), uploaded);
    for (const rel of uploaded) {
      assert.ok(fs.readFileSync(path.join(ftpRoot, 'site', rel)).equals(fs.readFileSync(path.join(exported, rel))), rel);
    }
    assert.strictEqual(fs.readFileSync(path.join(ftpRoot, 'site', 'inalias.txt'), 'utf8'), 'INSIDE-DOCS\n');
    assert.strictEqual(run.activity, `FTP Published: ${uploaded.length} Skipped: 0`);
    assertFolderCarried('FTP', path.join(ftpRoot, 'site'), links);
    assert.ok(h.lines(run.from).includes('dashboard wakeUp'));

    // A wrong password: the FTP issue with the server's answer, without the password.
    writeSettings(root, '.ftpsettings', { host: '127.0.0.1', port: ftpPort, username: 'u', password: `${FTP_PASSWORD}x`, path: '/site' });
    run = await deploy(h, 'FTP', 'FTP Published: ');
    const wrong = run.report.compileErrors[0];
    assert.deepStrictEqual([wrong.type, wrong.filePath], ['warning', 'FTP']);
    assert.ok(wrong.exception.startsWith('Please check your settings: Login failed: '), wrong.exception);
    assert.ok(!wrong.exception.includes(FTP_PASSWORD), wrong.exception);

    // A port as text: the port issue; the engine never ran (its script would name the connection).
    writeSettings(root, '.ftpsettings', { host: '127.0.0.1', port: String(ftpPort), username: 'u', password: FTP_PASSWORD });
    run = await deploy(h, 'FTP', 'FTP Published: ');
    assert.strictEqual(run.report.compileErrors[0].exception, 'Please check your settings: port must be a number from 1 to 65535');

    // FTPS asked of plain ftp-srv: it refuses AUTH TLS, and nothing goes in the clear.
    writeSettings(root, '.ftpsettings', { host: '127.0.0.1', port: ftpPort, username: 'u', password: FTP_PASSWORD, path: '/tls', secure: true });
    run = await deploy(h, 'FTP', 'FTP Published: ');
    assert.ok(run.report, run.activity);
    assert.ok(run.report.compileErrors[0].exception.startsWith('Please check your settings: Securing the connection failed: '),
      run.report.compileErrors[0].exception);

    step('S3');
    // ---- S3: every exported file under its own key, no prefix, and no wake-up.
    run = await deploy(h, 's3', 'Successfully published to Amazon S3');
    assert.strictEqual(run.activity, 'Successfully published to Amazon S3', JSON.stringify(run.report));
    assert.ok(!h.lines(run.from).includes('dashboard wakeUp'));
    const listed = await get(s3rver, '/www?list-type=2');
    const keys = [...listed.body.toString().matchAll(/<Key>([^<]*)<\/Key>/g)].map((m) => m[1]).sort();
    assert.deepStrictEqual(keys, uploaded);
    const objects = {};
    for (const key of keys) objects[key] = (await get(s3rver, `/www/${key}`)).body;
    assertCarried('S3', objects, links, (rel) => objects[rel]);
    const puts = fs.readFileSync(path.join(work, 's3.log'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
      .filter((r) => r.method === 'PUT');
    const styles = puts.find((r) => r.target === '/www/css/styles.css');
    assert.ok(styles, 'css/styles.css was put');
    assert.strictEqual(styles.status, 200);
    assert.strictEqual((styles.headers.find(([n]) => n.toLowerCase() === 'content-type') || [])[1], 'text/css');
    assert.ok(puts.every((r) => !r.error), 'every signature checked out');

    writeSettings(root, '.s3settings', { accessKey: 'AKU', secretKey: 'SKU', bucket: 'nope' });
    run = await deploy(h, 's3', 'Successfully published to Amazon S3');
    assert.ok(run.report, run.activity);
    assert.deepStrictEqual(run.report.processedPaths, ['AmazonS3']);
    assert.strictEqual(run.report.compileErrors[0].filePath, 'AmazonS3');
    assert.ok(run.report.compileErrors[0].exception.startsWith('Amazon S3 - upload failed: NoSuchBucket'),
      run.report.compileErrors[0].exception);
    assert.ok(!run.report.compileErrors[0].exception.includes('SKU'));

    // An answer that drips (2 bytes a second: the stall limit passes it) ends the deploy at the
    // limit with its issue, and the project's queue takes the next deploy.
    writeSettings(root, '.s3settings', { accessKey: 'AKU', secretKey: 'SKU', bucket: 'www' });
    await drip('PUT', /^\/www\/css\/styles\.css$/);
    run = await deploy(h, 's3', 'Successfully published to Amazon S3');
    assert.ok(run.report, run.activity);
    assert.match(run.report.compileErrors[0].exception, /^Amazon S3 - upload failed: the answer did not end within \d+(\.\d+)? s$/);
    await drip();
    run = await deploy(h, 's3', 'Successfully published to Amazon S3');
    assert.strictEqual(run.activity, 'Successfully published to Amazon S3', JSON.stringify(run.report));

    step('the folder a deploy reads');
    // "converted-html" a link to a folder of the user's that no export made (a cloned or unpacked
    // project can hold one): both deploys refuse it, and nothing of it is listed or sent.
    const keysFolder = path.join(work, 'home', '.ssh');
    fs.mkdirSync(keysFolder, { recursive: true });
    fs.writeFileSync(path.join(keysFolder, 'id_ed25519'), `${MARKER} private key\n`);
    fs.writeFileSync(path.join(keysFolder, 'known_hosts'), `${MARKER} hosts\n`);
    fs.rmSync(exported, { recursive: true });
    fs.symlinkSync(keysFolder, exported);
    const putsSoFar = fs.readFileSync(path.join(work, 's3.log'), 'utf8').split('\n').filter(Boolean).length;
    const linkOut = `${path.join(fs.realpathSync(root), 'converted-html')} is a link that leads out of the project`;
    writeSettings(root, '.s3settings', { accessKey: 'AKU', secretKey: 'SKU', bucket: 'www' });
    run = await deploy(h, 's3', 'Successfully published to Amazon S3');
    assert.ok(run.report, run.activity);
    assert.strictEqual(run.report.compileErrors[0].exception, `Amazon S3 - upload failed: ${linkOut}`);
    writeSettings(root, '.ftpsettings', { host: '127.0.0.1', port: ftpPort, username: 'u', password: FTP_PASSWORD, path: '/keys' });
    run = await deploy(h, 'FTP', 'FTP Published: ');
    assert.ok(run.report, run.activity);
    assert.strictEqual(run.report.compileErrors[0].exception, `Please check your settings: ${linkOut}`);
    assert.ok(!fs.existsSync(path.join(ftpRoot, 'keys')));
    assert.strictEqual(fs.readFileSync(path.join(work, 's3.log'), 'utf8').split('\n').filter(Boolean).length, putsSoFar,
      'no request reached the store');

    step('simple mode');
    // ---- Simple mode: html5-boilerplate's dist as the project itself; no export needed, and
    // neither the settings files, the dot-folders, "vantrel.json" nor the ignored folder go.
    const simple = path.join(work, 'h5bp');
    fs.cpSync(H5BP, simple, { recursive: true });
    writeSettings(simple, 'vantrel.json', { projectName: 'H5', type: 'simple', serverHostname: '127.0.0.1',
      serverPort: await freePort(), ignoreDir: ['ignore'] });
    writeSettings(simple, '.ftpsettings', { host: '127.0.0.1', port: ftpPort, username: 'u', password: FTP_PASSWORD, path: '/simple' });
    writeSettings(simple, '.s3settings', { accessKey: 'AKU', secretKey: 'SKU', bucket: 'www' });
    writeSettings(simple, '.githubsettings', { username: 'u', password: 'gh-pw', name: 'N', email: 'n@example.test' });
    fs.mkdirSync(path.join(simple, '.git'));
    fs.writeFileSync(path.join(simple, '.git', 'HEAD'), 'ref: refs/heads/main\n');
    fs.mkdirSync(path.join(simple, 'ignore'));
    fs.writeFileSync(path.join(simple, 'ignore', 'x'), 'x');
    await h.stop();
    const hs = startHarness(simple, path.join(work, 'home-simple'), env);
    harnesses.push(hs);
    await hs.until(() => /^listening on [1-9]/m.test(hs.out), 'the simple project', 120000);
    run = await deploy(hs, 'FTP', 'FTP Published: ');
    assert.ok(run.activity, JSON.stringify(run.report));
    const site = filesUnder(H5BP).filter((rel) => !rel.split('/').some((part) => part.startsWith('.') && part !== '.htaccess'));
    assert.deepStrictEqual(filesUnder(path.join(ftpRoot, 'simple')), site);
    for (const rel of site) {
      assert.ok(fs.readFileSync(path.join(ftpRoot, 'simple', rel)).equals(fs.readFileSync(path.join(H5BP, rel))), rel);
    }

    // No password or secret key in anything the program printed.
    for (const harness of harnesses) {
      for (const secret of [FTP_PASSWORD, 'SKU', 'gh-pw']) {
        assert.ok(!harness.out.includes(secret) && !harness.err.includes(secret), `${secret} was printed`);
      }
    }
    // FTPS against the independent server, its certificate trusted (after the secrets check: this
    // upload is the last): the site byte for byte, with the links of links-fixture.js added: the
    // ones out, to ".env" and to "vantrel.json" are skipped and counted, the ones inside carried.
    step('FTPS');
    const skippedBefore = Number(run.activity.match(/Skipped: (\d+)$/)[1]);
    const simpleLinks = addLinks(simple, path.join(work, 'outside-simple'), { insideFile: 'css/style.css' });
    writeSettings(simple, '.ftpsettings', { host: '127.0.0.1', port: Number(ftps.m[1]), username: 'u', password: FTP_PASSWORD, path: '/', secure: true });
    run = await deploy(hs, 'FTP', 'FTP Published: ');
    assert.ok(run.activity, JSON.stringify(run.report));
    // Nine links skipped (four at the top, three among the templates, the one back to the root as
    // met in "pictures" and in the linked "gallery") and ".env"; the linked folder and the linked
    // includes folder are entered.
    assert.strictEqual(Number(run.activity.match(/Skipped: (\d+)$/)[1]), skippedBefore + 10, run.activity);
    const added = ['css/alias-style.css', 'templates/includes/kept-alias.liquid', 'templates/includes/kept.liquid',
      'gallery/pic.txt', 'pictures/pic.txt', 'snippets/part.liquid', 'templates/includes/inner/part.liquid',
      ...simpleLinks.pages.map((page) => `templates/${page}.liquid`)];
    assert.deepStrictEqual(filesUnder(ftpsRoot), [...site, ...added].sort());
    for (const rel of site) {
      assert.ok(fs.readFileSync(path.join(ftpsRoot, rel)).equals(fs.readFileSync(path.join(H5BP, rel))), rel);
    }
    assertFolderCarried('FTPS', ftpsRoot, simpleLinks, (rel) => fs.readFileSync(path.join(simple, rel)));

    console.log('1 passed, 0 failed');
  } catch (e) {
    console.log(e && e.stack ? e.stack : e);
    for (const harness of harnesses) {
      console.log(harness.out.slice(-6000));
      console.log(harness.err.slice(-6000));
    }
    throw e;
  } finally {
    for (const harness of harnesses) await harness.stop();
    for (const server of servers) await server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  console.log('0 passed, 1 failed');
  process.exit(1);
});

// Uploads one local folder to an FTP server.
//   node vantrel-ftp.js LOCAL REMOTE HOST PORT USER IGNORE SECURE   (password on standard input)
// The password is standard input with one final line break removed; it never appears in an
// argument, the environment or a message.
//
// REMOTE: the folder on the server ("/" or a path relative to the login folder, ending in "/");
// missing folders are made, files are overwritten, nothing on the server is deleted.
// IGNORE: paths relative to LOCAL, joined with ",", that are left out. Also left out: hidden
// entries (".htaccess" and ".well-known" aside), the top "vantrel.json", symbolic links that lead
// out of LOCAL, and anything that is not a regular file or folder.
// SECURE "true": explicit FTPS (AUTH TLS) with the server's certificate and name checked
// (NODE_EXTRA_CA_CERTS adds trusted certificates). Transfers are passive and binary; 30 seconds
// without an answer end the upload (VANTREL_FTP_TIMEOUT_MS sets another limit).
//
// Success prints {"processed":N,"skipped":M} on standard output: files uploaded, entries left
// out (a folder counts once). A failure prints one line on standard error: the step and the
// reason. Files sent before a failure stay on the server.
'use strict';

const fs = require('fs');
const path = require('path');
const shared = require('./vantrel-text.js');

const KEPT_HIDDEN = new Set(['.htaccess', '.well-known']);

class StepError extends Error {}

function readPassword() {
  let text;
  try {
    text = fs.readFileSync(0, 'utf8');
  } catch (error) {
    text = '';
  }
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

// Lone carriage returns break the line here too.
function oneLine(message) {
  return shared.oneLine(message, { returns: true });
}

// What to upload: [{local, remote (relative, "/"-separated), isFolder}], and how many entries
// were left out.
function plan(localRoot, ignore) {
  const rootReal = fs.realpathSync(localRoot);
  const ignored = new Set(ignore.map((entry) => entry.replace(/^\/+|\/+$/g, '')).filter((entry) => entry !== ''));
  const items = [];
  let skipped = 0;
  const visited = new Set([rootReal]);
  const walk = (folder, relative) => {
    const names = fs.readdirSync(folder).sort();
    for (const name of names) {
      const rel = relative ? `${relative}/${name}` : name;
      const full = path.join(folder, name);
      const leftOut = ignored.has(rel) ||
        (name.startsWith('.') && !KEPT_HIDDEN.has(name)) ||
        (relative === '' && name === 'vantrel.json');
      if (leftOut) {
        skipped++;
        continue;
      }
      let stat;
      try {
        const link = fs.lstatSync(full);
        if (link.isSymbolicLink()) {
          const real = fs.realpathSync(full);
          if (!shared.isWithin(rootReal, real)) {
            skipped++;
            continue;
          }
        }
        stat = fs.statSync(full);
      } catch (error) {
        skipped++;  // a dangling link
        continue;
      }
      if (stat.isDirectory()) {
        const real = fs.realpathSync(full);
        if (visited.has(real)) {
          skipped++;  // a link back into a folder already on the way
          continue;
        }
        visited.add(real);
        items.push({ local: full, remote: rel, isFolder: true });
        walk(full, rel);
        visited.delete(real);
      } else if (stat.isFile()) {
        items.push({ local: full, remote: rel, isFolder: false });
      } else {
        skipped++;
      }
    }
  };
  walk(rootReal, '');
  return { items, skipped };
}

function check(args) {
  const [local, remote, host, port, user, ignore, secure] = args;
  if (!local) throw new StepError('Missing FTP setting: local folder');
  if (!host) throw new StepError('Missing FTP setting: host');
  if (!user) throw new StepError('Missing FTP setting: username');
  if (!/^[0-9]{1,5}$/.test(port || '') || Number(port) < 1 || Number(port) > 65535) {
    throw new StepError('FTP port must be a number from 1 to 65535');
  }
  let stat = null;
  try {
    stat = fs.statSync(local);
  } catch (error) {
    stat = null;
  }
  if (!stat || !stat.isDirectory()) throw new StepError(`Local folder not found: ${local}`);
  return {
    local, remote: remote || '/', host, port: Number(port), user,
    ignore: String(ignore || '').split(','), secure: secure === 'true',
  };
}

async function step(name, action) {
  try {
    return await action();
  } catch (error) {
    if (error instanceof StepError) throw error;
    throw new StepError(`${name} failed: ${oneLine(error && error.message ? error.message : error)}`);
  }
}

async function upload(settings, password) {
  const { Client } = require('basic-ftp');
  const timeout = Number(process.env.VANTREL_FTP_TIMEOUT_MS) > 0 ? Number(process.env.VANTREL_FTP_TIMEOUT_MS) : 30000;
  const { items, skipped } = await step('Reading the local folder', () => plan(settings.local, settings.ignore));
  const client = new Client(timeout);
  try {
    await step(`Connecting to ${settings.host}:${settings.port}`, () => client.connect(settings.host, settings.port));
    // Explicit FTPS; the certificate and the host name are checked (Node's defaults).
    if (settings.secure) await step('Securing the connection', () => client.useTLS({ host: settings.host }));
    await step('Login', async () => {
      await client.sendIgnoringError('OPTS UTF8 ON');
      await client.login(settings.user, password);
      await client.useDefaultSettings();
    });
    const base = await step('Opening the remote folder', async () => {
      if (settings.remote === '/') await client.cd('/');
      else await client.ensureDir(settings.remote);
      return client.pwd();
    });
    const remoteOf = (relative) => (base.endsWith('/') ? base : base + '/') + relative;
    let processed = 0;
    let current = base;  // the server's working folder
    for (const item of items) {
      if (item.isFolder) {
        await step(`Making the remote folder ${item.remote}`, () => client.ensureDir(remoteOf(item.remote)));
        current = remoteOf(item.remote);
        continue;
      }
      const folder = path.posix.dirname(item.remote);
      const target = folder === '.' ? base : remoteOf(folder);
      await step(`Uploading ${item.remote}`, async () => {
        if (current !== target) {
          await client.cd(target);
          current = target;
        }
        await client.uploadFrom(item.local, path.posix.basename(item.remote));
      });
      processed++;
    }
    return { processed, skipped };
  } finally {
    client.close();
  }
}

async function main() {
  const password = readPassword();
  const scrub = (text) => (password ? String(text).split(password).join('***') : String(text));
  try {
    const settings = check(process.argv.slice(2));
    const summary = await upload(settings, password);
    process.stdout.write(JSON.stringify(summary) + '\n');
  } catch (error) {
    const text = error instanceof StepError ? error.message : `Upload failed: ${oneLine(error && error.message ? error.message : error)}`;
    process.stderr.write(scrub(oneLine(text)) + '\n');
    process.exitCode = 1;
  }
}

main();

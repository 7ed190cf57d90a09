// Uploads one local folder to an FTP server.
//   node vantrel-ftp.js LOCAL REMOTE HOST PORT USER IGNORE SECURE [BOUNDS]   (password on standard input)
// The password is standard input with one final line break removed; it never appears in an
// argument, the environment or a message.
//
// REMOTE: the folder on the server ("/" or a path relative to the login folder, ending in "/");
// missing folders are made, files are overwritten, nothing on the server is deleted.
// IGNORE: paths relative to LOCAL, joined with ",", that are left out. Also left out: hidden
// entries (".htaccess" and ".well-known" aside), the top "vantrel.json", names holding a control
// character (an FTP command cannot carry a line break), symbolic links that lead out of BOUNDS, to a
// hidden name or to BOUNDS' top "vantrel.json", links back to a folder the walk is in, and anything
// that is not a regular file or folder. A link that stays inside BOUNDS is uploaded under its own
// name, a linked folder entered.
// BOUNDS: the folder whose real path bounds the links followed (the project; "" or missing: LOCAL
// itself). LOCAL must lie inside it by the same rule, or nothing is sent.
// SECURE "true": explicit FTPS (AUTH TLS) with the server's certificate and name checked
// (NODE_EXTRA_CA_CERTS adds trusted certificates); each data connection starts its TLS when the
// server is ready for it (see "FTPS data connections" below). Transfers are passive and binary; 30
// seconds without an answer end the upload (VANTREL_FTP_TIMEOUT_MS sets another limit). A server
// that keeps talking is held to limits too: a reply must end within the same time from its first
// line (a "331-" followed by continuation lines for ever does not hold the upload), and each step
// must end within four times that, an upload step a second more for every 16 KiB of its file.
//
// Success prints {"processed":N,"skipped":M} on standard output: files uploaded, entries left
// out (a folder counts once). A failure prints one line on standard error: the step and the
// reason. Files sent before a failure stay on the server.
'use strict';

const fs = require('fs');
const net = require('net');
const path = require('path');
const { Duplex } = require('stream');
const tls = require('tls');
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

// Whether a link whose real target is `real` may be followed: the target lies inside the bounding
// folder, no name below it begins with "." and the first is not "vantrel.json" (letter case
// ignored), the rule of every road that reads a project.
function followable(boundsReal, real) {
  if (!shared.isWithin(boundsReal, real)) return false;
  const names = path.relative(boundsReal, real).split(path.sep);
  return !names.some((name) => name.startsWith('.')) && names[0].toLowerCase() !== 'vantrel.json';
}

// What to upload: [{local, remote (relative, "/"-separated), isFolder}], and how many entries
// were left out.
function plan(localRoot, ignore, bounds) {
  const rootReal = fs.realpathSync(localRoot);
  const boundsReal = fs.realpathSync(bounds || localRoot);
  if (rootReal !== boundsReal && !followable(boundsReal, rootReal)) {
    throw new StepError(`Local folder leads out of the project: ${localRoot}`);
  }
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
        /[\x00-\x1f\x7f]/.test(name) ||
        (relative === '' && name === 'vantrel.json');
      if (leftOut) {
        skipped++;
        continue;
      }
      let stat;
      try {
        const link = fs.lstatSync(full);
        if (link.isSymbolicLink() && !followable(boundsReal, fs.realpathSync(full))) {
          skipped++;
          continue;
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
  const [local, remote, host, port, user, ignore, secure, bounds] = args;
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
    ignore: String(ignore || '').split(','), secure: secure === 'true', bounds: bounds || local,
  };
}

// The slowest upload a step waits for, in bytes a second, on top of the step's own limit.
const SLOWEST_UPLOAD_RATE = 16 * 1024;

const seconds = (ms) => `${Math.round(ms / 100) / 10} s`;

// Runs one step of the upload. With `limits` ({ms, client}), a step still under way after `ms`
// closes the client (which ends whatever it waits for) and fails with the limit it met.
async function step(name, action, limits) {
  let timer = null;
  try {
    const work = Promise.resolve().then(action);
    if (!limits) return await work;
    const over = new Promise((resolve, reject) => {
      timer = setTimeout(() => {
        reject(new StepError(`${name} failed: no end within ${seconds(limits.ms)}`));
        limits.client.close();
      }, limits.ms);
    });
    // The step's own failure after its limit has nobody to hear it.
    work.catch(() => {});
    return await Promise.race([work, over]);
  } catch (error) {
    if (error instanceof StepError) throw error;
    throw new StepError(`${name} failed: ${oneLine(error && error.message ? error.message : error)}`);
  } finally {
    clearTimeout(timer);
  }
}

// Holds every reply of the server to `ms` from its first bytes to its end: the silence limit of the
// sockets alone lets a reply of endless continuation lines ("331-", then a line every so often) run
// for ever. A reply that does not end in time closes the connection with that error. Hooks
// basic-ftp's FTPContext `_onControlSocketData`, which gathers each reply and keeps the part of one
// not yet ended in `_partialResponse`.
function limitReplies(ftp, ms) {
  if (typeof ftp._onControlSocketData !== 'function') throw new Error('the FTP library has no _onControlSocketData');
  const onData = ftp._onControlSocketData.bind(ftp);
  let timer = null;
  const stop = () => {
    clearTimeout(timer);
    timer = null;
  };
  ftp._onControlSocketData = (chunk) => {
    onData(chunk);
    if (!ftp._partialResponse || ftp._closingError) {
      stop();
    } else if (!timer) {
      timer = setTimeout(() => {
        timer = null;
        ftp.closeWithError(new Error(`the server's reply did not end within ${seconds(ms)}`));
      }, ms);
    }
  };
  const closeWithError = ftp.closeWithError.bind(ftp);
  ftp.closeWithError = (error) => {
    stop();
    closeWithError(error);
  };
}

// ---- FTPS data connections -----------------------------------------------------------------
// RFC 4217 starts TLS on a data connection after the transfer command's 1xx reply, and servers
// hold to that order in two ways: some close a data connection that sends anything before a
// transfer command enabled it (pyftpdlib), others answer the transfer command only once TLS on the
// data connection is up (ftp-srv); most accept either. basic-ftp sends its TLS hello as soon as the
// data connection is made, which the first kind refuses. So the data connection's TLS runs over a
// HeldConnection that keeps TLS's bytes back until the server has answered the transfer command
// with 1xx, or until it has been silent for REPLY_GRACE_MS after the command, when it is taken to
// wait for TLS. The session keeps which way the server went: later transfers wait for the reply
// without a time limit, or start TLS at once, and only the first transfer may pay the grace period.

// Commands that use the data connection.
const TRANSFER_COMMAND = /^(STOR|APPE|STOU|RETR|LIST|NLST|MLSD)( |$)/i;
// Long enough for a loaded server to answer a command, well short of the time a server that waits
// for TLS allows (ftp-srv: 5 s) so that the handshake still fits.
const REPLY_GRACE_MS = 2000;

// How the server orders a transfer's 1xx reply and its data connection's TLS.
const DataOrder = Object.freeze({ unknown: 'unknown', replyFirst: 'reply first', tlsFirst: 'TLS first' });

function closedConnection() {
  return Object.assign(new Error('the data connection is closed'), { code: 'EPIPE' });
}

// A TCP connection for TLS to run over, with the outgoing bytes held back until release() (or a
// timer that releaseAfter() starts); incoming bytes pass at once. It offers the part of a
// net.Socket that basic-ftp uses before TLS takes over (connect, setTimeout, the "timeout" event).
// The raw socket is half-open: it ends its sending side only when the stream's end arrives, after
// every write before it, and it is never written after that or once destroyed. An error of the raw
// socket destroys the stream with it; destroying the stream destroys the raw socket.
class HeldConnection extends Duplex {
  constructor(held) {
    super({ allowHalfOpen: true });
    this.held = held;
    this.heard = false;    // the server has sent bytes
    this.pending = null;   // the write or the end that waits for the release
    this.timer = null;
    this.raw = new net.Socket({ allowHalfOpen: true });
    this.raw.on('data', (chunk) => {
      this.heard = true;
      if (!this.push(chunk)) this.raw.pause();
    });
    this.raw.on('end', () => this.push(null));
    this.raw.on('error', (error) => this.destroy(error));
    // Closed while our side still had something to send: the writer must hear of it.
    this.raw.on('close', () => {
      if (!this.writableEnded) this.destroy(closedConnection());
    });
    this.raw.on('timeout', () => this.emit('timeout'));
  }

  connect(options, onConnect) {
    this.raw.connect(options, () => {
      if (onConnect) onConnect();
    });
    return this;
  }

  setTimeout(ms, onTimeout) {
    this.raw.setTimeout(ms);
    if (onTimeout) this.once('timeout', onTimeout);
    return this;
  }

  releaseAfter(ms) {
    if (!this.held || this.timer || this.destroyed) return;
    this.timer = setTimeout(() => this.release(), ms);
  }

  release() {
    clearTimeout(this.timer);
    this.timer = null;
    if (!this.held || this.destroyed) return;
    this.held = false;
    const pending = this.pending;
    this.pending = null;
    if (pending && pending.end) this.sendEnd(pending.callback);
    else if (pending) this.send(pending.chunk, pending.callback);
  }

  _write(chunk, encoding, callback) {
    if (this.held) this.pending = { chunk, callback };
    else this.send(chunk, callback);
  }

  _final(callback) {
    if (this.held) this.pending = { end: true, callback };
    else this.sendEnd(callback);
  }

  _read() {
    this.raw.resume();
  }

  _destroy(error, callback) {
    clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
    this.raw.destroy();
    callback(error);
  }

  // The stream calls back only while it lives: once destroyed, nobody waits for a write.
  send(chunk, callback) {
    if (this.raw.destroyed || this.raw.writableEnded) {
      callback(closedConnection());
      return;
    }
    this.raw.write(chunk, (error) => {
      if (!this.destroyed) callback(error);
    });
  }

  sendEnd(callback) {
    if (this.raw.destroyed) {
      callback(closedConnection());
      return;
    }
    this.raw.end((error) => {
      if (!this.destroyed) callback(error);
    });
  }
}

// Fits the client's FTPS data connections to the server as described above. Hooks of basic-ftp's
// FTPContext: `_newSocket` makes each data connection's socket (TLS runs over it once the control
// connection is secured), `send` writes each command, `_passToHandler` receives each reply and
// each failure. The client connects once; plain connections are left as they are.
//
// The 1xx reply reaches basic-ftp only once the data connection's TLS is up, and the replies after
// it wait behind it in order: basic-ftp starts sending as soon as it sees a cipher, which a resumed
// TLS session shows before its handshake is done, and ending an empty file's TLS mid-handshake
// breaks the connection. Certificates are always checked here, so `authorized` turns true exactly
// when the handshake is done. A failure of the connection passes at once and drops what waits.
function fitDataConnectionTls(ftp) {
  for (const name of ['_newSocket', 'send', '_passToHandler']) {
    if (typeof ftp[name] !== 'function') throw new Error(`the FTP library has no ${name}`);
  }
  const newSocket = ftp._newSocket.bind(ftp);
  const send = ftp.send.bind(ftp);
  const passToHandler = ftp._passToHandler.bind(ftp);
  let order = DataOrder.unknown;
  let current = null;  // the data connection whose transfer has not been answered yet
  let waiting = null;  // {replies, stop}: replies held until the data connection's TLS is up

  ftp._newSocket = () => {
    if (!(ftp.socket instanceof tls.TLSSocket)) return newSocket();
    const connection = new HeldConnection(order !== DataOrder.tlsFirst);
    current = connection;
    connection.once('close', () => {
      if (current === connection) current = null;
    });
    return connection;
  };

  ftp.send = (command) => {
    send(command);
    if (current && order === DataOrder.unknown && TRANSFER_COMMAND.test(command)) {
      current.releaseAfter(REPLY_GRACE_MS);
    }
  };

  const waitForSecureData = (data, reply) => {
    const done = () => {
      const { replies } = waiting;
      waiting.stop();
      for (const held of replies) passToHandler(held);
    };
    const stop = () => {
      data.removeListener('secureConnect', done);
      data.removeListener('close', done);
      waiting = null;
    };
    waiting = { replies: [reply], stop };
    data.once('secureConnect', done);
    data.once('close', done);
  };

  ftp._passToHandler = (response) => {
    const isReply = !(response instanceof Error) || typeof response.code === 'number';
    if (!isReply) {
      if (waiting) waiting.stop();
      passToHandler(response);
      return;
    }
    if (waiting) {
      waiting.replies.push(response);
      return;
    }
    if (current && response.code >= 100 && response.code < 200) {
      // Answered while TLS was held, or before the server said anything on the data connection
      // after the grace period: it replies first. TLS under way before the reply: it waits for TLS.
      if (order === DataOrder.unknown) {
        order = current.held || !current.heard ? DataOrder.replyFirst : DataOrder.tlsFirst;
      }
      current.release();
      current = null;
      const data = ftp.dataSocket;
      if (data instanceof tls.TLSSocket && !data.authorized && !data.destroyed) {
        waitForSecureData(data, response);
        return;
      }
    }
    passToHandler(response);
  };
}

async function upload(settings, password) {
  const { Client } = require('basic-ftp');
  const timeout = Number(process.env.VANTREL_FTP_TIMEOUT_MS) > 0 ? Number(process.env.VANTREL_FTP_TIMEOUT_MS) : 30000;
  const { items, skipped } = await step('Reading the local folder', () => plan(settings.local, settings.ignore, settings.bounds));
  const client = new Client(timeout);
  if (settings.secure) fitDataConnectionTls(client.ftp);
  limitReplies(client.ftp, timeout);
  const limited = { ms: 4 * timeout, client };
  try {
    await step(`Connecting to ${settings.host}:${settings.port}`, () => client.connect(settings.host, settings.port), limited);
    // Explicit FTPS; the certificate and the host name are checked (Node's defaults).
    if (settings.secure) await step('Securing the connection', () => client.useTLS({ host: settings.host }), limited);
    await step('Login', async () => {
      await client.sendIgnoringError('OPTS UTF8 ON');
      await client.login(settings.user, password);
      await client.useDefaultSettings();
    }, limited);
    const base = await step('Opening the remote folder', async () => {
      if (settings.remote === '/') await client.cd('/');
      else await client.ensureDir(settings.remote);
      return client.pwd();
    }, limited);
    const remoteOf = (relative) => (base.endsWith('/') ? base : base + '/') + relative;
    let processed = 0;
    let current = base;  // the server's working folder
    for (const item of items) {
      if (item.isFolder) {
        await step(`Making the remote folder ${item.remote}`, () => client.ensureDir(remoteOf(item.remote)), limited);
        current = remoteOf(item.remote);
        continue;
      }
      const folder = path.posix.dirname(item.remote);
      const target = folder === '.' ? base : remoteOf(folder);
      let size = 0;
      try {
        size = fs.statSync(item.local).size;
      } catch (error) {
        size = 0;  // the upload itself says what is wrong with the file
      }
      const uploadLimit = { ms: limited.ms + Math.ceil(size / SLOWEST_UPLOAD_RATE) * 1000, client };
      await step(`Uploading ${item.remote}`, async () => {
        if (current !== target) {
          await client.cd(target);
          current = target;
        }
        await client.uploadFrom(item.local, path.posix.basename(item.remote));
      }, uploadLimit);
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

// Run as a program; the tests load the data connection's hold alone.
if (require.main === module) main();
else module.exports = { HeldConnection };

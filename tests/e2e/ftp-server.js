// An FTP server of the tests' own (ftp-srv) on 127.0.0.1, for the FTP uploader's tests.
//   node ftp-server.js ROOT USER PASSWORD [--tls FOLDER]
//   node ftp-server.js --endless MODE
// Serves ROOT to the one login USER/PASSWORD on a free port with a passive port range, and with
// --tls also offers explicit FTPS (AUTH TLS) with a self-signed certificate for 127.0.0.1 that
// it makes with openssl in FOLDER (FOLDER/cert.pem, FOLDER/key.pem). Prints the port on one
// line once it listens, and exits when its standard input closes.
// --endless: a server that never lets a login end but is never silent for long, a line every
// 0.5 s. MODE "greeting": a "220-" greeting whose continuation lines never end; "continuation":
// USER is answered "331-" and continuation lines that never end; "again": every PASS is answered,
// half a second later, with "331" (a whole reply asking for the password again).
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { freePort } = require('./free-port');

function makeCertificate(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const cert = path.join(folder, 'cert.pem');
  const key = path.join(folder, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', key, '-out', cert], { stdio: ['ignore', 'ignore', 'pipe'] });
  return { cert: fs.readFileSync(cert), key: fs.readFileSync(key) };
}

// ftp-srv's own AUTH TLS writes its "234" reply and wraps the control connection in TLS only once
// the write has been flushed, a few turns of its event loop later: a client hello that arrives in
// between is read as a command and answered in plain text. Here the reply is written and the
// connection wrapped in the same turn, so the next bytes read are TLS's.
function wrapInTheSameTurn() {
  const tls = require('tls');
  const auth = require('ftp-srv/src/commands/registration/auth.js');
  const original = auth.handler;
  auth.handler = function (args = {}) {
    const method = String((args.command && args.command.arg) || '').toUpperCase();
    if (method !== 'TLS' || !this.server.options.tls || this.secure) return original.call(this, args);
    const plain = this.commandSocket;
    if (!plain || !plain.writable) return original.call(this, args);
    plain.write('234 Honored\r\n');
    const secureSocket = new tls.TLSSocket(plain, {
      isServer: true,
      secureContext: tls.createSecureContext(this.server.options.tls),
    });
    for (const event of ['data', 'timeout', 'end', 'close', 'drain', 'error']) {
      secureSocket.on(event, (...values) => plain.emit(event, ...values));
    }
    this.commandSocket = secureSocket;
    this.secure = true;
    return Promise.resolve();
  };
}

// A logger that keeps quiet: the tests read only the port line.
const quiet = new Proxy({}, { get: (target, name) => (name === 'child' ? () => quiet : () => {}) });

// Lines every 0.5 s on `socket` from `line()` until it closes.
function talk(socket, line) {
  const timer = setInterval(() => socket.write(line()), 500);
  socket.on('close', () => clearInterval(timer));
}

async function endless(mode) {
  const net = require('net');
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    let n = 0;
    if (mode === 'greeting') {
      socket.write('220-Welcome\r\n');
      talk(socket, () => ` still greeting ${++n}\r\n`);
      return;
    }
    socket.write('220 Ready\r\n');
    let pending = '';
    socket.on('data', (chunk) => {
      pending += chunk.toString('latin1');
      for (let end = pending.indexOf('\r\n'); end >= 0; end = pending.indexOf('\r\n')) {
        const verb = pending.slice(0, end).split(' ')[0].toUpperCase();
        pending = pending.slice(end + 2);
        if (verb === 'USER' && mode === 'continuation') {
          socket.write('331-Checking\r\n');
          talk(socket, () => ` still checking ${++n}\r\n`);
        } else if (verb === 'USER') {
          socket.write('331 Password required\r\n');
        } else if (verb === 'PASS') {
          setTimeout(() => socket.writable && socket.write('331 Password required again\r\n'), 500);
        } else {
          socket.write('200 OK\r\n');
        }
      }
    });
  });
  const port = await freePort();
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  process.stdout.write(`${port}\n`);
  process.stdin.on('data', () => {});
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('close', () => process.exit(0));
}

async function main() {
  if (process.argv[2] === '--endless') return endless(process.argv[3]);
  const [root, user, password, flag, tlsFolder] = process.argv.slice(2);
  if (!root || !user || password === undefined || (flag && (flag !== '--tls' || !tlsFolder))) {
    process.stderr.write('usage: node ftp-server.js ROOT USER PASSWORD [--tls FOLDER]\n');
    process.exit(2);
  }
  const FtpSrv = require('ftp-srv');
  wrapInTheSameTurn();
  const port = await freePort();
  const pasvMin = 20000 + Math.floor(Math.random() * 30000);
  const server = new FtpSrv({
    url: `ftp://127.0.0.1:${port}`,
    pasv_url: '127.0.0.1',
    pasv_min: pasvMin,
    pasv_max: pasvMin + 200,
    anonymous: false,
    log: quiet,
    tls: flag === '--tls' ? makeCertificate(tlsFolder) : false,
  });
  server.on('login', ({ username, password: given }, resolve, reject) => {
    if (username === user && given === password) resolve({ root: path.resolve(root) });
    else reject(new Error('Bad login'));
  });
  server.on('client-error', () => {});
  await server.listen();
  process.stdout.write(`${port}\n`);
  process.stdin.on('data', () => {});
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('close', () => process.exit(0));
}

main().catch((error) => {
  process.stderr.write(`${error && error.stack ? error.stack : error}\n`);
  process.exit(1);
});

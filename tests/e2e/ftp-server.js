// An FTP server of the tests' own (ftp-srv) on 127.0.0.1, for the FTP uploader's tests.
//   node ftp-server.js ROOT USER PASSWORD [--tls FOLDER]
// Serves ROOT to the one login USER/PASSWORD on a free port with a passive port range, and with
// --tls also offers explicit FTPS (AUTH TLS) with a self-signed certificate for 127.0.0.1 that
// it makes with openssl in FOLDER (FOLDER/cert.pem, FOLDER/key.pem). Prints the port on one
// line once it listens, and exits when its standard input closes.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function makeCertificate(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const cert = path.join(folder, 'cert.pem');
  const key = path.join(folder, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', key, '-out', cert], { stdio: ['ignore', 'ignore', 'pipe'] });
  return { cert: fs.readFileSync(cert), key: fs.readFileSync(key) };
}

// A logger that keeps quiet: the tests read only the port line.
const quiet = new Proxy({}, { get: (target, name) => (name === 'child' ? () => quiet : () => {}) });

async function main() {
  const [root, user, password, flag, tlsFolder] = process.argv.slice(2);
  if (!root || !user || password === undefined || (flag && (flag !== '--tls' || !tlsFolder))) {
    process.stderr.write('usage: node ftp-server.js ROOT USER PASSWORD [--tls FOLDER]\n');
    process.exit(2);
  }
  const FtpSrv = require('ftp-srv');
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

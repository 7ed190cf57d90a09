// A TCP port on 127.0.0.1 that nothing held a moment ago, the system's choice. The programs the
// tests start serve exactly the port they are given: each test takes its own, so that tests run
// side by side.
'use strict';
const net = require('net');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

module.exports = { freePort };

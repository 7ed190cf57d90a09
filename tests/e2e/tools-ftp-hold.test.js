// The FTP uploader's hold on an FTPS data connection (HeldConnection in vantrel-ftp.js) over real
// TCP on 127.0.0.1: outgoing bytes and the end wait for the release and then go in order; bytes
// from the server pass at once; a server that ends first leaves our side able to finish; a
// connection that breaks while bytes wait fails the stream and writes nothing after.
'use strict';
const assert = require('assert');
const net = require('net');
const path = require('path');

const RESOURCES = process.env.VANTREL_RESOURCES || path.join(__dirname, '..', '..', 'resources');
const { HeldConnection } = require(path.join(RESOURCES, 'nodebin', 'vantrel-ftp.js'));

// A server that runs `onConnection(socket, received)` for its one connection; `received()`
// resolves with everything the client sent up to its end.
async function serve(onConnection) {
  const server = net.createServer({ allowHalfOpen: true });
  let received;
  const ended = new Promise((resolve) => { received = resolve; });
  server.on('connection', (socket) => {
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => received(Buffer.concat(chunks).toString()));
    socket.on('error', () => {});
    onConnection(socket);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, port: server.address().port, received: () => ended };
}

function connect(port, held = true) {
  const connection = new HeldConnection(held);
  return new Promise((resolve) => connection.connect({ host: '127.0.0.1', port }, () => resolve(connection)));
}

const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

const cases = [
  ['writes and the end wait for the release, then go in order', async () => {
    const { server, port, received } = await serve((socket) => socket.write('ready'));
    const connection = await connect(port);
    connection.write('one ');
    connection.write('two');
    connection.end();
    // The server's bytes pass while ours are held.
    const [first] = await once(connection, 'data').then((chunk) => [chunk.toString()]);
    assert.strictEqual(first, 'ready');
    assert.strictEqual(connection.raw.bytesWritten, 0, 'nothing sent before the release');
    connection.release();
    assert.strictEqual(await received(), 'one two');
    connection.destroy();
    server.close();
  }],
  ['a server that ends first: the stream still writes and ends, never after the end', async () => {
    const { server, port, received } = await serve((socket) => socket.end('bye'));
    const connection = await connect(port, false);
    const errors = [];
    connection.on('error', (error) => errors.push(error));
    const closed = once(connection, 'close');
    connection.resume();
    await once(connection, 'end');
    const finished = once(connection, 'finish');
    connection.write('late');
    connection.end('!');
    await finished;
    assert.strictEqual(await received(), 'late!');
    await closed;
    assert.deepStrictEqual(errors, []);
    server.close();
  }],
  ['a connection reset while bytes wait fails the stream; the release then sends nothing', async () => {
    let serverSide;
    const { server, port } = await serve((socket) => {
      serverSide = socket;
      socket.write('x');
    });
    const connection = await connect(port);
    const failed = once(connection, 'error');
    const closed = once(connection, 'close');
    connection.write('held');
    await once(connection, 'data');
    serverSide.resetAndDestroy();
    assert.strictEqual((await failed).code, 'ECONNRESET');
    await closed;
    assert.ok(connection.raw.destroyed);
    connection.release();
    assert.strictEqual(connection.raw.bytesWritten, 0);
    server.close();
  }],
  ['an end alone waits too; releaseAfter releases on its own; destroying closes the socket', async () => {
    const { server, port, received } = await serve((socket) => socket.write('x'));
    const connection = await connect(port);
    connection.end();
    await once(connection, 'data');
    assert.ok(!connection.raw.writableEnded, 'the end waits for the release');
    connection.releaseAfter(20);
    assert.strictEqual(await received(), '');
    const closed = once(connection, 'close');
    connection.destroy();
    await closed;
    assert.ok(connection.raw.destroyed);
    server.close();
  }],
];

(async () => {
  let failed = 0;
  for (const [name, run] of cases) {
    let timer;
    try {
      await Promise.race([run(), new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error('no end within 10 s')), 10000);
      })]);
    } catch (error) {
      failed++;
      console.log(`FAIL ${name}: ${error && error.stack ? error.stack : error}`);
    } finally {
      clearTimeout(timer);
    }
  }
  console.log(`${cases.length - failed} passed, ${failed} failed`);
  // A case that failed may leave a socket open.
  process.exit(failed ? 1 : 0);
})();

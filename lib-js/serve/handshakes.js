'use strict';
// TLS connections still in their handshake. A client that opens a TCP
// connection and says nothing holds a descriptor until the handshake
// timeout. Two caps keep such connections from shutting a scraper out:
// - one client (an IPv4 address, an IPv6 /64) may have only so many in
//   their handshake; one more closes that client's oldest, so a client that
//   floods closes its own connections, however fast it opens them;
// - past the cap for all, a new connection closes the oldest one that has
//   not sent a byte, else the oldest. A real client sends its hello at
//   once, so silent connections from many addresses close one another
//   before a scraper's.
// Connections whose handshake is done are counted by answerInTurn
// (connections.js).
const { clientOf } = require('./login_queue');

// Of sockets in arrival order, the oldest that has sent nothing, else the
// oldest. The TCP socket counts what the TLS layer read from it.
function oldestToClose(sockets) {
  let oldest = null;
  for (const socket of sockets) {
    if (socket.bytesRead === 0) return socket;
    oldest ??= socket;
  }
  return oldest;
}

/**
 * @param {import('node:tls').Server} server
 * @param {{mostHandshakes: number, mostHandshakesPerClient: number}} caps
 *   connections in their handshake at once, of all clients and of one
 */
function capHandshakes(server, { mostHandshakes, mostHandshakesPerClient }) {
  // By the client's address and port, which the TCP socket and the TLS one
  // made on it share; oldest first, for all and per client.
  const inHandshake = new Map();
  const clientOfKey = new Map();
  const byClient = new Map();
  const peer = (socket) => `${socket.remoteAddress}|${socket.remotePort}`;

  function forget(key) {
    const client = clientOfKey.get(key);
    if (client === undefined) return;
    inHandshake.delete(key);
    clientOfKey.delete(key);
    const own = byClient.get(client);
    own.delete(key);
    if (own.size === 0) byClient.delete(client);
  }

  function close(socket) {
    forget(peer(socket));
    socket.destroy();
  }

  server.on('connection', (socket) => {
    const key = peer(socket);
    const client = clientOf(socket.remoteAddress);
    const own = byClient.get(client) ?? new Map();
    if (own.size >= mostHandshakesPerClient) close(oldestToClose(own.values()));
    else if (inHandshake.size >= mostHandshakes) close(oldestToClose(inHandshake.values()));
    inHandshake.set(key, socket);
    clientOfKey.set(key, client);
    byClient.set(client, own);
    own.set(key, socket);
    socket.once('close', () => {
      if (inHandshake.get(key) === socket) forget(key);
    });
  });
  server.on('secureConnection', (socket) => forget(peer(socket)));
}

module.exports = { capHandshakes };

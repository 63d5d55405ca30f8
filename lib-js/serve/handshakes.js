'use strict';
// TLS connections still in their handshake. A client that opens a TCP
// connection and says nothing holds a descriptor until the handshake
// timeout; past a cap, a new connection closes the one that has been in its
// handshake longest, so that silent connections give way to a scraper's
// rather than keep it out. A real handshake takes a round trip or two, so
// the one closed is a client that has been silent far longer, unless new
// connections come faster than the cap in one round trip.
// Connections whose handshake is done are counted by answerInTurn
// (connections.js).

/**
 * @param {import('node:tls').Server} server
 * @param {number} mostHandshakes connections in their handshake at once
 */
function capHandshakes(server, mostHandshakes) {
  // By the client's address and port, which the TCP socket and the TLS one
  // made on it share; oldest first.
  const inHandshake = new Map();
  const peer = (socket) => `${socket.remoteAddress}|${socket.remotePort}`;

  server.on('connection', (socket) => {
    const key = peer(socket);
    if (inHandshake.size >= mostHandshakes) {
      const [oldestKey, oldest] = inHandshake.entries().next().value;
      inHandshake.delete(oldestKey);
      oldest.destroy();
    }
    inHandshake.set(key, socket);
    socket.once('close', () => {
      if (inHandshake.get(key) === socket) inHandshake.delete(key);
    });
  });
  server.on('secureConnection', (socket) => inHandshake.delete(peer(socket)));
}

module.exports = { capHandshakes };

'use strict';
// TLS connections still in their handshake. A client that opens a TCP
// connection and says nothing holds a descriptor until the handshake
// timeout; past a cap, a new connection closes the oldest one that has not
// sent a byte, so that silent connections give way to a scraper's rather
// than keep it out. A real client sends its hello at once, so however fast
// silent ones come, they only close one another. Only when every connection
// in its handshake has sent something does the oldest of them go.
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
      // The TCP socket counts what the TLS layer read from it.
      const silent = [...inHandshake].find(([, waiting]) => waiting.bytesRead === 0);
      const [oldestKey, oldest] = silent ?? inHandshake.entries().next().value;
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

'use strict';
// The client the scrape rows' probes share: a kept-alive connection, as
// Prometheus keeps one per target, on a bare socket that writes one fixed
// request and reads the answer to the end of its Content-Length, so that
// the figure is the server's cost rather than an HTTP client's.
// `scrape(port)` resolves with the body's byte count; `close()` ends the
// connection.
const net = require('node:net');

const request = 'GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: rigwatch-bench\r\n\r\n';

function scrapeClient() {
  let socket = null;
  const scrape = (port) => new Promise((resolve, reject) => {
    socket ??= net.connect(port, '127.0.0.1').setNoDelay(true);
    let received = Buffer.alloc(0);
    const onData = (chunk) => {
      received = received.length ? Buffer.concat([received, chunk]) : chunk;
      const end = received.indexOf('\r\n\r\n');
      if (end < 0) return;
      const head = received.subarray(0, end).toString('latin1');
      if (!head.startsWith('HTTP/1.1 200 ')) return done(new Error(head.split('\r\n')[0]));
      const length = Number(/\r\ncontent-length: *(\d+)/i.exec(head)[1]);
      if (received.length - end - 4 < length) return;
      done(null, length);
      // The server closes a connection after its thousandth answer, which
      // says so; the next scrape opens another, as Prometheus does.
      if (/\r\nconnection: *close/i.test(head)) {
        socket.destroy();
        socket = null;
      }
    };
    const done = (error, bytes) => {
      socket.off('data', onData);
      socket.off('error', done);
      if (error) reject(error);
      else resolve(bytes);
    };
    socket.on('data', onData);
    socket.on('error', done);
    socket.write(request);
  });
  const close = () => socket?.destroy();
  return { scrape, close };
}

module.exports = { scrapeClient };

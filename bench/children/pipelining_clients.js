'use strict';
// The clients' process of the pipelining rows (bench/lib/pipelining.js),
// started by their probe: the port, the number of clients and whether to
// speak TLS (1 or 0) as arguments. Each client writes 100 GET /metrics
// every 10 ms without reading an answer, and connects again whenever the
// server has closed it. A client that never reads has no use for the
// server's certificate.
const net = require('node:net');
const tls = require('node:tls');

const [port, count, secure] = process.argv.slice(2).map(Number);
const request = 'GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'.repeat(100);
const connect = () => (secure ? tls.connect({ port, host: '127.0.0.1', rejectUnauthorized: false }) : net.connect(port, '127.0.0.1'));
function nonReader() {
  const socket = connect();
  socket.pause();
  const timer = setInterval(() => socket.write(request), 10);
  let again = true;
  const reconnect = () => {
    clearInterval(timer);
    if (again) setImmediate(nonReader);
    again = false;
  };
  socket.on('error', reconnect);
  socket.on('close', reconnect);
}
for (let i = 0; i < count; i++) nonReader();

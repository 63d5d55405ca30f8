'use strict';
// The flood's process of the login flood row (bench/lib/login_flood.js),
// started by its probe: the port and the number of connections as
// arguments. Each connection, from 127.0.0.2, sends one wrong password,
// closes 20 ms later, then connects again.
const tls = require('node:tls');
const crypto = require('node:crypto');

const [port, count] = process.argv.slice(2).map(Number);
function wrongPassword() {
  const header = 'Basic ' + Buffer.from('u0:' + crypto.randomUUID()).toString('base64');
  const socket = tls.connect({ port, host: '127.0.0.1', localAddress: '127.0.0.2', rejectUnauthorized: false }, () => {
    socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ' + header + '\r\n\r\n');
    setTimeout(() => socket.destroy(), 20);
  });
  socket.on('error', () => {});
  socket.once('close', () => setImmediate(wrongPassword));
}
for (let i = 0; i < count; i++) wrongPassword();

'use strict';
// The HTTP layer of `rigwatch serve` on its own: exact paths, methods, and
// the limits that keep slow or oversized clients from holding the server.
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { once } = require('node:events');
const { createHttpServer } = require('../../lib-js/serve/server');
const { request } = require('./helpers/serve');

const routes = [
  { path: '/metrics', methods: ['GET'], handle: (req, res) => res.end('metrics\n') },
  { path: '/fails', methods: ['GET'], handle: async () => { throw new Error('broken handler'); } },
  {
    // A response that goes on for longer than the request timeout.
    path: '/stream',
    methods: ['GET'],
    handle(req, res) {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      const timer = setInterval(() => res.write(': tick\n\n'), 100);
      res.on('close', () => clearInterval(timer));
    },
  },
];

async function withServer(options, body) {
  const errors = [];
  const server = createHttpServer(routes, { ...options, onHandlerError: (error) => errors.push(error.message) });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  try {
    await body(server.address().port, errors);
  } finally {
    server.close();
    server.closeAllConnections();
  }
}

// The status line the server sends on a raw connection, and how long it took
// to send it and close.
function rawExchange(port, send) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const socket = net.connect(port, '127.0.0.1');
    let received = '';
    socket.on('data', (chunk) => { received += chunk; });
    socket.on('error', reject);
    socket.on('close', () => resolve({ statusLine: received.split('\r\n')[0], ms: performance.now() - started }));
    send(socket);
  });
}

test('exact paths: 404 for others, 405 with Allow for other methods, HEAD as GET without a body, nosniff on all', async () => {
  await withServer({}, async (port, errors) => {
    const cases = [
      // method, path, status, Allow
      ['GET', '/metrics', 200, undefined],
      ['GET', '/metrics?name[]=x', 200, undefined],
      ['HEAD', '/metrics', 200, undefined],
      ['POST', '/metrics', 405, 'GET, HEAD'],
      ['DELETE', '/metrics', 405, 'GET, HEAD'],
      ['GET', '/metrics/', 404, undefined],
      ['GET', '/../etc/passwd', 404, undefined],
      ['GET', '/Metrics', 404, undefined],
      ['GET', '/fails', 500, undefined],
    ];
    for (const [method, path, status, allow] of cases) {
      const response = await request(port, path, { method });
      assert.equal(response.status, status, `${method} ${path}`);
      assert.equal(response.headers.allow, allow, `${method} ${path}`);
      assert.equal(response.headers['x-content-type-options'], 'nosniff', `${method} ${path}`);
      if (method === 'HEAD') assert.equal(response.body.length, 0);
    }
    assert.deepEqual(errors, ['broken handler']);
  });
});

test('a header block over the limit gets 431', async () => {
  await withServer({}, async (port) => {
    const response = await request(port, '/metrics', { headers: { 'X-Padding': 'x'.repeat(10000) } });
    assert.equal(response.status, 431);
  });
});

test('a client that sends a header byte a second, or nothing, is cut off; a long response is not', async () => {
  await withServer({ headersTimeoutMs: 2000, requestTimeoutMs: 2500, checkIntervalMs: 100 }, async (port) => {
    const slowloris = rawExchange(port, (socket) => {
      const text = 'GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ' + 'a'.repeat(100);
      let next = 0;
      const sendByte = () => {
        if (!socket.destroyed) socket.write(text[next++] ?? 'a');
      };
      // The header timeout runs from the request's first byte.
      sendByte();
      const timer = setInterval(sendByte, 1000);
      socket.on('close', () => clearInterval(timer));
    });
    const idle = rawExchange(port, () => {});
    let streamed = 0;
    const stream = rawExchange(port, (socket) => {
      socket.write('GET /stream HTTP/1.1\r\nHost: x\r\n\r\n');
      socket.on('data', () => { streamed += 1; });
      setTimeout(() => socket.end(), 3500);
    });
    for (const cut of [await slowloris, await idle]) {
      assert.match(cut.statusLine, /^HTTP\/1\.1 408 /);
      assert.ok(cut.ms < 3000, `cut after ${cut.ms} ms`);
    }
    const long = await stream;
    assert.match(long.statusLine, /^HTTP\/1\.1 200 /);
    assert.ok(long.ms >= 3400 && streamed > 25, `stream ended after ${long.ms} ms, ${streamed} chunks`);
  });
});

'use strict';
// The HTTP layer of `rigwatch serve` on its own: exact paths, methods, and
// the limits that keep slow or oversized clients from holding the server.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const tls = require('node:tls');
const { once } = require('node:events');
const { promisify } = require('node:util');
const { createHttpServer, kDefaults } = require('../../lib-js/serve/server');
const { readWebConfig } = require('../../lib-js/serve/web_config');
const { request, hasIpv6Loopback } = require('./helpers/serve');
const { makeCertificates } = require('./helpers/certificates');
const { cannot } = require('./platforms');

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

async function withServer(options, body, { host = '127.0.0.1', extraRoutes = [] } = {}) {
  const errors = [];
  const server = createHttpServer([...routes, ...extraRoutes], { ...options, onHandlerError: (error) => errors.push(error.message) });
  server.listen(0, host);
  await once(server, 'listening');
  try {
    await body(server.address().port, errors, server);
  } finally {
    server.close();
    server.closeAllConnections();
  }
}

// The status line the server sends on a raw connection, and how long it took
// to send it and close.
function rawExchange(port, send, host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const socket = net.connect(port, host);
    let received = '';
    socket.on('data', (chunk) => { received += chunk; });
    // A byte the client sends as the server closes after its answer makes
    // the server's end reset the connection; the answer came all the same.
    socket.on('error', (error) => {
      if (error.code !== 'ECONNRESET' || received === '') reject(error);
    });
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
      const text = 'GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ' + 'a'.repeat(100);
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
      socket.write('GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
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

// Fails the test, rather than hanging it, when `promise` has not settled
// within `ms`.
async function within(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new assert.AssertionError({ message: `${what()} after ${ms} ms` })), ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

const requestText = (path, host = '127.0.0.1') => `GET ${path} HTTP/1.1\r\nHost: ${host}\r\n\r\n`;

// Each answer's status and body, in the order they came, from a raw
// connection the server ends.
function parseAnswers(text) {
  const answers = [];
  let rest = text;
  while (rest.length > 0) {
    const end = rest.indexOf('\r\n\r\n');
    const head = rest.slice(0, end);
    const length = Number(/\r\ncontent-length: *(\d+)/i.exec(head)?.[1] ?? 0);
    answers.push({ head, body: rest.slice(end + 4, end + 4 + length) });
    rest = rest.slice(end + 4 + length);
  }
  return answers;
}

test('pipelined requests are answered in order, one at a time, and a connection ends after its last allowed request', async () => {
  let inFlight = 0;
  let mostInFlight = 0;
  const slow = {
    path: '/slow',
    methods: ['GET'],
    async handle(req, res) {
      inFlight += 1;
      mostInFlight = Math.max(mostInFlight, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 20));
      inFlight -= 1;
      res.end(req.url);
    },
  };
  await withServer({ maxRequestsPerSocket: 5 }, async (port) => {
    let received = '';
    await rawExchange(port, (socket) => {
      socket.setEncoding('latin1');
      socket.on('data', (chunk) => { received += chunk; });
      socket.write([1, 2, 3, 4, 5].map((i) => requestText(`/slow?${i}`)).join(''));
    });
    const answers = parseAnswers(received);
    assert.deepEqual(answers.map((answer) => answer.body), [1, 2, 3, 4, 5].map((i) => `/slow?${i}`));
    assert.equal(mostInFlight, 1);
    // The server closed the connection itself (rawExchange resolved), and
    // said so in the last answer.
    assert.match(answers.at(-1).head, /\r\nConnection: close/i);
  }, { extraRoutes: [slow] });
});

test('clients that pipeline and never read are closed or no longer read, holding a few answers each, while a scrape gets through', async () => {
  const kClients = 20;
  const answer = Buffer.alloc(64 * 1024, 'x');
  let answered = 0;
  const large = { path: '/large', methods: ['GET'], handle: (req, res) => { answered += 1; res.end(answer); } };
  await withServer({}, async (port, errors, server) => {
    const accepted = [];
    server.on('connection', (socket) => accepted.push(socket));
    let sent = 0;
    const clients = Array.from({ length: kClients }, () => {
      const socket = net.connect(port, '127.0.0.1');
      socket.pause();
      socket.on('error', () => {});
      // Ten requests every 10 ms for as long as the connection lasts, or
      // 10,000 of them; nothing read.
      const timer = setInterval(() => {
        if (socket.destroyed || sent >= kClients * 10000) return;
        sent += 10;
        socket.write(requestText('/large').repeat(10));
      }, 10);
      return { socket, timer };
    });
    try {
      await new Promise((resolve) => setTimeout(resolve, 300));
      const scrape = await request(port, '/metrics');
      assert.equal(scrape.status, 200);
      assert.ok(scrape.ms < 2000, `the scrape took ${scrape.ms} ms`);
      // The clients' connections and the scrape's. A connection whose
      // backlog passed the limit is closed; one whose answer stopped in the
      // kernel's buffers before that is no longer read. Which of the two
      // depends on how the requests arrived in the server's reads; either
      // way it makes no more answers for that connection.
      const settled = () => accepted.length > kClients && accepted.every((socket) => socket.destroyed || socket.isPaused());
      const giveUp = Date.now() + 15000;
      while (!settled()) {
        const held = accepted.filter((socket) => !socket.destroyed && !socket.isPaused()).length;
        assert.ok(Date.now() < giveUp, `${held} of ${accepted.length} connections still read after 15000 ms`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      // What the kernel's socket buffers take before a client's answers
      // stop, and the few behind those; the clients sent far more.
      assert.ok(answered < kClients * 300, `${answered} answers made of ${sent} requests`);
    } finally {
      for (const { socket, timer } of clients) {
        clearInterval(timer);
        socket.destroy();
      }
    }
  }, { extraRoutes: [large] });
});

test('a connection is not read while a request of it waits, and is read again once its answers are out', async () => {
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  const gated = { path: '/gated', methods: ['GET'], handle: async (req, res) => { await gate; res.end(req.url); } };
  await withServer({}, async (port, errors, server) => {
    let parsed = 0;
    server.on('request', () => { parsed += 1; });
    const socket = net.connect(port, '127.0.0.1');
    socket.setEncoding('latin1');
    let received = '';
    socket.on('data', (chunk) => { received += chunk; });
    socket.write(requestText('/gated?1') + requestText('/gated?2'));
    while (parsed < 2) await once(server, 'request');
    socket.write([3, 4, 5].map((i) => requestText(`/gated?${i}`)).join(''));
    // A whole exchange on another connection: the server has looked at its
    // sockets since those three reached it.
    assert.equal((await request(port, '/metrics')).status, 200);
    assert.equal(parsed, 3, 'requests read: the first two and the other connection\'s');
    release();
    while (parseAnswers(received).length < 5) await within(once(socket, 'data'), 5000, () => `${parseAnswers(received).length} answers`);
    assert.deepEqual(parseAnswers(received).map((answer) => answer.body), [1, 2, 3, 4, 5].map((i) => `/gated?${i}`));
    socket.destroy();
  }, { extraRoutes: [gated] });
});

const plainConnect = (port) => net.connect(port, '127.0.0.1');

// A kept-alive connection that has had one answer and now waits, idle;
// `connect` opens it (over TLS, say).
async function idleConnection(port, connect = plainConnect) {
  const socket = connect(port);
  const closed = once(socket, 'close');
  socket.on('error', () => {});
  socket.setEncoding('latin1');
  let received = '';
  socket.on('data', (chunk) => { received += chunk; });
  const answered = async () => {
    while (!received.endsWith('metrics\n')) await once(socket, 'data');
    received = '';
  };
  socket.write(requestText('/metrics'));
  await answered();
  return {
    socket,
    closed,
    // Another request and its answer: the connection is idle anew from now.
    async use() {
      socket.write(requestText('/metrics'));
      await answered();
    },
  };
}

// A connection in the middle of an answer: a stream that goes on, read (or
// not) by its client.
async function streamingConnection(port, { read = true } = {}) {
  const socket = net.connect(port, '127.0.0.1');
  socket.on('error', () => {});
  const closed = once(socket, 'close');
  socket.write(requestText('/stream'));
  if (!read) socket.pause();
  else await once(socket, 'data');
  let chunks = 0;
  socket.on('data', () => { chunks += 1; });
  return { socket, closed, chunks: () => chunks };
}

const isOpen = (connection) => !connection.socket.destroyed && connection.socket.readyState === 'open';

test('a read past the cap of waiting requests closes its connection, and no other connection is read until the loop\'s next turn, over TLS too', async (t) => {
  const never = { path: '/never', methods: ['GET'], handle: () => {} };
  const setups = [['plain', {}, plainConnect]];
  if (!cannot('makeCertificates')) {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-http-'));
    t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
    makeCertificates(scratch);
    fs.writeFileSync(path.join(scratch, 'web.yml'), 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n');
    const webConfig = await readWebConfig(path.join(scratch, 'web.yml'));
    const ca = fs.readFileSync(path.join(scratch, 'ca.crt'));
    setups.push(['TLS', { webConfig }, (port) => tls.connect({ port, host: '127.0.0.1', ca })]);
  }
  for (const [name, options, connect] of setups) {
    await withServer(options, async (port, errors, server) => {
      let idleEnd = null;
      server.on('request', (req) => { idleEnd ??= req.socket; });
      const idle = await idleConnection(port, connect);
      // The server's listener runs first: it has dealt with each request
      // before this one sees it.
      const passedCap = new Promise((resolve) => {
        let count = 0;
        server.on('request', (req) => {
          if (req.socket === idleEnd || ++count !== kDefaults.maxWaitingRequests + 2) return;
          const then = { closed: req.socket.destroyed, idleRead: !idleEnd.isPaused() };
          setImmediate(() => resolve({ ...then, idleReadNextTurn: !idleEnd.isPaused() }));
        });
      });
      const flood = connect(port);
      flood.on('error', () => {});
      flood.pause();
      flood.write(requestText('/never').repeat(kDefaults.maxWaitingRequests + 10));
      const seen = await within(passedCap, 10000, () => `${name}: the flood has not passed the cap`);
      assert.deepEqual(seen, { closed: true, idleRead: false, idleReadNextTurn: true }, name);
      // Read now, so that it hears of the close.
      flood.resume();
      await within(once(flood, 'close'), 5000, () => `${name}: the flooding connection is still open`);
      await within(idle.use(), 5000, () => `${name}: the idle connection got no answer`);
      idle.socket.destroy();
    }, { extraRoutes: [never] });
  }
});

test('at the connection cap a new connection closes the one idle for longest, and a scrape gets through', async () => {
  await withServer({ maxConnections: 3, keepAliveTimeoutMs: 60000 }, async (port) => {
    const first = await idleConnection(port);
    const second = await idleConnection(port);
    const third = await idleConnection(port);
    // The first is now the one that was idle most recently.
    await first.use();
    // Each of these scrapes on a connection of its own, and stays.
    const fourth = await idleConnection(port);
    await within(second.closed, 5000, () => 'the connection idle for longest is still open');
    assert.ok(isOpen(first) && isOpen(third));
    const fifth = await idleConnection(port);
    await within(third.closed, 5000, () => 'the connection idle for longest is still open');
    assert.ok(isOpen(first) && isOpen(fourth));
    for (const connection of [first, fourth, fifth]) connection.socket.destroy();
  });
});

test('at the cap, connections being answered stay, but one whose client leaves its answer unread gives way', async () => {
  const huge = Buffer.alloc(16 * 1024 * 1024, 'x');
  const big = { path: '/big', methods: ['GET'], handle: (req, res) => res.end(huge) };
  await withServer({ maxConnections: 2, keepAliveTimeoutMs: 60000 }, async (port, errors, server) => {
    const reader = await streamingConnection(port);
    const idle = await idleConnection(port);
    assert.equal((await request(port, '/metrics')).status, 200);
    await within(idle.closed, 5000, () => 'the idle connection is still open');

    // Both places taken by answers that are being read: a newcomer is refused.
    const other = await streamingConnection(port);
    await assert.rejects(request(port, '/metrics'), { code: 'ECONNRESET' });
    other.socket.destroy();
    while ((await promisify(server.getConnections).call(server)) > 1) await new Promise((resolve) => setImmediate(resolve));

    const stalled = net.connect(port, '127.0.0.1');
    stalled.on('error', () => {});
    stalled.pause();
    stalled.write(requestText('/big'));
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal((await request(port, '/metrics')).status, 200);
    // Read now, the stalled answer ends where the server gave it up.
    let bytes = 0;
    stalled.on('data', (chunk) => { bytes += chunk.length; });
    stalled.resume();
    await within(once(stalled, 'close'), 10000, () => `${bytes} bytes came and the connection is still open`);
    assert.ok(bytes < huge.length, `${bytes} bytes of the answer came`);
    const before = reader.chunks();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.ok(isOpen(reader) && reader.chunks() > before, 'the stream that is read goes on');
    reader.socket.destroy();
  }, { extraRoutes: [big] });
});

// The status an answer to `text` starts with, on a connection of its own
// (which the request asks to close).
async function statusOf(port, host, text) {
  const { statusLine } = await rawExchange(port, (socket) => socket.write(text), host);
  return Number(statusLine.split(' ')[1]);
}

test('Host: on a loopback address only loopback names and --allowed-host ones are answered (421 else); elsewhere any, unless names are given', async (t) => {
  const loopbackHosts = ['localhost', 'LocalHost:9479', '127.0.0.1', '127.0.0.1:9479', '127.3.2.1', '[::1]', '[::1]:9479', '[0:0:0:0:0:0:0:1]:80'];
  const foreignHosts = ['evil.example', 'evil.example:9479', 'localhost.evil.example', '127.0.0.1.evil.example', '[::2]:9479', '192.0.2.1:9479', 'localhost:80:80', ''];
  const proxyHosts = ['proxy.example', 'Proxy.Example:443'];
  const listens = [['127.0.0.1', true], ['0.0.0.0', false]];
  if (await hasIpv6Loopback()) listens.push(['::1', true]);
  else t.diagnostic('this machine has no IPv6 loopback: [::1] is not listened on');
  for (const [listen, loopback] of listens) {
    const connectTo = listen === '::1' ? '::1' : '127.0.0.1';
    for (const allowedHosts of [[], ['proxy.example']]) {
      const checked = loopback || allowedHosts.length > 0;
      await withServer({ allowedHosts }, async (port) => {
        const expected = [
          ...loopbackHosts.map((host) => [host, 200]),
          ...foreignHosts.map((host) => [host, checked ? 421 : 200]),
          ...proxyHosts.map((host) => [host, !checked || allowedHosts.length > 0 ? 200 : 421]),
        ];
        for (const [host, status] of expected) {
          const got = await statusOf(port, connectTo, `GET /metrics HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
          assert.equal(got, status, `listening on ${listen}, allowed ${allowedHosts}: Host '${host}'`);
        }
        // Every path (a stream, one that does not exist), and a request
        // without any Host (HTTP/1.0).
        if (checked) {
          assert.equal(await statusOf(port, connectTo, 'GET /stream HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n'), 421);
        }
        assert.equal(await statusOf(port, connectTo, 'GET /nowhere HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n'), checked ? 421 : 404);
        assert.equal(await statusOf(port, connectTo, 'GET /metrics HTTP/1.0\r\n\r\n'), checked ? 421 : 200);
      }, { host: listen });
    }
  }
});

'use strict';
// The HTTP side of `rigwatch serve`: a fixed table of exact paths, nothing
// from the URL ever used as a file name, and limits that keep a slow, idle
// or oversized client from holding the server.
const http = require('node:http');
const { answerInTurn } = require('./connections');
const { hostCheck } = require('./host_check');

const kDefaults = {
  // The whole header block must arrive within this long of the connection
  // opening (or of the previous response, on a kept-alive connection).
  headersTimeoutMs: 10000,
  // Receiving the whole request; it does not bound the response, so event
  // streams stay open.
  requestTimeoutMs: 30000,
  // How often Node looks for connections past those two timeouts.
  checkIntervalMs: 1000,
  keepAliveTimeoutMs: 5000,
  // Larger header blocks are answered 431.
  maxHeaderSize: 8192,
  // Each connection holds a descriptor, and the usual limit is 1024 of
  // them: half leaves the rest for the sensor library, which keeps a sensor
  // file open per reading on Linux, and for the process's own.
  maxConnections: 512,
  // Pipelined requests a connection may have parsed and waiting; no client
  // in use pipelines this deep.
  maxWaitingRequests: 16,
  // After this many answers a kept-alive connection is closed (the last
  // says so), so that no one connection lives on for ever.
  maxRequestsPerSocket: 1000,
  // Host names answered besides the loopback ones (see host_check.js).
  allowedHosts: [],
};

/**
 * @typedef {object} Route
 * @property {string} path the exact path, compared before any query string
 * @property {string[]} methods e.g. ['GET']; a GET route answers HEAD too,
 *   with the body left out
 * @property {(request: http.IncomingMessage, response: http.ServerResponse) => void|Promise<void>} handle
 */

function allowedMethods(route) {
  const methods = new Set(route.methods);
  if (methods.has('GET')) methods.add('HEAD');
  return [...methods];
}

/** Answers with a short plain text, as every error of the server does. */
function plainResponse(response, status, text, headers = {}) {
  response.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    ...headers,
  });
  response.end(text);
}

/**
 * @param {Route[]} routes
 * @param {object} [options] limits and allowed hosts, as in kDefaults
 * @param {(error: Error) => void} [options.onHandlerError] told of a handler
 *   that threw or rejected (the client gets a 500)
 * @returns {http.Server} not yet listening
 */
function createHttpServer(routes, options = {}) {
  const limits = { ...kDefaults, ...options };
  const byPath = new Map(routes.map((route) => [route.path, { route, allow: allowedMethods(route) }]));
  const onHandlerError = options.onHandlerError ?? (() => {});
  // Set once the server listens, from the address it is bound to; no request
  // comes before.
  let hostAllowed = null;

  function answer(request, response) {
    response.setHeader('X-Content-Type-Options', 'nosniff');
    if (hostAllowed && !hostAllowed(request.headers.host)) {
      plainResponse(response, 421, 'This server does not answer to that host name; see rigwatch serve --allowed-host.\n');
      return;
    }
    const query = request.url.indexOf('?');
    const entry = byPath.get(query < 0 ? request.url : request.url.slice(0, query));
    if (!entry) {
      plainResponse(response, 404, 'Not found. The metrics are at /metrics.\n');
      return;
    }
    if (!entry.allow.includes(request.method)) {
      plainResponse(response, 405, `Method ${request.method} is not allowed here.\n`, { Allow: entry.allow.join(', ') });
      return;
    }
    // Node leaves out the body of an answer to HEAD by itself.
    Promise.resolve()
      .then(() => entry.route.handle(request, response))
      .catch((error) => {
        onHandlerError(error);
        if (!response.headersSent) plainResponse(response, 500, 'Internal error.\n');
        else response.destroy();
      });
  }

  const server = http.createServer({
    headersTimeout: limits.headersTimeoutMs,
    requestTimeout: limits.requestTimeoutMs,
    connectionsCheckingInterval: limits.checkIntervalMs,
    keepAliveTimeout: limits.keepAliveTimeoutMs,
    maxHeaderSize: limits.maxHeaderSize,
  });
  // Not one of createServer's options. Node advertises it and answers 503
  // to requests past it; answerInTurn closes the connection after the last.
  server.maxRequestsPerSocket = limits.maxRequestsPerSocket;
  const inTurn = answerInTurn(server, limits);
  server.on('request', (request, response) => inTurn(request, response, answer));
  server.on('listening', () => {
    hostAllowed = hostCheck(server.address()?.address ?? '', limits.allowedHosts);
  });
  return server;
}

module.exports = { createHttpServer, plainResponse, kDefaults };

'use strict';
// The HTTP side of `rigwatch serve`: a fixed table of exact paths, nothing
// from the URL ever used as a file name, and limits that keep a slow, idle
// or oversized client from holding the server.
const http = require('node:http');
const https = require('node:https');
const { kChallenge } = require('./basic_auth');
const { answerInTurn } = require('./connections');
const { capHandshakes } = require('./handshakes');
const { hostCheck } = require('./host_check');
const { createLoginQueue, clientOf, LoginsBusyError } = require('./login_queue');

const kDefaults = {
  // The whole header block must arrive within this long of the connection
  // opening (or of the previous response, on a kept-alive connection).
  headersTimeoutMs: 10000,
  // Receiving the whole request; it does not bound the response, so event
  // streams stay open.
  requestTimeoutMs: 30000,
  // How often Node looks for connections past those two timeouts.
  checkIntervalMs: 1000,
  // Longer than Prometheus's default scrape interval of a minute, so that a
  // scraper keeps its connection from one scrape to the next rather than
  // making a new one, and a handshake, each time. Idle connections cost
  // nothing else: at the connection cap they are the first to go.
  keepAliveTimeoutMs: 75000,
  // Larger header blocks are answered 431.
  maxHeaderSize: 8192,
  // Each connection holds a descriptor, and the usual limit is 1024 of
  // them: half leaves the rest for the sensor library, which keeps a sensor
  // file open per reading on Linux, and for the process's own.
  maxConnections: 512,
  // TLS connections still in their handshake, on top of those, of all
  // clients and of one (handshakes.js says which is closed past each).
  maxHandshakes: 128,
  maxHandshakesPerClient: 32,
  // Pipelined requests a connection may have parsed and waiting; no client
  // in use pipelines this deep.
  maxWaitingRequests: 16,
  // After this many answers a kept-alive connection is closed (the last
  // says so), so that no one connection lives on for ever.
  maxRequestsPerSocket: 1000,
  // Host names answered besides the loopback ones (see host_check.js).
  allowedHosts: [],
  // Bounds of the logins waiting for the password thread (login_queue.js).
  logins: {},
  // TLS, logins and headers (web_config.js); null for plain HTTP, open to all.
  webConfig: null,
};

const kNoWebConfig = { tls: null, authorize: null, headers: {} };

function clientCertificateOptions(clientAuth) {
  return { requestCert: clientAuth !== 'NoClientCert', rejectUnauthorized: clientAuth === 'RequireAndVerifyClientCert' };
}

// OpenSSL verifies a certificate the client gives, and refuses a
// connection without one, only both at once; the two policies between are
// held to once the handshake is done.
function clientCertificateAllowed(clientAuth, socket) {
  const given = Object.keys(socket.getPeerCertificate()).length > 0;
  if (clientAuth === 'RequireAnyClientCert') return given;
  if (clientAuth === 'VerifyClientCertIfGiven') return !given || socket.authorized;
  return true;
}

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
 * @returns {http.Server & {useWebConfig(config: object): void}} not yet
 *   listening; useWebConfig puts a web configuration read anew in place for
 *   the connections and requests that come next (one that turns TLS on or
 *   off throws, as that takes another server)
 */
function createHttpServer(routes, options = {}) {
  const limits = { ...kDefaults, ...options };
  const byPath = new Map(routes.map((route) => [route.path, { route, allow: allowedMethods(route) }]));
  const onHandlerError = options.onHandlerError ?? (() => {});
  // Set once the server listens, from the address it is bound to; no request
  // comes before.
  let hostAllowed = null;
  let web = limits.webConfig ?? kNoWebConfig;
  const logins = createLoginQueue(limits.logins);

  function route(request, response) {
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
    return entry.route.handle(request, response);
  }

  // A login not remembered waits for the password thread in this server's
  // queue, and is dropped from it when its connection closes.
  function checkLogin(request, login) {
    const { socket } = request;
    const gone = new AbortController();
    const abort = () => gone.abort();
    socket.once('close', abort);
    return logins({ ...login, client: clientOf(socket.remoteAddress), signal: gone.signal })
      .finally(() => socket.off('close', abort));
  }

  function answer(request, response) {
    const { authorize, headers } = web;
    response.setHeader('X-Content-Type-Options', 'nosniff');
    for (const [name, value] of Object.entries(headers)) response.setHeader(name, value);
    if (hostAllowed && !hostAllowed(request.headers.host)) {
      plainResponse(response, 421, 'This server does not answer to that host name; see rigwatch serve --allowed-host.\n');
      return;
    }
    Promise.resolve(authorize ? authorize(request.headers.authorization, (login) => checkLogin(request, login)) : true)
      .then((allowed) => {
        if (allowed) return route(request, response);
        plainResponse(response, 401, 'This server needs a user name and password.\n', { 'WWW-Authenticate': kChallenge });
      })
      .catch((error) => {
        if (error instanceof LoginsBusyError) {
          plainResponse(response, error.status, `${error.message}\n`, { 'Retry-After': String(error.retryAfterSeconds) });
          return;
        }
        onHandlerError(error);
        if (!response.headersSent) plainResponse(response, 500, 'Internal error.\n');
        else response.destroy();
      });
  }

  const serverOptions = {
    headersTimeout: limits.headersTimeoutMs,
    requestTimeout: limits.requestTimeoutMs,
    connectionsCheckingInterval: limits.checkIntervalMs,
    keepAliveTimeout: limits.keepAliveTimeoutMs,
    maxHeaderSize: limits.maxHeaderSize,
  };
  const server = web.tls
    ? https.createServer({
      ...serverOptions,
      ...web.tls.context,
      ...clientCertificateOptions(web.tls.clientAuth),
      handshakeTimeout: limits.headersTimeoutMs,
    })
    : http.createServer(serverOptions);
  if (web.tls) {
    capHandshakes(server, { mostHandshakes: limits.maxHandshakes, mostHandshakesPerClient: limits.maxHandshakesPerClient });
    server.on('secureConnection', (socket) => {
      if (!clientCertificateAllowed(web.tls.clientAuth, socket)) socket.destroy();
    });
  }
  server.useWebConfig = (config) => {
    if (Boolean(config.tls) !== Boolean(web.tls)) {
      throw new Error(`TLS cannot be turned ${config.tls ? 'on' : 'off'} without a restart`);
    }
    if (config.tls) {
      server.setSecureContext(config.tls.context);
      // Read by Node at each new connection.
      Object.assign(server, clientCertificateOptions(config.tls.clientAuth));
    }
    if (config.authorize && web.authorize) config.authorize.keepRemembered(web.authorize);
    web = config;
  };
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

'use strict';
// What the server keeps per connection, and the limits on it: requests of
// one connection are answered one at a time, the number of open connections
// has a cap at which an idle one gives way to a new one, and a read that
// brought more pipelined requests than a connection may keep stops every
// other connection from being read until the event loop's next turn.
//
// Node parses every request a client has pipelined and answers each into the
// socket's buffer, whether or not the client reads. Here a request waits
// until the answer before it has been handed to the kernel, and the socket
// is not read while one waits, so a client that sends and never reads holds
// one answer and a few parsed requests, not all it sent.
//
// What cannot be stopped is the rest of the read that passed the cap: Node
// reads up to 64 KB at a time, parses every request in it to the end, and
// keeps them all until the connection's close at the end of the loop's
// turn. Each connection read in the same turn could add as much again, and
// the heap grows to hold them together; so the other connections are not
// read for the rest of that turn, which leaves one such read per turn. A
// TLS connection's first requests escape this: they come in the read that
// ends its handshake, and Node parses them before the connection is handed
// over.
const tls = require('node:tls');

/**
 * @param {import('node:http').Server} server
 * @param {object} limits
 * @param {number} limits.maxConnections open connections; at the cap a new
 *   one closes the longest idle one (or, with none idle, the one with most
 *   of its answer left unread), and is itself refused when none is either
 * @param {number} limits.maxWaitingRequests pipelined requests a connection
 *   may have waiting behind the one being answered; one more closes it, and
 *   no other connection is read until the loop's next turn
 * @param {number} limits.maxRequestsPerSocket the answer to this request of
 *   a connection closes it
 * @returns {(request, response, answer: (request, response) => void) => void}
 *   runs `answer` once the connection's earlier requests are answered
 */
function answerInTurn(server, { maxConnections, maxWaitingRequests, maxRequestsPerSocket }) {
  // Ordered by when each connection last became idle (or opened), so the
  // first idle one is the one idle for longest.
  const open = new Map();
  // Connections not read until the loop's next turn, or null.
  let held = null;

  const close = (socket) => {
    open.delete(socket);
    socket.destroy();
  };

  const mayRead = (socket, state) => !state.paused && !held?.has(socket);

  function holdReadsUntilNextTurn() {
    if (held) return;
    held = new Set(open.keys());
    for (const socket of held) socket.pause();
    setImmediate(() => {
      const sockets = held;
      held = null;
      for (const socket of sockets) {
        const state = open.get(socket);
        if (state && mayRead(socket, state)) socket.resume();
      }
    });
  }

  function makeRoom() {
    let victim = null;
    for (const [socket, state] of open) {
      if (!state.answering) {
        victim = socket;
        break;
      }
      if (socket.writableLength > (victim?.writableLength ?? 0)) victim = socket;
    }
    if (victim) close(victim);
    return victim !== null;
  }

  // A TLS server's requests come on the socket that its handshake makes.
  server.on(server instanceof tls.Server ? 'secureConnection' : 'connection', (socket) => {
    if (open.size >= maxConnections && !makeRoom()) {
      socket.destroy();
      return;
    }
    // `paused` while requests wait behind the one being answered.
    const state = { answering: null, waiting: [], paused: false, answered: 0 };
    open.set(socket, state);
    socket.once('close', () => open.delete(socket));
    // Node resumes a socket after each request it parses and each answer
    // it finishes; one that is not to be read is paused again at once, as
    // Node does for its own pause.
    socket.on('resume', () => {
      if (!mayRead(socket, state)) socket.pause();
    });
    // One that opens meanwhile waits for the next turn with the others.
    if (held) {
      held.add(socket);
      socket.pause();
    }
  });

  function start(socket, state, request, response, answer) {
    state.answering = response;
    // Node's own limit says "Connection: close" in the last answer but
    // leaves the connection open; set by hand, Node closes it after that
    // answer.
    state.answered += 1;
    if (state.answered >= maxRequestsPerSocket) response.setHeader('Connection', 'close');
    const done = () => {
      if (state.answering !== response || socket.destroyed) return;
      state.answering = null;
      const next = state.waiting.shift();
      if (next) {
        start(socket, state, ...next);
        return;
      }
      open.delete(socket);
      open.set(socket, state);
      if (state.paused) {
        state.paused = false;
        if (mayRead(socket, state)) socket.resume();
      }
    };
    // 'finish' comes once the last byte is with the kernel; 'close' covers
    // an answer cut short.
    response.once('finish', done);
    response.once('close', done);
    answer(request, response);
  }

  return (request, response, answer) => {
    const { socket } = request;
    const state = open.get(socket);
    // The rest of a chunk that held more requests than a connection may
    // queue is still parsed after the connection was closed.
    if (!state || socket.destroyed) return;
    if (!state.answering) {
      start(socket, state, request, response, answer);
      return;
    }
    if (state.waiting.length >= maxWaitingRequests) {
      close(socket);
      holdReadsUntilNextTurn();
      return;
    }
    state.waiting.push([request, response, answer]);
    if (!state.paused) {
      state.paused = true;
      socket.pause();
    }
  };
}

module.exports = { answerInTurn };

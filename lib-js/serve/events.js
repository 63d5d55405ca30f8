'use strict';
// Server-Sent Event streams to dashboard pages. Each event is serialised
// once, into one buffer that every page is sent; a page that stops reading
// is dropped before its backlog can grow without bound, and the number of
// open streams has a cap, so pages cannot hold the server's memory or
// sockets.

const kDefaults = {
  maxStreams: 32,
  // Proxies and browsers drop a connection that stays silent for long; a
  // comment line every so often keeps it open and costs nothing to parse.
  keepAliveMs: 15000,
  // Bytes a page may leave unread, beyond the events it started with,
  // before it is dropped: several snapshots of a large machine.
  maxBacklogBytes: 8 * 1024 * 1024,
  // How long the browser waits before it reconnects.
  retryMs: 2000,
};

/** @returns {Buffer} one event, as a stream carries it */
function eventBuffer(name, data) {
  // JSON.stringify never leaves a line break in its text, so the data is one
  // line, as the format needs.
  return Buffer.from(`event: ${name}\ndata: ${JSON.stringify(data)}\n\n`);
}

class EventStreams {
  #options;
  // response -> how many unread bytes it may have before it is dropped
  #streams = new Map();
  #keepAlive;
  #closed = false;

  /** @param {Partial<typeof kDefaults>} [options] */
  constructor(options = {}) {
    this.#options = { ...kDefaults, ...options };
    this.#keepAlive = setInterval(() => this.#writeAll(': keep-alive\n\n'), this.#options.keepAliveMs);
    this.#keepAlive.unref();
  }

  get size() {
    return this.#streams.size;
  }

  /**
   * Answers a request for the stream: 503 when the cap is reached, else the
   * stream's headers and `first()`, the events the page starts with (asked
   * for only then, so a refused page costs nothing to build).
   * @param {import('node:http').IncomingMessage} request
   * @param {import('node:http').ServerResponse} response
   * @param {() => Buffer} first
   */
  accept(request, response, first) {
    if (this.#closed || this.#streams.size >= this.#options.maxStreams) {
      const text = 'Too many dashboard pages are open; close one and reload.\n';
      response.writeHead(503, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text), 'Retry-After': '10' });
      response.end(text);
      return;
    }
    response.writeHead(200, {
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-store',
      // A buffering reverse proxy would hold the events back.
      'X-Accel-Buffering': 'no',
    });
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    response.write(`retry: ${this.#options.retryMs}\n\n`);
    const opening = first();
    response.write(opening);
    this.#streams.set(response, opening.length + this.#options.maxBacklogBytes);
    response.on('close', () => this.#streams.delete(response));
    // A page that went away between two events fails the write to it; its
    // 'close' follows and takes it out of the set.
    response.on('error', () => {});
  }

  /** Sends one event to every open stream. */
  broadcast(name, data) {
    if (this.#streams.size > 0) this.#writeAll(eventBuffer(name, data));
  }

  #writeAll(text) {
    for (const [response, maxBacklog] of this.#streams) {
      if (response.writableLength > maxBacklog) {
        this.#streams.delete(response);
        response.destroy();
        continue;
      }
      response.write(text);
    }
  }

  /** Ends every stream and refuses new ones. */
  close() {
    this.#closed = true;
    clearInterval(this.#keepAlive);
    for (const response of this.#streams.keys()) response.end();
    this.#streams.clear();
  }
}

module.exports = { EventStreams, eventBuffer };

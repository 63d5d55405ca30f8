'use strict';
// Server-Sent Event streams to dashboard pages. Each event is serialised
// once for all pages; a page that stops reading is dropped before its
// backlog can grow without bound, and the number of open streams has a cap,
// so pages cannot hold the server's memory or sockets.

const kDefaults = {
  maxStreams: 32,
  // Proxies and browsers drop a connection that stays silent for long; a
  // comment line every so often keeps it open and costs nothing to parse.
  keepAliveMs: 15000,
  // Bytes a page may leave unread before it is dropped: several hello events
  // of a large machine.
  maxBacklogBytes: 8 * 1024 * 1024,
  // How long the browser waits before it reconnects.
  retryMs: 2000,
};

function eventText(name, data) {
  // JSON.stringify never leaves a line break in its text, so the data is one
  // line, as the format needs.
  return `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;
}

class EventStreams {
  #options;
  #streams = new Set();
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
   * stream's headers and `first()`, the events every page starts with.
   * @param {import('node:http').IncomingMessage} request
   * @param {import('node:http').ServerResponse} response
   * @param {() => [string, object][]} first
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
    for (const [name, data] of first()) response.write(eventText(name, data));
    this.#streams.add(response);
    response.on('close', () => this.#streams.delete(response));
    // A page that went away between two events fails the write to it; its
    // 'close' follows and takes it out of the set.
    response.on('error', () => {});
  }

  /** Sends one event to every open stream. */
  broadcast(name, data) {
    if (this.#streams.size > 0) this.#writeAll(eventText(name, data));
  }

  #writeAll(text) {
    for (const response of this.#streams) {
      if (response.writableLength > this.#options.maxBacklogBytes) {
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
    for (const response of this.#streams) response.end();
    this.#streams.clear();
  }
}

module.exports = { EventStreams };

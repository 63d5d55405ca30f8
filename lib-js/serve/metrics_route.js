'use strict';
// GET /metrics: the exposition of a snapshot read through the process's one
// SnapshotSource. Scrapes that arrive while a status() is in flight wait for
// that call; a call that does not return within the scrape's timeout gives
// a scrape that says so (rigwatch_scrape_success 0, no readings), never the
// last readings passed off as fresh. Before the sensor library is ready a
// scrape answers at once that it is not (rigwatch_library_ready 0). The
// limits are the latest a LimitRefresh has read, when the server has one.
const { promisify } = require('node:util');
const zlib = require('node:zlib');
const { plainResponse } = require('./server');
const { createExposition } = require('../exposition');

// Bodies up to this size are compressed on the JavaScript thread: a few
// kilobytes take tens of microseconds there, while zlib's asynchronous call
// waits for a thread of the pool and for the loop to hear back from it,
// which after a second of idling between scrapes costs most of a
// millisecond. Past it (half a millisecond of compressing, a machine with
// thousands of sensors) the pool does it and the loop stays free.
const kSyncGzipBytes = 64 * 1024;
const gzipInPool = promisify(zlib.gzip);
const gzip = (text) => (text.length <= kSyncGzipBytes ? zlib.gzipSync(text) : gzipInPool(text));

// What a scrape waits when Prometheus sends no timeout header.
const kDefaultScrapeTimeoutMs = 10000;
// Prometheus gives up at its timeout, so the answer leaves a little before:
// a tenth of the timeout, at most half a second.
const kAnswerMarginMs = 500;
const kAnswerMarginShare = 0.1;
// Timeouts longer than this (a misread header) are cut to it.
const kMaxScrapeTimeoutMs = 3600 * 1000;
// Without details yet there are no items to describe.
const kWaitingExposition = createExposition('');

/** How long a scrape may wait for status(), from its request's headers. */
function scrapeWaitMs(headers) {
  const header = headers['x-prometheus-scrape-timeout-seconds'];
  const seconds = typeof header === 'string' && /^\s*(\d+(\.\d*)?|\.\d+)\s*$/.test(header) ? Number(header) : 0;
  const timeoutMs = seconds > 0 ? Math.min(seconds * 1000, kMaxScrapeTimeoutMs) : kDefaultScrapeTimeoutMs;
  return timeoutMs - Math.min(kAnswerMarginMs, timeoutMs * kAnswerMarginShare);
}

// Accept-Encoding names gzip (or anything, *) with a weight above zero.
function acceptsGzip(header) {
  if (typeof header !== 'string') return false;
  return header.split(',').some((part) => {
    const [coding, ...parameters] = part.split(';').map((piece) => piece.trim().toLowerCase());
    if (coding !== 'gzip' && coding !== '*') return false;
    const weight = parameters.find((parameter) => parameter.startsWith('q='));
    return weight === undefined || Number(weight.slice(2)) > 0;
  });
}

/**
 * @param {object} options
 * @param {import('../snapshot_source').SnapshotSource} [options.source]
 * @param {{contentType: string, render(scrape: object): Promise<string>}} [options.exposition]
 * @param {() => ({source: object, exposition: object, limits?: {current(): Map}}|null)} [options.library]
 *   for a server that listens before the library is up: the source and the
 *   exposition of the library's details once it is, and what keeps their
 *   limits fresh (without it, those of the details the exposition was made
 *   from); null until then; without it, the two above from the start
 * @param {number} [options.intervalMs] answer from a snapshot up to this old
 * @param {(error: Error) => void} [options.onReadFailure] told of each scrape
 *   whose read failed or timed out
 * @param {(error: Error) => void} [options.onRenderFailure] told of each
 *   scrape whose exposition could not be rendered (answered 500)
 * @returns {import('./server').Route}
 */
function createMetricsRoute({
  source,
  exposition,
  library = () => ({ source, exposition }),
  intervalMs = 0,
  onReadFailure = () => {},
  onRenderFailure = () => {},
}) {
  // The body of the latest snapshot and limits, rendered (and compressed)
  // once however many scrapes it answers.
  const nothingRendered = { snapshot: null, limits: null, text: null, gzipped: null };
  let rendered = nothingRendered;
  function bodyOf(current, snapshot, limits, compress) {
    if (rendered.snapshot !== snapshot || rendered.limits !== limits) {
      const text = current
        .render({ readings: snapshot.readings, success: true, durationSeconds: snapshot.durationMs / 1000, libraryReady: true, limits })
        .then((body) => Buffer.from(body));
      rendered = { snapshot, limits, text, gzipped: null };
    }
    const entry = rendered;
    if (compress) entry.gzipped ??= entry.text.then((text) => gzip(text));
    const body = compress ? entry.gzipped : entry.text;
    // A failed render is not kept: the next scrape of the snapshot tries again.
    body.catch(() => {
      if (rendered === entry) rendered = nothingRendered;
    });
    return body;
  }

  async function failedReadBody(current, libraryReady, limits, started, compress) {
    const durationSeconds = (performance.now() - started) / 1000;
    const text = Buffer.from(await current.render({ readings: null, success: false, durationSeconds, libraryReady, limits }));
    return compress ? gzip(text) : text;
  }

  async function handle(request, response) {
    const started = performance.now();
    const compress = acceptsGzip(request.headers['accept-encoding']);
    const ready = library();
    const current = ready?.exposition ?? kWaitingExposition;
    const limits = ready?.limits?.current();
    let snapshot = null;
    if (ready) {
      try {
        snapshot = await ready.source.read({ maxAgeMs: intervalMs, timeoutMs: scrapeWaitMs(request.headers) });
      } catch (error) {
        onReadFailure(error);
      }
    }
    let body;
    try {
      body = await (snapshot
        ? bodyOf(current, snapshot, limits, compress)
        : failedReadBody(current, Boolean(ready), limits, started, compress));
    } catch (error) {
      // The server's own fault, not the library's: no exposition at all, so
      // that Prometheus marks the scrape failed rather than store a
      // rigwatch_scrape_success 0 that blames the sensors.
      onRenderFailure(error);
      plainResponse(response, 500, 'The metrics could not be rendered; the server log says why.\n', { 'Cache-Control': 'no-store' });
      return;
    }
    response.writeHead(200, {
      'Content-Type': current.contentType,
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
      Vary: 'Accept-Encoding',
      ...(compress ? { 'Content-Encoding': 'gzip' } : {}),
    });
    response.end(body);
  }

  return { path: '/metrics', methods: ['GET'], handle };
}

module.exports = { createMetricsRoute };

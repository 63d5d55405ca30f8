'use strict';
// The dashboard of `rigwatch serve`: a poller that takes one snapshot a
// second through the process's SnapshotSource (so pages and scrapes share
// calls), the history it keeps, the event stream that carries the snapshots
// to every open page, the history's route that a page asks an item's past
// of, and the page's static files. Made before the sensor library is
// ready, it tells pages that it waits for it, and starts over with a new
// hello once it is. With no history to keep (historyMs 0) it polls only
// while a page is open, and a server nobody looks at reads nothing.
const os = require('node:os');
const { parseSensorMetadata, parseSensorLimits, hasHardwareSensors } = require('../sensor_metadata');
const { SensorFilter } = require('../sensor_filter');
const { SensorHistory } = require('./history');
const { EventStreams, eventBuffer } = require('./events');
const { createHistoryRoute } = require('./history_route');
const { encodeTimes } = require('../history_columns');
const { staticRoutes } = require('./static_files');

const kHistoryMs = 10 * 60 * 1000;
// The most snapshots of the history a page is sent, about twice the pixels
// of the widest chart: a longer history is sent at a step that keeps it
// within this (every third snapshot of an hour at one a second, every
// 72nd of a day), as a Prometheus range query samples one, so that a first
// load stays the same size at any length. The page's own snapshots, as
// they come, it keeps every one of.
const kMostHistoryPoints = 1200;
// What pages are sent as the history when none is kept.
const kNoHistory = Object.freeze({ times: () => [], itemHistory: () => null });

// Every dashboard answer: the page runs only its own origin's scripts and
// styles (no inline code, nothing from elsewhere). The server marks every
// answer nosniff.
function withSecurityHeaders(route) {
  return {
    ...route,
    handle(request, response) {
      response.setHeader('Content-Security-Policy', "default-src 'self'");
      return route.handle(request, response);
    },
  };
}

// The limits of the item's sensors that have any, by snapshot key.
function itemLimits(sensors) {
  const limits = {};
  for (const [key, sensor] of sensors ?? []) if (sensor.limits.size > 0) limits[key] = Object.fromEntries(sensor.limits);
  return limits;
}

// sensorOrder: the keys in the details' order, which the page shows them in
// as the command does (an object's own keys would put "0" before "a").
function hardwareEntry(name, metadata, limits) {
  const item = metadata.get(name);
  const entry = {
    name,
    model: item?.model ?? '',
    units: Object.fromEntries(item?.units ?? []),
    sensorOrder: [...(item?.units.keys() ?? [])],
    limits: itemLimits(limits.get(name)),
  };
  // Only an item whose device has a power state says where the snapshot
  // tells that it sleeps.
  if (typeof item?.suspendedKey === 'string') entry.suspendedKey = item.suspendedKey;
  // By snapshot key, the fault reading whose Yes means the reading has no
  // value; only an item with such readings has them.
  if (item?.faults.size > 0) entry.faults = Object.fromEntries(item.faults);
  return entry;
}

/**
 * The extremes a snapshot changed: those new or moved since `before`, and
 * null for each sensor forgotten meanwhile. Most readings stay within their
 * range from one second to the next, so this is a small part of the whole.
 * @param {Object<string, Object<string, [number, number]>>} before
 * @param {Object<string, Object<string, [number, number]>>} after
 */
function changedExtremes(before, after) {
  const changed = [];
  for (const [name, sensors] of Object.entries(after)) {
    const was = Object.hasOwn(before, name) ? before[name] : {};
    for (const [key, pair] of Object.entries(sensors)) {
      const old = Object.hasOwn(was, key) ? was[key] : null;
      if (!old || old[0] !== pair[0] || old[1] !== pair[1]) changed.push([name, key, pair]);
    }
  }
  for (const [name, sensors] of Object.entries(before)) {
    const now = Object.hasOwn(after, name) ? after[name] : {};
    for (const key of Object.keys(sensors)) if (!Object.hasOwn(now, key)) changed.push([name, key, null]);
  }
  // Built as entries, so that "__proto__" is an own key like any other.
  const byName = new Map();
  for (const [name, key, pair] of changed) {
    if (!byName.has(name)) byName.set(name, []);
    byName.get(name).push([key, pair]);
  }
  return Object.fromEntries([...byName].map(([name, entries]) => [name, Object.fromEntries(entries)]));
}

/**
 * @param {object} options
 * @param {import('../snapshot_source').SnapshotSource} options.source the process's one source
 * @param {string|null} [options.detailsText] details() of the library, for
 *   units and models; null while the library is not ready (see ready())
 * @param {() => number} [options.now] the clock, ms since the epoch
 * @param {number} [options.intervalMs] how often a snapshot is taken
 * @param {number} [options.historyMs] how far back the history reaches; 0
 *   keeps none
 * @param {number} [options.staleAfterMs] how long a snapshot may take before
 *   the pages are told that readings have stopped
 * @param {object} [options.streams] limits of the event streams (events.js)
 * @param {import('../sensor_filter').SensorFilter} [options.filter] the
 *   sensors the source's selection shows
 * @returns {{routes: object[], ready(detailsText: string): void, close(): void}}
 */
function createDashboard({
  source,
  detailsText = null,
  now = Date.now,
  intervalMs = 1000,
  historyMs = kHistoryMs,
  staleAfterMs = 3 * intervalMs,
  streams: streamOptions = {},
  filter = new SensorFilter(),
}) {
  let metadata = filter.shownMetadata(parseSensorMetadata(detailsText ?? ''));
  let limits = parseSensorLimits(detailsText ?? '');
  // Of the machine, not of what the filter shows.
  let noHardwareSensors = hasHardwareSensors(detailsText) === false;
  const keepsHistory = historyMs > 0;
  // Without a history the ring holds the latest snapshot alone, for the
  // items it names and the extremes of what the pages have seen.
  const capacity = Math.max(1, Math.ceil(historyMs / intervalMs));
  const history = new SensorHistory({ capacity });
  const sentHistory = keepsHistory ? history : kNoHistory;
  const historyStep = Math.ceil(capacity / kMostHistoryPoints);
  const streams = new EventStreams(streamOptions);
  const startedAt = now();
  let waiting = detailsText === null ? { since: startedAt } : null;
  let recorded = null;
  // The extremes as of the snapshot recorded last, once built (for a
  // snapshot event or a hello): what the next snapshot event's changes are
  // taken from, so that a page holds what the hello and the events since
  // gave it.
  let sentExtremes = null;
  let stale = null;
  let timer = null;
  let polling = false;
  let closed = false;
  // The hello, serialised once for every page that connects until the next
  // snapshot, stale notice or readiness: on a machine of thousands of
  // sensors it takes milliseconds to build.
  let helloBuffer = null;
  const historyRoute = createHistoryRoute({ history: sentHistory, unitOf: (name, key) => metadata.get(name)?.units.get(key) ?? '', step: historyStep });

  // Items in the order of the latest snapshot, then those only the history
  // still holds; before any snapshot, those the details name.
  function hardware() {
    const names = new Set(recorded?.readings && typeof recorded.readings === 'object' ? Object.keys(recorded.readings) : []);
    for (const name of history.hardwareNames) names.add(name);
    if (names.size === 0) for (const name of metadata.keys()) names.add(name);
    return [...names].map((name) => hardwareEntry(name, metadata, limits));
  }

  // The history's times only: the page asks for an item's readings over
  // them once the item's panel is in view. noHardwareSensors is there only
  // when the details list no sensor the hardware measures.
  function hello() {
    const greeting = {
      host: os.hostname(),
      startedAt,
      intervalMs,
      historyMs,
      hardware: hardware(),
      itemOrder: [...metadata.keys()],
      history: { times: encodeTimes(sentHistory.times(historyStep)) },
      extremes: currentExtremes(),
      snapshot: recorded && { takenAt: recorded.takenAt, readings: recorded.readings },
      stale,
      waiting,
    };
    if (noHardwareSensors) greeting.noHardwareSensors = true;
    return greeting;
  }

  function currentExtremes() {
    sentExtremes ??= { of: recorded, extremes: history.extremes() };
    return sentExtremes.extremes;
  }

  function helloEvent() {
    helloBuffer ??= eventBuffer('hello', hello());
    return helloBuffer;
  }

  function record(snapshot) {
    const before = sentExtremes?.of === recorded ? sentExtremes.extremes : null;
    recorded = snapshot;
    stale = null;
    helloBuffer = null;
    sentExtremes = null;
    history.record(snapshot.takenAt, snapshot.readings);
    historyRoute.clear();
    // The extremes are built for the pages open now, none when none is. A
    // page opened since the last snapshot had them in its hello, so
    // `before` is there whenever a page is.
    if (streams.size > 0) {
      const extremes = currentExtremes();
      streams.broadcast('snapshot', { takenAt: snapshot.takenAt, readings: snapshot.readings, extremes: before ? changedExtremes(before, extremes) : extremes });
    }
  }

  function markStale(error) {
    if (stale) return;
    // A timed-out call says when it started; a failed one fails now.
    stale = { since: Number.isFinite(error.since) ? error.since : now(), reason: error.message };
    helloBuffer = null;
    streams.broadcast('stale', stale);
  }

  async function poll() {
    timer = null;
    const started = now();
    // A snapshot that someone else (a scrape) took since the last one
    // recorded is as good as a new call; the one already recorded is not.
    const unseen = source.last && source.last !== recorded;
    try {
      const snapshot = await source.read({ maxAgeMs: unseen ? intervalMs - Math.min(100, intervalMs / 4) : 0, timeoutMs: staleAfterMs });
      if (!closed && snapshot !== recorded) record(snapshot);
    } catch (error) {
      if (!closed) markStale(error);
    }
    polling = false;
    if (!keepsHistory && streams.size === 0) {
      // The next page to open is sent no snapshot older than its own poll.
      recorded = null;
      helloBuffer = null;
      sentExtremes = null;
    }
    schedule(Math.max(0, intervalMs - (now() - started)));
  }

  // The next poll, unless one is under way or due, or nobody needs it.
  function schedule(delayMs) {
    if (closed || waiting || polling || timer || (!keepsHistory && streams.size === 0)) return;
    timer = setTimeout(() => {
      polling = true;
      poll();
    }, delayMs);
  }

  const events = {
    path: '/events',
    methods: ['GET'],
    handle(request, response) {
      streams.accept(request, response, helloEvent);
      schedule(0);
    },
  };

  schedule(0);
  return {
    routes: [...staticRoutes(), events, historyRoute.route].map(withSecurityHeaders),
    ready(text) {
      if (closed || !waiting) return;
      metadata = filter.shownMetadata(parseSensorMetadata(text));
      limits = parseSensorLimits(text);
      noHardwareSensors = hasHardwareSensors(text) === false;
      waiting = null;
      helloBuffer = null;
      // The units the history's answers round by are those of the details.
      historyRoute.clear();
      streams.broadcast('hello', hello());
      schedule(0);
    },
    close() {
      closed = true;
      clearTimeout(timer);
      streams.close();
    },
  };
}

module.exports = { createDashboard, kHistoryMs };

'use strict';
// The refresh loop of --watch: a snapshot every interval through the one
// source, until stopped. A read that takes longer than the timeout makes the
// readings stale; the call it waited for stays in flight, and the loop keeps
// waiting on that same call, one interval at a time, so the view stays alive
// and turns fresh the moment the library answers.
const { setTimeout: sleep } = require('node:timers/promises');
const { SnapshotTimeoutError } = require('../snapshot_source');

function untilAborted(promise, signal) {
  return new Promise((resolve, reject) => {
    const onAbort = () => reject(signal.reason);
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

/**
 * @param {object} options
 * @param {import('../snapshot_source').SnapshotSource} options.source
 * @param {number} options.intervalMs from the start of one read to the next
 * @param {number} options.timeoutMs how long a read may take before the readings are stale
 * @param {AbortSignal} options.signal ends the loop, also in the middle of a read
 * @param {(snapshot: import('../snapshot_source').Snapshot) => (void|Promise<void>)} options.onSnapshot
 *   its error ends the loop
 * @param {(timeout: SnapshotTimeoutError) => (void|Promise<void>)} options.onStale
 *   after each read that timed out
 * @param {(error: Error) => (void|Promise<void>)} [options.onFailure] a status()
 *   that rejected; without it the loop ends with the error
 */
async function watchSnapshots({ source, intervalMs, timeoutMs, signal, onSnapshot, onStale, onFailure }) {
  let stale = false;
  while (!signal.aborted) {
    const started = performance.now();
    let snapshot = null;
    try {
      snapshot = await untilAborted(source.read({ timeoutMs: stale ? intervalMs : timeoutMs }), signal);
    } catch (error) {
      if (signal.aborted) break;
      if (error instanceof SnapshotTimeoutError) {
        stale = true;
        await onStale(error);
      } else if (onFailure) {
        await onFailure(error);
      } else {
        throw error;
      }
    }
    // Outside the read's try: output that cannot be written is no failure
    // of the library, and ends the loop.
    if (snapshot !== null) {
      stale = false;
      await onSnapshot(snapshot);
    }
    const wait = intervalMs - (performance.now() - started);
    await sleep(Math.max(0, wait), undefined, { signal }).catch((error) => {
      if (error.name !== 'AbortError') throw error;
    });
  }
}

/** Waits up to `graceMs` for the status() call in flight, if any, to return. */
async function settleInFlight(source, graceMs) {
  if (source.inFlightSince === null) return;
  await source.read({ timeoutMs: graceMs }).catch(() => {});
}

module.exports = { watchSnapshots, settleInFlight };

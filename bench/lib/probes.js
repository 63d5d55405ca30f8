'use strict';
// The JavaScript side of the figures: each probe runs in its own node
// process (the sensor library is process-wide) against the scripted
// provider (the Linux provider for its own row), and prints one JSON line of
// raw measurements. The probes' code is in bench/children/probes.js.
const { runInChild } = require('../../test/js/helpers/child');
const { providers } = require('../../test/js/helpers/scripted');
const { scenario } = require('./scenarios');

const logFile = 'calls.log';

const children = require.resolve('../children/probes');

// Runs the exported function `entry` of the child script `script` with `args`.
async function runProbe(script, entry, { args = null, library = providers.all, files = {}, env = {}, nodeArgs = [], read = [], timeoutMs = 240000, launcher = [] } = {}) {
  const output = await runInChild(script, entry, { args, library, files, env, nodeArgs, read, timeoutMs, launcher });
  if (output.code !== 0 || output.timedOut || output.lines.length !== 1) {
    throw new Error(`probe failed (code ${output.code}${output.timedOut ? ', timed out' : ''}): ${output.stderr}`);
  }
  return { result: output.lines[0], files: output.files };
}

function itemFiles(sizes) {
  const files = {};
  for (const items of sizes) files[`items-${items}.json`] = JSON.stringify(scenario(items));
  return files;
}

/**
 * Time per resolved status(): for each size, one run of `calls` status()
 * calls awaited one after the other, after `warmup` calls; the run's value is
 * the mean time per call, from the call to the continuation of its promise.
 */
async function statusLatency({ sizes, warmup, calls }) {
  const { result } = await runProbe(children, 'statusLatency', { args: { sizes, warmup, calls }, files: itemFiles(sizes) });
  return result;
}

/**
 * What one status() costs the JavaScript thread. Each run makes three passes
 * of `calls` status() calls awaited one after the other:
 * - plain: hrtime around the status() call itself (the synchronous part),
 *   and the loop's active time (perf_hooks eventLoopUtilization) over the
 *   pass, per call: everything the thread did for a call and its await,
 *   polling for the outcome included;
 * - the event-loop delay histogram (perf_hooks monitorEventLoopDelay, 1 ms
 *   timer, the finest it takes);
 * - hooked: async_hooks before/after of the UpdateStatusWorker resource,
 *   that is the native completion (the string made from the text, the
 *   promise resolved) up to, not including, the microtasks it queues.
 * Hooks and the histogram's timer stay out of the plain pass. Each run then
 * makes the first and the last pass again with 64 calls started at once
 * ("burst"): there the thread goes from one call, or one completion, to the
 * next without sleeping in between, which leaves out what waking costs.
 */
async function jsThreadBlocked({ items, warmup, calls, runs }) {
  const { result } = await runProbe(children, 'jsThreadBlocked', { args: { items, warmup, calls, runs }, files: itemFiles([items]) });
  return result;
}

/**
 * status() called before init(), the provider's initialize taking 20 ms:
 * from the provider's log, the time from initialize's line (written as it
 * returns) to the getHardwareCount line of the snapshot that was waiting,
 * both on the provider's steady clock. `iterations` init cycles per run.
 */
async function wakeAfterInit({ items, iterations }) {
  const quiet = ['getReading', 'updateHardware', 'getHardwareName', 'getDetails'];
  const { result, files } = await runProbe(children, 'wakeAfterInit', {
    args: { iterations },
    files: { 'wake.json': JSON.stringify(scenario(items, { delayMs: { initialize: 20 }, logOmit: quiet })) },
    env: { RIGWATCH_SCRIPTED_LOG: `{cwd}/${logFile}` },
    read: [logFile],
  });
  if (result !== true) throw new Error('wake probe did not finish');
  const lines = (files[logFile] || '').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const wakes = [];
  let initialized = null;
  for (const line of lines) {
    if (line.entry === 'initialize' && line.result === 0) initialized = line.t;
    if (line.entry === 'getHardwareCount' && initialized !== null) {
      wakes.push(line.t - initialized);
      initialized = null;
    }
  }
  if (wakes.length !== iterations) throw new Error(`wake probe: ${wakes.length} of ${iterations} snapshots found in the log`);
  return wakes;
}

/**
 * 64 status() calls at once (the addon reads four at a time) against one
 * call alone: per run, the mean of `single` sequential calls, then the time
 * until all 64 have settled divided by 64. Every run checks that all fulfilled with one text.
 */
async function concurrency({ items, warmup, single, concurrent, runs }) {
  const { result } = await runProbe(children, 'concurrency', { args: { items, warmup, single, concurrent, runs }, files: itemFiles([items]), env: { UV_THREADPOOL_SIZE: '4' } });
  return result;
}

/**
 * Resident set size over `calls` status() calls, `inFlight` at a time, after
 * a full collection at each sample: the first sample after `baseline` calls,
 * then one every `every` calls. With `linux` ({ library, roots }) through the
 * Linux provider on that tree, else through the scripted provider.
 */
async function memory({ items, calls, baseline, every, inFlight, linux = null }) {
  const options = linux
    ? { library: linux.library, env: { RIGWATCH_SYSFS_ROOT: linux.roots.sysfs, RIGWATCH_PROCFS_ROOT: linux.roots.procfs } }
    : { files: itemFiles([items]) };
  const { result } = await runProbe(children, 'memory', {
    args: { items, calls, baseline, every, inFlight, linux: Boolean(linux) },
    ...options,
    nodeArgs: ['--expose-gc'],
    env: { UV_THREADPOOL_SIZE: '4', ...options.env },
  });
  return result;
}

/**
 * What deInit() costs the JavaScript thread while an init is inside a slow
 * initialize: one object per run, init() started, deInit() called once the
 * initialize is under way, hrtime around that one call. A run whose init
 * was not inside initialize by then (its promise resolves true) is left out.
 */
async function deInitDuringInit({ initializeMs, runs }) {
  const { result } = await runProbe(children, 'deInitDuringInit', {
    args: { initializeMs, runs },
    files: { 'slow-init.json': JSON.stringify({ delayMs: { initialize: initializeMs } }) },
  });
  if (result.length === 0) throw new Error('deInit probe: no init was inside initialize when deInit came');
  return result;
}

/**
 * status() through the Linux provider on the tree at the given roots: the
 * mean time per call over `calls` calls awaited one after the other, after
 * at least `warmup` calls and `warmupMs` milliseconds of them, the text's
 * length, and the processor that the thread which did most of the reading
 * (a library thread, never the JavaScript thread) last ran on, or null
 * where /proc/self/task cannot tell.
 */
// sensorsConfig is the lm-sensors configuration file the provider reads,
// none unless given. With `measureMs`, the calls go on until that long has
// passed too. With `inFlight`, a second block follows: as many calls again,
// that many at a time, and `inFlightMicroseconds` is the mean time from a
// call to its continuation there. `launcher` starts node (prlimit, say);
// env, more of the provider's environment.
async function linuxStatusLatency({
  library, roots, warmup, warmupMs = 0, calls, measureMs = 0, inFlight = 0, sensorsConfig = 'none', launcher = [], env = {},
}) {
  const { result } = await runProbe(children, 'linuxStatusLatency', {
    args: { warmup, warmupMs, calls, measureMs, inFlight },
    library,
    launcher,
    env: { RIGWATCH_SYSFS_ROOT: roots.sysfs, RIGWATCH_PROCFS_ROOT: roots.procfs, RIGWATCH_SENSORS_CONFIG: sensorsConfig, ...env },
  });
  return result;
}

module.exports = { runProbe, statusLatency, jsThreadBlocked, wakeAfterInit, concurrency, memory, deInitDuringInit, linuxStatusLatency };

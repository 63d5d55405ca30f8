'use strict';
// The JavaScript side of the figures: each probe runs in its own node
// process (the sensor library is process-wide) against the scripted
// provider (the Linux provider for its own row), and prints one JSON line of
// raw measurements.
const { runInChild } = require('../../test/js/helpers/child');
const { providers } = require('../../test/js/helpers/scripted');
const { scenario } = require('./scenarios');

const logFile = 'calls.log';

async function runProbe(script, { library = providers.all, files = {}, env = {}, nodeArgs = [], read = [], timeoutMs = 240000, launcher = [] } = {}) {
  const output = await runInChild(script, { library, files, env, nodeArgs, read, timeoutMs, launcher });
  if (output.code !== 0 || output.timedOut || output.lines.length !== 1) {
    throw new Error(`probe failed (code ${output.code}${output.timedOut ? ', timed out' : ''}): ${output.stderr}`);
  }
  return { result: output.lines[0], files: output.files };
}

// Switches the provider to another scenario file of the working directory;
// initialize reads the variable anew.
const useScenario = `
const useScenario = (name) => {
  process.env.RIGWATCH_SCRIPTED_SCENARIO = require('node:path').join(process.cwd(), name);
};
const initialised = async (name) => {
  useScenario(name);
  const watch = new addon.rigwatch();
  if (!(await watch.init(1))) throw new Error('init failed for ' + name);
  return watch;
};
const microseconds = (start) => Number(process.hrtime.bigint() - start) / 1e3;
`;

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
  const { result } = await runProbe(`${useScenario}
    (async () => {
      const out = {};
      for (const items of ${JSON.stringify(sizes)}) {
        const watch = await initialised('items-' + items + '.json');
        let text = '';
        for (let i = 0; i < ${warmup}; i++) text = await watch.status();
        const start = process.hrtime.bigint();
        for (let i = 0; i < ${calls}; i++) await watch.status();
        out[items] = { microseconds: microseconds(start) / ${calls}, bytes: Buffer.byteLength(text) };
        watch.deInit();
      }
      print(out);
    })();
  `, { files: itemFiles(sizes) });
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
  const { result } = await runProbe(`${useScenario}
    const { createHook } = require('node:async_hooks');
    const { monitorEventLoopDelay, performance } = require('node:perf_hooks');
    const median = (values) => { const s = [...values].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
    const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
    (async () => {
      const watch = await initialised('items-${items}.json');
      for (let i = 0; i < ${warmup}; i++) await watch.status();
      // Medians per run; the means beside them carry the tail (a thread the
      // machine took away mid-call), which the loop's active time includes.
      const out = { sync: [], completion: [], syncMean: [], completionMean: [], loopActive: [], delay: [], burstSync: [], burstCompletion: [] };
      const completions = (fn) => {
        const workers = new Set();
        const times = [];
        let began = 0n;
        const hook = createHook({
          init(id, type) { if (type === 'UpdateStatusWorker') workers.add(id); },
          before(id) { if (workers.has(id)) began = process.hrtime.bigint(); },
          after(id) {
            const ended = process.hrtime.bigint();
            if (workers.delete(id)) times.push(Number(ended - began) / 1e3);
          },
        }).enable();
        return fn().then(() => { hook.disable(); return times; });
      };
      const burst = 64;
      for (let run = 0; run < ${runs}; run++) {
        const sync = [];
        const loopBefore = performance.eventLoopUtilization();
        for (let i = 0; i < ${calls}; i++) {
          const start = process.hrtime.bigint();
          const pending = watch.status();
          sync.push(microseconds(start));
          await pending;
        }
        const loop = performance.eventLoopUtilization(loopBefore);
        out.sync.push(median(sync));
        out.syncMean.push(mean(sync));
        out.loopActive.push((loop.active * 1e3) / ${calls});

        const delay = monitorEventLoopDelay({ resolution: 1 });
        delay.enable();
        for (let i = 0; i < ${calls}; i++) await watch.status();
        delay.disable();
        out.delay.push({ count: delay.count, p50: delay.percentile(50) / 1e3, p99: delay.percentile(99) / 1e3, max: delay.max / 1e3 });

        const completion = await completions(async () => {
          for (let i = 0; i < ${calls}; i++) await watch.status();
        });
        out.completion.push(median(completion));
        out.completionMean.push(mean(completion));

        const burstSync = [];
        const pending = [];
        for (let i = 0; i < burst; i++) {
          const start = process.hrtime.bigint();
          pending.push(watch.status());
          burstSync.push(microseconds(start));
        }
        await Promise.all(pending);
        out.burstSync.push(median(burstSync));
        out.burstCompletion.push(median(await completions(() => Promise.all(Array.from({ length: burst }, () => watch.status())))));
      }
      watch.deInit();
      print(out);
    })();
  `, { files: itemFiles([items]) });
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
  const { result, files } = await runProbe(`${useScenario}
    (async () => {
      useScenario('wake.json');
      for (let i = 0; i < ${iterations}; i++) {
        const watch = new addon.rigwatch();
        const snapshot = watch.status();
        if (!(await watch.init(1))) throw new Error('init failed');
        await snapshot;
        watch.deInit();
      }
      print(true);
    })();
  `, {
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
  const { result } = await runProbe(`${useScenario}
    (async () => {
      const watch = await initialised('items-${items}.json');
      let text = '';
      for (let i = 0; i < ${warmup}; i++) text = await watch.status();
      const out = { single: [], perCall: [], allSettled: true };
      for (let run = 0; run < ${runs}; run++) {
        let start = process.hrtime.bigint();
        for (let i = 0; i < ${single}; i++) await watch.status();
        out.single.push(microseconds(start) / ${single});
        start = process.hrtime.bigint();
        const settled = await Promise.allSettled(Array.from({ length: ${concurrent} }, () => watch.status()));
        out.perCall.push(microseconds(start) / ${concurrent});
        if (!settled.every((s) => s.status === 'fulfilled' && s.value === text)) out.allSettled = false;
      }
      watch.deInit();
      print(out);
    })();
  `, { files: itemFiles([items]), env: { UV_THREADPOOL_SIZE: '4' } });
  return result;
}

/**
 * Resident set size over `calls` status() calls, `inFlight` at a time, after
 * a full collection at each sample: the first sample after `baseline` calls,
 * then one every `every` calls. With `linux` ({ library, roots }) through the
 * Linux provider on that tree, else through the scripted provider.
 */
async function memory({ items, calls, baseline, every, inFlight, linux = null }) {
  const start = linux
    ? `const watch = new addon.rigwatch();
      if (!(await watch.init(0))) throw new Error('init failed');`
    : `const watch = await initialised('items-${items}.json');`;
  const options = linux
    ? { library: linux.library, env: { RIGWATCH_SYSFS_ROOT: linux.roots.sysfs, RIGWATCH_PROCFS_ROOT: linux.roots.procfs } }
    : { files: itemFiles([items]) };
  const { result } = await runProbe(`${useScenario}
    (async () => {
      ${start}
      const samples = [];
      const sample = (done) => { global.gc(); samples.push({ calls: done, rss: process.memoryUsage.rss() }); };
      let done = 0;
      while (done < ${calls}) {
        const batch = Math.min(${inFlight}, ${calls} - done);
        await Promise.all(Array.from({ length: batch }, () => watch.status()));
        const before = done;
        done += batch;
        const crossed = (mark) => Math.floor(before / mark) < Math.floor(done / mark);
        if ((before < ${baseline} && done >= ${baseline}) || (done > ${baseline} && crossed(${every}))) sample(done);
      }
      if (samples[samples.length - 1].calls !== done) sample(done);
      watch.deInit();
      print(samples);
    })();
  `, { ...options, nodeArgs: ['--expose-gc'], env: { UV_THREADPOOL_SIZE: '4', ...options.env } });
  return result;
}

/**
 * What deInit() costs the JavaScript thread while an init is inside a slow
 * initialize: one object per run, init() started, deInit() called once the
 * initialize is under way, hrtime around that one call. A run whose init
 * was not inside initialize by then (its promise resolves true) is left out.
 */
async function deInitDuringInit({ initializeMs, runs }) {
  const { result } = await runProbe(`${useScenario}
    (async () => {
      useScenario('slow-init.json');
      // The first deInit of the process, on an object never initialised.
      new addon.rigwatch().deInit();
      const out = [];
      for (let run = 0; run < ${runs}; run++) {
        const watch = new addon.rigwatch();
        const pending = watch.init(1);
        await new Promise((resolve) => setTimeout(resolve, Math.min(150, ${initializeMs} / 2)));
        const start = process.hrtime.bigint();
        watch.deInit();
        const blocked = microseconds(start);
        if ((await pending) === false) out.push(blocked);
      }
      print(out);
    })();
  `, { files: { 'slow-init.json': JSON.stringify({ delayMs: { initialize: initializeMs } }) } });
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
  const { result } = await runProbe(`
    const fs = require('node:fs');
    // CPU time so far and last processor of each thread but this one.
    const otherThreads = () => {
      const threads = new Map();
      try {
        for (const id of fs.readdirSync('/proc/self/task')) {
          if (Number(id) === process.pid) continue;
          const stat = fs.readFileSync('/proc/self/task/' + id + '/stat', 'utf8');
          const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
          const ran = Number(fs.readFileSync('/proc/self/task/' + id + '/schedstat', 'utf8').split(' ')[0]);
          threads.set(id, { ran, processor: Number(fields[36]) });
        }
      } catch {
        return new Map();
      }
      return threads;
    };
    (async () => {
      const watch = new addon.rigwatch();
      if (!(await watch.init(0))) throw new Error('init failed');
      let text = '';
      const warmUntil = process.hrtime.bigint() + ${warmupMs}n * 1000000n;
      for (let i = 0; i < ${warmup} || process.hrtime.bigint() < warmUntil; i++) text = await watch.status();
      const before = otherThreads();
      const start = process.hrtime.bigint();
      const measureUntil = start + ${measureMs}n * 1000000n;
      let made = 0;
      for (; made < ${calls} || process.hrtime.bigint() < measureUntil; made++) await watch.status();
      const microseconds = Number(process.hrtime.bigint() - start) / 1e3 / made;
      let readingProcessor = null;
      let most = 0;
      for (const [id, now] of otherThreads()) {
        const ran = now.ran - (before.get(id)?.ran ?? 0);
        if (ran > most) [most, readingProcessor] = [ran, now.processor];
      }
      let inFlightMicroseconds = null;
      if (${inFlight} > 0) {
        let total = 0;
        let settled = 0;
        for (let round = 0; round < Math.ceil(made / ${inFlight}); round++) {
          await Promise.all(Array.from({ length: ${inFlight} }, async () => {
            const called = process.hrtime.bigint();
            await watch.status();
            total += Number(process.hrtime.bigint() - called) / 1e3;
            settled++;
          }));
        }
        inFlightMicroseconds = total / settled;
      }
      const items = Object.keys(JSON.parse(text) ?? {}).length;
      watch.deInit();
      print({ microseconds, inFlightMicroseconds, bytes: Buffer.byteLength(text), items, readingProcessor });
    })();
  `, {
    library,
    launcher,
    env: { RIGWATCH_SYSFS_ROOT: roots.sysfs, RIGWATCH_PROCFS_ROOT: roots.procfs, RIGWATCH_SENSORS_CONFIG: sensorsConfig, ...env },
  });
  return result;
}

module.exports = { runProbe, statusLatency, jsThreadBlocked, wakeAfterInit, concurrency, memory, deInitDuringInit, linuxStatusLatency };

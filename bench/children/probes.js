'use strict';
// The probes of bench/lib/probes.js, each run in its own node process by
// runProbe; each prints one JSON line of raw measurements.
const fs = require('node:fs');
const path = require('node:path');
const { createHook } = require('node:async_hooks');
const { monitorEventLoopDelay, performance } = require('node:perf_hooks');
const { addon, print } = require('../../test/js/helpers/in_child');

// Switches the provider to another scenario file of the working directory;
// initialize reads the variable anew.
const useScenario = (name) => {
  process.env.RIGWATCH_SCRIPTED_SCENARIO = path.join(process.cwd(), name);
};
const initialised = async (name) => {
  useScenario(name);
  const watch = new addon.rigwatch();
  if (!(await watch.init(1))) throw new Error('init failed for ' + name);
  return watch;
};
const microseconds = (start) => Number(process.hrtime.bigint() - start) / 1e3;
const median = (values) => { const s = [...values].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;

async function statusLatency({ sizes, warmup, calls }) {
  const out = {};
  for (const items of sizes) {
    const watch = await initialised('items-' + items + '.json');
    let text = '';
    for (let i = 0; i < warmup; i++) text = await watch.status();
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++) await watch.status();
    out[items] = { microseconds: microseconds(start) / calls, bytes: Buffer.byteLength(text) };
    watch.deInit();
  }
  print(out);
}

async function jsThreadBlocked({ items, warmup, calls, runs }) {
  const watch = await initialised('items-' + items + '.json');
  for (let i = 0; i < warmup; i++) await watch.status();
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
  for (let run = 0; run < runs; run++) {
    const sync = [];
    const loopBefore = performance.eventLoopUtilization();
    for (let i = 0; i < calls; i++) {
      const start = process.hrtime.bigint();
      const pending = watch.status();
      sync.push(microseconds(start));
      await pending;
    }
    const loop = performance.eventLoopUtilization(loopBefore);
    out.sync.push(median(sync));
    out.syncMean.push(mean(sync));
    out.loopActive.push((loop.active * 1e3) / calls);

    const delay = monitorEventLoopDelay({ resolution: 1 });
    delay.enable();
    for (let i = 0; i < calls; i++) await watch.status();
    delay.disable();
    out.delay.push({ count: delay.count, p50: delay.percentile(50) / 1e3, p99: delay.percentile(99) / 1e3, max: delay.max / 1e3 });

    const completion = await completions(async () => {
      for (let i = 0; i < calls; i++) await watch.status();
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
}

async function wakeAfterInit({ iterations }) {
  useScenario('wake.json');
  for (let i = 0; i < iterations; i++) {
    const watch = new addon.rigwatch();
    const snapshot = watch.status();
    if (!(await watch.init(1))) throw new Error('init failed');
    await snapshot;
    watch.deInit();
  }
  print(true);
}

async function concurrency({ items, warmup, single, concurrent, runs }) {
  const watch = await initialised('items-' + items + '.json');
  let text = '';
  for (let i = 0; i < warmup; i++) text = await watch.status();
  const out = { single: [], perCall: [], allSettled: true };
  for (let run = 0; run < runs; run++) {
    let start = process.hrtime.bigint();
    for (let i = 0; i < single; i++) await watch.status();
    out.single.push(microseconds(start) / single);
    start = process.hrtime.bigint();
    const settled = await Promise.allSettled(Array.from({ length: concurrent }, () => watch.status()));
    out.perCall.push(microseconds(start) / concurrent);
    if (!settled.every((s) => s.status === 'fulfilled' && s.value === text)) out.allSettled = false;
  }
  watch.deInit();
  print(out);
}

// linux: through the Linux provider the environment points at, else through
// the scripted provider's items-<items>.json.
async function memory({ items, calls, baseline, every, inFlight, linux }) {
  let watch;
  if (linux) {
    watch = new addon.rigwatch();
    if (!(await watch.init(0))) throw new Error('init failed');
  } else {
    watch = await initialised('items-' + items + '.json');
  }
  const samples = [];
  const sample = (done) => { global.gc(); samples.push({ calls: done, rss: process.memoryUsage.rss() }); };
  let done = 0;
  while (done < calls) {
    const batch = Math.min(inFlight, calls - done);
    await Promise.all(Array.from({ length: batch }, () => watch.status()));
    const before = done;
    done += batch;
    const crossed = (mark) => Math.floor(before / mark) < Math.floor(done / mark);
    if ((before < baseline && done >= baseline) || (done > baseline && crossed(every))) sample(done);
  }
  if (samples[samples.length - 1].calls !== done) sample(done);
  watch.deInit();
  print(samples);
}

async function deInitDuringInit({ initializeMs, runs }) {
  useScenario('slow-init.json');
  // The first deInit of the process, on an object never initialised.
  new addon.rigwatch().deInit();
  const out = [];
  for (let run = 0; run < runs; run++) {
    const watch = new addon.rigwatch();
    const pending = watch.init(1);
    await new Promise((resolve) => setTimeout(resolve, Math.min(150, initializeMs / 2)));
    const start = process.hrtime.bigint();
    watch.deInit();
    const blocked = microseconds(start);
    if ((await pending) === false) out.push(blocked);
  }
  print(out);
}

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

async function linuxStatusLatency({ warmup, warmupMs, calls, measureMs, inFlight }) {
  const watch = new addon.rigwatch();
  if (!(await watch.init(0))) throw new Error('init failed');
  let text = '';
  const warmUntil = process.hrtime.bigint() + BigInt(warmupMs) * 1000000n;
  for (let i = 0; i < warmup || process.hrtime.bigint() < warmUntil; i++) text = await watch.status();
  const before = otherThreads();
  const start = process.hrtime.bigint();
  const measureUntil = start + BigInt(measureMs) * 1000000n;
  let made = 0;
  for (; made < calls || process.hrtime.bigint() < measureUntil; made++) await watch.status();
  const perCall = microseconds(start) / made;
  let readingProcessor = null;
  let most = 0;
  for (const [id, now] of otherThreads()) {
    const ran = now.ran - (before.get(id)?.ran ?? 0);
    if (ran > most) [most, readingProcessor] = [ran, now.processor];
  }
  let inFlightMicroseconds = null;
  if (inFlight > 0) {
    let total = 0;
    let settled = 0;
    for (let round = 0; round < Math.ceil(made / inFlight); round++) {
      await Promise.all(Array.from({ length: inFlight }, async () => {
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
  print({ microseconds: perCall, inFlightMicroseconds, bytes: Buffer.byteLength(text), items, readingProcessor });
}

module.exports = { statusLatency, jsThreadBlocked, wakeAfterInit, concurrency, memory, deInitDuringInit, linuxStatusLatency };

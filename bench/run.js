'use strict';
// `npm run bench`: what a snapshot costs, each figure beside a floor measured
// in the same run. Prints one table and writes bench/results.json.
//
//   node bench/run.js [--smoke] [--no-build] [--out FILE] [--only ROW,...]
//
// --smoke runs every figure with tiny counts (npm test does this so the
// benchmarks keep working); its numbers mean nothing. --only runs the named
// rows alone (kRows below), for an A/B of one figure.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root, buildDir } = require('../test/js/helpers/child');
const { snapshotWalk, linuxRefresh, linuxStatusFloor } = require('./lib/floor');
const { copyHwmon } = require('./lib/hwmon_copy');
const { nvidiaRows } = require('./lib/nvidia');
const probes = require('./lib/probes');
const { scenario } = require('./lib/scenarios');
const { scrapeRow } = require('./lib/scrape');
const { pipeliningRows } = require('./lib/pipelining');
const { loginFloodRow } = require('./lib/login_flood');
const { eventsReconnectRow } = require('./lib/events_reconnect');
const { linuxScalingRows } = require('./lib/linux_scaling');
const { dashboardPageRows } = require('./lib/dashboard_page');
const { prometheusScrapeRows } = require('./lib/prometheus_scrape');
const idleCosts = require('./lib/idle_costs');
const { summary, median, pairedRatio } = require('./lib/stats');
const { formatTable } = require('./lib/table');

const sizes = [1, 8, 32];

const settings = {
  full: {
    rounds: 7,
    floorMinTime: 0.2,
    warmup: 10,
    calls: { 1: 300, 8: 100, 32: 30 },
    blocked: { items: 8, warmup: 20, calls: 200, runs: 7 },
    wake: { items: 8, iterations: 40 },
    concurrency: { items: 8, warmup: 10, single: 10, concurrent: 64, runs: 7 },
    memory: { items: 1, calls: 100000, baseline: 1000, every: 10000, inFlight: 4, children: 3 },
    // warmupMs: bench/README.md says why.
    linuxStatus: { warmup: 20, warmupMs: 300, calls: 300 },
    linuxMemory: { calls: 100000, baseline: 1000, every: 10000, inFlight: 4, children: 1 },
    linuxScaling: {
      sizes: [10, 100, 1000, 10000],
      manyItems: { sensors: 1000, items: 337 },
      limited: 1000,
      status: { warmup: 5, warmupMs: 300, calls: 10, measureMs: 700 },
    },
    scrape: { rounds: 7, warmup: 50, calls: 200 },
    prometheusScrape: { seconds: 30, warmupSeconds: 5 },
    pipelining: { runs: 3, seconds: 10, warmup: 5 },
    loginFlood: { runs: 3, logins: 60, floodWarmupMs: 1000 },
    eventsReconnect: { items: 157, historySeconds: 600, clients: 16, settleMs: 1000, rounds: 5, warmup: 10, calls: 60 },
    dashboardPage: { items: 16, changeShare: 0.7, historySeconds: 600, rounds: 5, updates: 10 },
    deInit: { initializeMs: 3000, runs: 7 },
    // bench/README.md says why these are spaced and settled as they are.
    spacedCalls: { rounds: 3, calls: 30, apartMs: 200 },
    serveIdle: { rounds: 3, settleMs: 15000, seconds: 10 },
    serveRss: { rounds: 3, settleMs: 10000 },
    oneShot: { runs: 11 },
  },
  smoke: {
    rounds: 1,
    floorMinTime: 0.001,
    warmup: 1,
    calls: { 1: 2, 8: 1, 32: 1 },
    blocked: { items: 8, warmup: 1, calls: 3, runs: 1 },
    wake: { items: 8, iterations: 2 },
    concurrency: { items: 8, warmup: 1, single: 1, concurrent: 64, runs: 1 },
    memory: { items: 1, calls: 300, baseline: 100, every: 100, inFlight: 4, children: 1 },
    linuxStatus: { warmup: 1, calls: 2 },
    linuxMemory: { calls: 300, baseline: 100, every: 100, inFlight: 4, children: 1 },
    linuxScaling: { sizes: [10, 100], manyItems: { sensors: 40, items: 12 }, limited: 100, status: { warmup: 1, calls: 4 } },
    scrape: { rounds: 1, warmup: 1, calls: 2 },
    prometheusScrape: { seconds: 2, warmupSeconds: 1 },
    pipelining: { runs: 1, seconds: 1, warmup: 1 },
    loginFlood: { runs: 1, logins: 2, floodWarmupMs: 100 },
    eventsReconnect: { items: 2, historySeconds: 5, clients: 16, settleMs: 50, rounds: 1, warmup: 1, calls: 3 },
    dashboardPage: { items: 2, changeShare: 0.7, historySeconds: 5, rounds: 1, updates: 2 },
    deInit: { initializeMs: 200, runs: 1 },
    spacedCalls: { rounds: 1, calls: 2, apartMs: 10 },
    serveIdle: { rounds: 1, settleMs: 100, seconds: 0.2 },
    serveRss: { rounds: 1, settleMs: 100 },
    oneShot: { runs: 1 },
  },
};

const kRows = ['snapshot', 'blocked', 'wake', 'linux-refresh', 'linux-status', 'linux-scaling', 'linux-config', 'linux-slow-file', 'linux-nvidia',
  'concurrency', 'memory', 'linux-memory', 'scrape', 'prometheus-scrape', 'pipelining', 'login-flood', 'events-reconnect', 'dashboard-page', 'deinit',
  'spaced-calls', 'serve-idle', 'serve-rss', 'one-shot'];

function parseArguments(argv) {
  const options = { smoke: false, build: true, out: path.join(__dirname, 'results.json'), only: new Set(kRows) };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--smoke') options.smoke = true;
    else if (argv[i] === '--no-build') options.build = false;
    else if (argv[i] === '--out') options.out = path.resolve(argv[++i]);
    else if (argv[i] === '--only') {
      options.only = new Set(String(argv[++i]).split(','));
      const unknown = [...options.only].filter((row) => !kRows.includes(row));
      if (unknown.length) throw new Error(`unknown row ${unknown.join(', ')}; the rows are ${kRows.join(', ')}`);
    }
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}

function build() {
  const run = spawnSync(process.execPath, [path.join(root, 'scripts', 'build.js'), '--CDRIGWATCH_BUILD_BENCH=ON'], {
    cwd: root,
    stdio: 'inherit',
  });
  if (run.status !== 0) process.exit(run.status ?? 1);
}

const step = (text) => process.stderr.write(`bench: ${text}\n`);

// status() against the C++ walk, round by round, so that a busy machine
// slows both sides of a ratio alike.
async function snapshotRows(config, scratch) {
  const files = {};
  for (const items of sizes) {
    files[items] = path.join(scratch, `items-${items}.json`);
    fs.writeFileSync(files[items], JSON.stringify(scenario(items)));
  }
  const floorRuns = Object.fromEntries(sizes.map((items) => [items, []]));
  const fourThreadRuns = Object.fromEntries(sizes.map((items) => [items, []]));
  const statusRuns = Object.fromEntries(sizes.map((items) => [items, []]));
  for (let round = 0; round < config.rounds; round++) {
    step(`snapshot walk, round ${round + 1} of ${config.rounds}`);
    const floor = snapshotWalk(files, config.floorMinTime);
    for (const items of sizes) {
      const status = await probes.statusLatency({ sizes: [items], warmup: config.warmup, calls: config.calls[items] });
      if (status[items].bytes !== floor[items].bytes) {
        throw new Error(`${items} items: status() gave ${status[items].bytes} bytes, the C++ walk ${floor[items].bytes}`);
      }
      floorRuns[items].push(floor[items].microseconds);
      fourThreadRuns[items].push(floor[items].fourThreads);
      statusRuns[items].push(status[items].microseconds);
    }
  }
  return sizes.map((items) => {
    const value = summary(statusRuns[items]);
    const floor = summary(floorRuns[items]);
    const ratio = pairedRatio(value, floor);
    const targeted = items >= 8;
    return {
      figure: 'snapshot walk',
      setup: `${items} item${items > 1 ? 's' : ''} x 64 sensors, status() awaited in sequence`,
      unit: 'us',
      value,
      floor: { what: 'takeSnapshot in C++ (Google Benchmark)', ...floor },
      ratio,
      // Four C++ walks at once on four threads, per walk: what the addon's four
      // read threads could do if the addon added nothing.
      cppFourThreadsPerCall: summary(fourThreadRuns[items]),
      target: targeted ? { text: '<= 1.5 x floor', holds: ratio <= 1.5 } : { text: 'none (reported)', holds: null },
    };
  });
}

async function blockedRow(config) {
  step('JavaScript thread blocked per status()');
  const out = await probes.jsThreadBlocked(config);
  const perCall = out.sync.map((sync, run) => sync + out.completion[run]);
  const value = summary(perCall);
  return {
    figure: 'JS thread blocked per status()',
    setup: `${config.items} items x 64 sensors: synchronous part + completion`,
    unit: 'us',
    value,
    floor: null,
    ratio: null,
    target: { text: '<= 50 us', holds: value.median <= 50 },
    parts: {
      synchronous: summary(out.sync),
      completion: summary(out.completion),
      synchronousMean: summary(out.syncMean),
      completionMean: summary(out.completionMean),
      loopActivePerCall: summary(out.loopActive),
      burstSynchronous: summary(out.burstSync),
      burstCompletion: summary(out.burstCompletion),
      // Medians of the runs' percentiles, and the largest delay of any run.
      eventLoopDelay: {
        p50: median(out.delay.map((run) => run.p50)),
        p99: median(out.delay.map((run) => run.p99)),
        max: Math.max(...out.delay.map((run) => run.max)),
        runs: out.delay,
      },
    },
  };
}

async function wakeRow(config) {
  step('wake after init');
  const value = summary(await probes.wakeAfterInit(config));
  return {
    figure: 'wake after init',
    setup: 'status() before init(), initialize takes 20 ms',
    unit: 'us',
    value,
    floor: { what: "initialize's return (provider log)", median: 0, min: 0, max: 0 },
    ratio: null,
    target: { text: 'snapshot starts <= 2 ms after', holds: value.median <= 2000 },
  };
}

// Refresh and bare loop alternate within each round for the same reason as
// the snapshot rows.
function linuxRefreshRow(config) {
  const setup = 'largest fixture tree (intel-workstation), every hwmon chip';
  const refresh = [];
  const bare = [];
  let files = 0;
  for (let round = 0; round < config.rounds; round++) {
    step(`Linux provider refresh, round ${round + 1} of ${config.rounds}`);
    const run = linuxRefresh(config.floorMinTime);
    if (!run) {
      return {
        figure: 'Linux provider refresh',
        setup,
        unit: 'us',
        value: null,
        floor: null,
        ratio: null,
        target: { text: '<= 1.2 x floor', holds: null },
        note: 'not measured: no Linux provider in this build',
      };
    }
    refresh.push(run.refresh.microseconds);
    bare.push(run.bare.microseconds);
    files = run.bare.files;
  }
  const value = summary(refresh);
  const floor = summary(bare);
  const ratio = pairedRatio(value, floor);
  return {
    figure: 'Linux provider refresh',
    setup: `${setup}, ${files} files`,
    unit: 'us',
    value,
    floor: { what: 'bare open/read/close of the same files (C++)', ...floor },
    ratio,
    target: { text: '<= 1.2 x floor', holds: ratio <= 1.2 },
  };
}

// status() through the Linux provider against one open/read/close of the
// files its refreshes read, round by round as the snapshot rows. Each
// round's floor runs right after the calls, on the processor where they were
// read (bench/README.md says why).
async function linuxStatusRow(config, tree) {
  const figure = 'status(), Linux provider';
  const target = { text: '<= 1.0 x floor', holds: null };
  const library = path.join(buildDir, 'Corvane64.dll');
  if (!tree.roots) return { figure, setup: tree.setup, unit: 'us', value: null, floor: null, ratio: null, target, note: tree.note };
  if (!fs.existsSync(library)) {
    return { figure, setup: tree.setup, unit: 'us', value: null, floor: null, ratio: null, target, note: 'not measured: no Linux provider in this build' };
  }
  const status = [];
  const bare = [];
  let files = 0;
  let pinnedRounds = 0;
  for (let round = 0; round < config.rounds; round++) {
    step(`status() through the Linux provider, ${tree.name}, round ${round + 1} of ${config.rounds}`);
    const run = await probes.linuxStatusLatency({ library, roots: tree.roots, ...config.linuxStatus });
    if (!(run.bytes > 4)) throw new Error(`status() on ${tree.name} gave ${run.bytes} bytes`);
    const floor = linuxStatusFloor(config.floorMinTime, tree.roots, run.readingProcessor);
    status.push(run.microseconds);
    bare.push(floor.microseconds);
    files = floor.files;
    if (floor.pinned) pinnedRounds++;
  }
  const value = summary(status);
  const floor = summary(bare);
  const ratio = pairedRatio(value, floor);
  return {
    figure,
    setup: `${tree.setup}, ${files} files, awaited in sequence${
      pinnedRounds === config.rounds ? '; floor on the processor that read' : ''
    }`,
    unit: 'us',
    value,
    floor: { what: 'one open/read/close of each file a refresh reads (C++)', pinnedRounds, ...floor },
    ratio,
    target: { ...target, holds: ratio <= 1.0 },
  };
}

// The lm-sensors configuration of the config row: every voltage of the
// largest fixture's Super I/O chip labelled and computed, one formula naming
// another channel, as a board's sensors.d file does.
function boardConfiguration(scratch) {
  const lines = ['chip "nct6798-*"'];
  for (let channel = 0; channel <= 13; channel++) {
    lines.push(`  label in${channel} "Rail ${channel}"`, `  compute in${channel} @ * (1 + 20/10), @ / (1 + 20/10)`);
  }
  lines.push('  label in14 "Rail 14"', '  compute in14 @ - in13_input / 10, @ + in13_input / 10');
  lines.push('  label temp1 "SYSTIN"', '  label fan1 "Chassis 1"');
  const file = path.join(scratch, 'board-sensors.conf');
  fs.writeFileSync(file, `${lines.join('\n')}\n`);
  return file;
}

// status() through the Linux provider in two setups (probe options), a
// process each per round. Which half goes first alternates by round, so that
// neither always meets the machine as the other left it. Null where the
// Linux provider is not built.
async function linuxStatusPair(config, what, figureOptions, floorOptions) {
  const library = path.join(buildDir, 'Corvane64.dll');
  if (!fs.existsSync(library)) return null;
  const figureRuns = [];
  const floorRuns = [];
  for (let round = 0; round < config.rounds; round++) {
    step(`${what}, round ${round + 1} of ${config.rounds}`);
    const halves = [
      async () => figureRuns.push((await probes.linuxStatusLatency({ library, ...config.linuxStatus, ...figureOptions })).microseconds),
      async () => floorRuns.push((await probes.linuxStatusLatency({ library, ...config.linuxStatus, ...floorOptions })).microseconds),
    ];
    if (round % 2) halves.reverse();
    for (const half of halves) await half();
  }
  const value = summary(figureRuns);
  const floor = summary(floorRuns);
  return { value, floor, ratio: pairedRatio(value, floor) };
}

// status() on the largest fixture tree with a configuration that labels and
// computes, against the same tree without one.
async function linuxConfigRow(config, tree, scratch) {
  const figure = 'status(), Linux provider, configured';
  const target = { text: '<= 1.05 x unconfigured', holds: null };
  const sensorsConfig = boardConfiguration(scratch);
  const pair = await linuxStatusPair(config, 'status() with and without a sensors configuration', { roots: tree.roots, sensorsConfig }, {
    roots: tree.roots,
  });
  if (!pair) {
    return { figure, setup: tree.setup, unit: 'us', value: null, floor: null, ratio: null, target, note: 'not measured: no Linux provider in this build' };
  }
  return {
    figure,
    setup: `${tree.setup}, its 15 voltages labelled and computed, one formula naming another channel; awaited in sequence`,
    unit: 'us',
    value: pair.value,
    floor: { what: 'the same tree without a configuration', ...pair.floor },
    ratio: pair.ratio,
    target: { ...target, holds: pair.ratio <= 1.05 },
  };
}

// Two copies of the largest fixture tree, alike but for one temperature of
// its Super I/O chip, which in the first is a FIFO that nobody writes: an
// open of it by path waits for ever, as a read of a driver that stopped
// answering does.
function blockedFileTrees(fixture, folder) {
  const trees = {};
  for (const name of ['blocked', 'plain']) {
    const copy = path.join(folder, name);
    fs.cpSync(fixture, copy, { recursive: true, verbatimSymlinks: true });
    trees[name] = { sysfs: path.join(copy, 'sys'), procfs: path.join(copy, 'proc') };
  }
  const hwmon = path.join(trees.blocked.sysfs, 'class', 'hwmon');
  const chip = fs.readdirSync(hwmon).find((entry) => fs.readFileSync(path.join(hwmon, entry, 'name'), 'utf8').trim() === 'nct6798');
  const file = path.join(hwmon, chip, 'temp1_input');
  fs.rmSync(file);
  const made = spawnSync('mkfifo', [file], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`mkfifo ${file}: ${made.error?.message ?? made.stderr}`);
  return trees;
}

// status() on the largest fixture tree with one value file that never
// answers, against the same tree whose file answers, after the warm-up of
// the other Linux rows: the first refresh waits out the read budget once,
// and from then on reads that file apart. The copies go when the row ends;
// the processes that opened the FIFO have exited by then, and their blocked
// opens with them.
async function linuxSlowFileRow(config, tree, scratch) {
  const figure = 'status(), Linux provider, a file that never answers';
  const target = { text: '<= 1.2 x every file answering', holds: null };
  const folder = path.join(scratch, 'blocked-file');
  try {
    const trees = blockedFileTrees(path.dirname(tree.roots.sysfs), folder);
    const pair = await linuxStatusPair(config, 'status() with and without a file that never answers', { roots: trees.blocked }, {
      roots: trees.plain,
    });
    if (!pair) {
      return { figure, setup: tree.setup, unit: 'us', value: null, floor: null, ratio: null, target, note: 'not measured: no Linux provider in this build' };
    }
    return {
      figure,
      setup: `copy of the ${tree.setup}, nct6798 temp1_input a FIFO nobody writes; awaited in sequence`,
      unit: 'us',
      value: pair.value,
      floor: { what: 'the same copy with its file', ...pair.floor },
      ratio: pair.ratio,
      target: { ...target, holds: pair.ratio <= 1.2 },
    };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function linuxMemoryRow(config, fixture) {
  const library = path.join(buildDir, 'Corvane64.dll');
  if (!fs.existsSync(library)) {
    return { figure: 'memory, Linux provider', setup: fixture.setup, unit: 'MB', value: null, floor: null, ratio: null,
      target: { text: 'growth < 5 MB', holds: null }, note: 'not measured: no Linux provider in this build' };
  }
  return memoryRow(config, { library, roots: fixture.roots });
}

// The trees of the Linux rows: the largest fixture, and a copy of this
// machine's own hwmon chips where it has any.
function linuxTrees(scratch) {
  const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');
  const copy = path.join(scratch, 'hwmon-copy', 'sys');
  const chips = copyHwmon(copy);
  return [
    {
      name: 'intel-workstation',
      setup: 'largest fixture tree (intel-workstation)',
      roots: { sysfs: path.join(fixture, 'sys'), procfs: path.join(fixture, 'proc') },
    },
    chips > 0
      ? { name: 'this machine', setup: `copy of this machine's /sys/class/hwmon (${chips} chips), its /proc`, roots: { sysfs: copy, procfs: '/proc' } }
      : { name: 'this machine', setup: "copy of this machine's /sys/class/hwmon", roots: null, note: 'not measured: this machine has no /sys/class/hwmon' },
  ];
}

async function concurrencyRow(config, snapshot) {
  step('concurrency');
  const out = await probes.concurrency(config);
  const walks = snapshot.find((row) => row.setup.startsWith(`${config.items} items`));
  const value = summary(out.perCall);
  const floor = summary(out.single);
  return {
    figure: 'concurrency',
    setup: `${config.concurrent} status() at once, read four at a time, ${config.items} items: time per call`,
    unit: 'us',
    value,
    floor: { what: 'one call alone', ...floor },
    ratio: pairedRatio(value, floor),
    target: { text: 'all settle', holds: out.allSettled },
    cppFourThreadsPerCall: walks ? walks.cppFourThreadsPerCall : null,
  };
}

// With `linux` ({ library, roots }): through the Linux provider, whose kept
// descriptors and per-thread references must not grow either.
async function memoryRow(config, linux = null) {
  step(`memory${linux ? ', Linux provider' : ''}: ${config.children} x ${config.calls} status() calls`);
  const runs = await Promise.all(Array.from({ length: config.children }, () => probes.memory({ ...config, linux })));
  const mb = (bytes) => bytes / (1024 * 1024);
  const growth = runs.map((samples) => mb(samples[samples.length - 1].rss - samples[0].rss));
  // From the second sample on: what is left once the read threads, the
  // allocator and the JavaScript heap have warmed up.
  const laterGrowth = runs.map((samples) => mb(samples[samples.length - 1].rss - samples[Math.min(1, samples.length - 1)].rss));
  const baseline = runs.map((samples) => mb(samples[0].rss));
  const value = summary(growth);
  return {
    figure: linux ? 'memory, Linux provider' : 'memory',
    setup: linux
      ? `${config.calls} status() calls, largest fixture tree (intel-workstation), ${config.inFlight} in flight`
      : `${config.calls} status() calls, ${config.items} item x 64 sensors, ${config.inFlight} in flight`,
    unit: 'MB',
    value,
    floor: { what: `RSS after the first ${config.baseline}`, ...summary(baseline) },
    ratio: null,
    target: { text: 'growth < 5 MB', holds: value.max < 5 },
    growthAfterSecondSample: summary(laterGrowth),
    samples: runs,
  };
}

async function deInitRow(config) {
  step(`JavaScript thread blocked by deInit(), ${config.runs} inits of ${config.initializeMs} ms`);
  const value = summary(await probes.deInitDuringInit(config));
  return {
    figure: 'JS thread blocked by deInit()',
    setup: `an init inside an initialize of ${config.initializeMs / 1000} s`,
    unit: 'us',
    value,
    floor: null,
    ratio: null,
    target: { text: '<= 50 us', holds: value.median <= 50 },
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const config = options.smoke ? settings.smoke : settings.full;
  if (options.build) build();
  const started = Date.now();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-bench-'));
  try {
    const wanted = (row) => options.only.has(row);
    const snapshot = wanted('snapshot') ? await snapshotRows(config, scratch) : [];
    const linuxStatus = [];
    const trees = linuxTrees(scratch);
    if (wanted('linux-status')) for (const tree of trees) linuxStatus.push(await linuxStatusRow(config, tree));
    const rows = [...snapshot];
    if (wanted('blocked')) rows.push(await blockedRow(config.blocked));
    if (wanted('wake')) rows.push(await wakeRow(config.wake));
    if (wanted('linux-refresh')) rows.push(linuxRefreshRow(config));
    rows.push(...linuxStatus);
    if (wanted('linux-scaling')) rows.push(...(await linuxScalingRows(config, scratch, step)));
    if (wanted('linux-config')) rows.push(await linuxConfigRow(config, trees[0], scratch));
    if (wanted('linux-slow-file')) rows.push(await linuxSlowFileRow(config, trees[0], scratch));
    if (wanted('linux-nvidia')) rows.push(...(await nvidiaRows(config, scratch, probes, step)));
    if (wanted('concurrency')) rows.push(await concurrencyRow(config.concurrency, snapshot));
    if (wanted('memory')) rows.push(await memoryRow(config.memory));
    if (wanted('linux-memory')) rows.push(await linuxMemoryRow(config.linuxMemory, trees[0]));
    if (wanted('scrape')) rows.push(await scrapeRow(config.scrape));
    if (wanted('prometheus-scrape')) {
      step(`one Prometheus scraping rigwatch serve and node_exporter every second for ${config.prometheusScrape.seconds} s`);
      rows.push(...(await prometheusScrapeRows(config.prometheusScrape, scratch)));
    }
    if (wanted('pipelining')) rows.push(...(await pipeliningRows(config.pipelining, scratch, step)));
    if (wanted('login-flood')) {
      step(`${config.loginFlood.logins} fresh logins, then as many during a wrong-password flood, ${config.loginFlood.runs} processes`);
      rows.push(await loginFloodRow(config.loginFlood, scratch));
    }
    if (wanted('events-reconnect')) {
      step(`scrapes while ${config.eventsReconnect.clients} clients reconnect to /events`);
      rows.push(await eventsReconnectRow(config.eventsReconnect));
    }
    if (wanted('dashboard-page')) rows.push(...(await dashboardPageRows(config.dashboardPage, step)));
    if (wanted('deinit')) rows.push(await deInitRow(config.deInit));
    if (wanted('spaced-calls')) rows.push(...(await idleCosts.spacedCallRows(config.spacedCalls, scratch, step)));
    if (wanted('serve-idle')) rows.push(...(await idleCosts.serveIdleRows(config.serveIdle, scratch, step)));
    if (wanted('serve-rss')) rows.push(await idleCosts.serveRssRow(config.serveRss, scratch, step));
    if (wanted('one-shot')) rows.push(idleCosts.oneShotRow(config.oneShot, step));
    const results = {
      mode: options.smoke ? 'smoke' : 'full',
      date: new Date().toISOString(),
      seconds: (Date.now() - started) / 1000,
      machine: { cpus: os.cpus().length, model: os.cpus()[0]?.model, node: process.version, platform: process.platform },
      settings: config,
      rows,
    };
    process.stdout.write(formatTable(rows));
    const blocked = rows.find((row) => row.parts);
    if (blocked) {
      const { synchronous, completion, synchronousMean, completionMean, loopActivePerCall, eventLoopDelay, burstSynchronous, burstCompletion } =
        blocked.parts;
      process.stdout.write(
        `\nJS thread per status(), medians over runs: synchronous part ${synchronous.median.toFixed(1)} us,` +
          ` completion ${completion.median.toFixed(1)} us (means ${synchronousMean.median.toFixed(1)} us and ${completionMean.median.toFixed(1)} us;` +
          ` 64 at once: ${burstSynchronous.median.toFixed(1)} us and` +
          ` ${burstCompletion.median.toFixed(1)} us); loop active ${loopActivePerCall.median.toFixed(1)} us per awaited call;` +
          ` event-loop delay (1 ms timer) p50 ${eventLoopDelay.p50.toFixed(0)} us, p99 ${eventLoopDelay.p99.toFixed(0)} us,` +
          ` max ${eventLoopDelay.max.toFixed(0)} us\n`,
      );
    }
    const concurrent = rows.find((row) => row.figure === 'concurrency');
    if (concurrent?.cppFourThreadsPerCall) {
      process.stdout.write(
        `Concurrency: the C++ walk on four threads at once: ${concurrent.cppFourThreadsPerCall.median.toFixed(1)} us of wall time per walk` +
          ` (median over ${concurrent.cppFourThreadsPerCall.runs.length} runs)\n`,
      );
    }
    const scraped = rows.find((row) => row.emptyScrape);
    if (scraped) {
      const ms = (us) => `${(us / 1000).toFixed(2)} ms`;
      process.stdout.write(
        `Scrape time in Prometheus: a scrape that carries nothing (node_exporter with no collector) ${ms(scraped.emptyScrape.median)}` +
          ` in the same run; above it, ${scraped.setup.split(',')[0]} ${ms(scraped.value.median - scraped.emptyScrape.median)},` +
          ` node_exporter's hwmon collector ${ms(scraped.floor.median - scraped.emptyScrape.median)}\n`,
      );
    }
    const renderer = rows.find((row) => row.rendererParts);
    if (renderer) {
      const { script, layout, style } = renderer.rendererParts;
      const ms = (part) => `${(part.median / 1000).toFixed(2)} ms`;
      process.stdout.write(
        `Dashboard: of the renderer's time per update, script ${ms(script)}, layout ${ms(layout)}, style ${ms(style)};` +
          ` ${(renderer.bytesPerUpdate.median / 1000).toFixed(1)} kB sent per update (medians)\n`,
      );
    }
    const memoryRowResult = rows.find((row) => row.figure === 'memory');
    if (memoryRowResult) {
      const second = memoryRowResult.samples[0][1]?.calls;
      process.stdout.write(
        `Memory: of the growth, ${memoryRowResult.growthAfterSecondSample.median.toFixed(2)} MB (median) came after call ${second}\n`,
      );
    }
    process.stdout.write(`\n${results.seconds.toFixed(1)} s; results in ${path.relative(process.cwd(), options.out)}\n`);
    fs.writeFileSync(options.out, `${JSON.stringify(results, null, 2)}\n`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.stack || error);
  process.exit(1);
});

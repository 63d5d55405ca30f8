'use strict';
// The dashboard page at 1,000 sensors, in Debian's chromium driven by
// puppeteer-core as the browser test drives it: what a page downloads until
// the charts in view are drawn with their history (a history of the whole
// length), and the renderer's CPU per one-second update once it is open.
// The server runs in this process over a generated machine whose readings
// move as a real one's do (most of them every second, in their units'
// steps), so that neither the bytes nor the page's work is flattered by
// readings that never change.
const fs = require('node:fs');
const path = require('node:path');
const { once } = require('node:events');
const { SnapshotSource } = require('../../lib-js/snapshot_source');
const { createDashboard } = require('../../lib-js/serve/dashboard');
const { createHttpServer } = require('../../lib-js/serve/server');
const { scenario, scenarioDetails } = require('./scenarios');
const { summary } = require('./stats');
const { launchChromium, kChromium } = require('../../test/js/helpers/browser');

// The browser test's viewport.
const kViewport = { width: 1400, height: 900 };
// How long after a snapshot is sent the page has surely handled it.
const kHandledMs = 400;
// How long no request but the event stream may be in flight before a load
// counts as done.
const kQuietMs = 300;
// The most snapshots of the history a page is sent (kMostHistoryPoints of
// lib-js/serve/dashboard.js): a longer one comes at a step.
const kMostHistoryPoints = 1200;

// A small seeded generator, so that every run moves the readings alike.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// How each unit's readings move from one second to the next: a step within
// `step` either way in the unit's resolution, within [low, high]; clocks
// jump anywhere in theirs. Units the views do not know ('GB') keep their
// raw fractions.
const kMoves = {
  V: { step: 0.008, decimals: 3, low: 0.5, high: 13 },
  '°C': { step: 0.5, decimals: 1, low: 25, high: 95 },
  RPM: { step: 20, decimals: 0, low: 0, high: 3000 },
  A: { step: 0.05, decimals: 2, low: 0, high: 30 },
  W: { step: 2, decimals: 1, low: 0, high: 400 },
  MHz: { jump: true, decimals: 0, low: 800, high: 5000 },
  '%': { step: 10, decimals: 1, low: 0, high: 100 },
  GB: { step: 0.01, decimals: null, low: 0, high: 64 },
};

/** A monitor whose status() gives the scenario's items, most readings moved each call. */
function movingMachine(items, changeShare) {
  const { hardware } = scenario(items);
  const next = random(36);
  const sensors = hardware.flatMap(({ name, readings }) => readings.map((reading) => ({ name, key: reading.label, unit: reading.unit, value: reading.value })));
  for (const sensor of sensors) if (sensor.unit === 'Yes/No') sensor.value = 'No';
  const move = (sensor) => {
    if (sensor.unit === 'Yes/No') {
      if (next() < 0.01) sensor.value = sensor.value === 'No' ? 'Yes' : 'No';
      return;
    }
    const { step, jump, decimals, low, high } = kMoves[sensor.unit];
    const moved = jump ? low + next() * (high - low) : Math.min(high, Math.max(low, sensor.value + (next() * 2 - 1) * step));
    sensor.value = decimals === null ? moved : Number(moved.toFixed(decimals));
  };
  const snapshot = () => {
    const readings = {};
    for (const sensor of sensors) (readings[sensor.name] ??= {})[sensor.key] = sensor.value;
    return readings;
  };
  return {
    sensors: sensors.length,
    detailsText: JSON.stringify(scenarioDetails(snapshot())),
    status() {
      for (const sensor of sensors) if (next() < changeShare) move(sensor);
      return Promise.resolve(JSON.stringify(snapshot()));
    },
  };
}

/**
 * The dashboard's server over the moving machine, its history filled: while
 * it fills, the poller's clock runs an interval ahead at each reading, so
 * that minutes of history take seconds; it keeps time from then on.
 * @returns {Promise<{port: number, sensors: number, nextSnapshot(): Promise<void>, bytesSince(mark: number): number, mark(): number, close(): void}>}
 */
async function dashboardServer(config) {
  const machine = movingMachine(config.items, config.changeShare);
  const source = new SnapshotSource(machine);
  let skew = 0;
  let filling = true;
  const now = () => (filling ? (skew += 1000) : skew) + Date.now();
  const dashboard = createDashboard({ source, detailsText: machine.detailsText, now, historyMs: config.historySeconds * 1000 });
  const server = createHttpServer(dashboard.routes);
  // Every connection with what it has been sent, in the order they came.
  const sockets = [];
  server.on('connection', (socket) => sockets.push(socket));
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  let snapshots = 0;
  source.on('snapshot', () => {
    snapshots += 1;
  });
  while (snapshots <= config.historySeconds) await new Promise((resolve) => setTimeout(resolve, 20));
  filling = false;
  return {
    port: server.address().port,
    sensors: machine.sensors,
    nextSnapshot: () => once(source, 'snapshot'),
    mark: () => sockets.length,
    bytesSince: (mark) => sockets.slice(mark).reduce((sum, socket) => sum + socket.bytesWritten, 0),
    close() {
      dashboard.close();
      server.close();
      server.closeAllConnections();
    },
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * One round: a fresh page (a browser context of its own, so nothing is
 * cached or shared with an earlier one) loads the dashboard; its first load
 * ends once its first chart spans the history it is sent and no request but
 * the event stream has been in flight for a while. Then the renderer's task, script,
 * layout and style times over `updates` updates, each window opened and
 * closed a while after a snapshot was sent, so that it holds that many
 * handled updates.
 */
async function dashboardRound(browser, server, config) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport(kViewport);
    const inFlight = new Set();
    let quietSince = performance.now();
    page.on('request', (request) => {
      if (new URL(request.url()).pathname !== '/events') inFlight.add(request);
    });
    const done = (request) => {
      if (inFlight.delete(request) && inFlight.size === 0) quietSince = performance.now();
    };
    page.on('requestfinished', done);
    page.on('requestfailed', done);
    const mark = server.mark();
    await page.goto(`http://127.0.0.1:${server.port}/`);
    const points = Math.min(config.historySeconds, kMostHistoryPoints);
    await page.waitForFunction((points) => Number(document.querySelector('.chart')?.dataset.points) >= points, { timeout: 120000, polling: 100 }, points);
    while (inFlight.size > 0 || performance.now() - quietSince < kQuietMs) await sleep(50);
    const firstLoadBytes = server.bytesSince(mark);

    await server.nextSnapshot();
    await sleep(kHandledMs);
    const before = await page.metrics();
    const bytesBefore = server.bytesSince(mark);
    for (let i = 0; i < config.updates; i++) await server.nextSnapshot();
    await sleep(kHandledMs);
    const after = await page.metrics();
    const bytesPerUpdate = (server.bytesSince(mark) - bytesBefore) / config.updates;
    const perUpdate = (name) => ((after[name] - before[name]) * 1e6) / config.updates;
    return {
      firstLoadBytes,
      bytesPerUpdate,
      task: perUpdate('TaskDuration'),
      script: perUpdate('ScriptDuration'),
      layout: perUpdate('LayoutDuration'),
      style: perUpdate('RecalcStyleDuration'),
    };
  } finally {
    await context.close();
  }
}

/**
 * @param {{items: number, changeShare: number, historySeconds: number, rounds: number, updates: number}} config
 * @param {(text: string) => void} step
 */
async function dashboardPageRows(config, step) {
  const sensors = config.items * scenario(1).hardware[0].readings.length;
  const setup = `${sensors} sensors (${config.items} items), ${Math.round(config.changeShare * 100)}% of readings move each second, ${config.historySeconds} s of history, ${kViewport.width}x${kViewport.height}`;
  const cpuTarget = { text: '<= 30 ms per update', holds: null };
  const loadTarget = { text: '<= 1.5 MB', holds: null };
  if (!fs.existsSync(kChromium)) {
    const note = `not measured: no ${path.basename(kChromium)}`;
    return [
      { figure: 'dashboard renderer CPU per update', setup, unit: 'us', value: null, floor: null, ratio: null, target: cpuTarget, note },
      { figure: 'dashboard first load', setup, unit: 'MB', value: null, floor: null, ratio: null, target: loadTarget, note },
    ];
  }
  const server = await dashboardServer(config);
  const browser = await launchChromium();
  const rounds = [];
  try {
    for (let round = 0; round < config.rounds; round++) {
      step(`dashboard page, ${sensors} sensors, round ${round + 1} of ${config.rounds}`);
      rounds.push(await dashboardRound(browser, server, config));
    }
  } finally {
    await browser.close();
    server.close();
  }
  const task = summary(rounds.map((round) => round.task));
  const load = summary(rounds.map((round) => round.firstLoadBytes / 1e6));
  const parts = Object.fromEntries(['script', 'layout', 'style'].map((name) => [name, summary(rounds.map((round) => round[name]))]));
  return [
    {
      figure: 'dashboard renderer CPU per update',
      setup: `${setup}; renderer main thread (TaskDuration), ${config.updates} updates a round`,
      unit: 'us',
      value: task,
      floor: null,
      ratio: null,
      target: { ...cpuTarget, holds: task.median <= 30000 },
      rendererParts: parts,
      bytesPerUpdate: summary(rounds.map((round) => round.bytesPerUpdate)),
    },
    {
      figure: 'dashboard first load',
      setup: `${setup}; every byte the server sent until the charts in view have their history (10^6 bytes)`,
      unit: 'MB',
      value: load,
      floor: null,
      ratio: null,
      target: { ...loadTarget, holds: load.median <= 1.5 },
    },
  ];
}

module.exports = { dashboardPageRows, dashboardServer, dashboardRound };

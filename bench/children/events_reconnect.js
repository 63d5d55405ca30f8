'use strict';
// The probe of bench/lib/events_reconnect.js: the exporter and the
// dashboard in one process over the scripted provider, scrapes alone and
// scrapes while the clients of events_clients.js reconnect to /events.
const { once } = require('node:events');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { SnapshotSource } = require('../../lib-js/snapshot_source.js');
const { createExposition } = require('../../lib-js/exposition.js');
const { createMetricsRoute } = require('../../lib-js/serve/metrics_route.js');
const { createDashboard } = require('../../lib-js/serve/dashboard.js');
const { createHttpServer } = require('../../lib-js/serve/server.js');
const { scenarioDetails } = require('../lib/scenarios');
const { scrapeClient } = require('../lib/scrape_client');
const { addon, print } = require('../../test/js/helpers/in_child');

const clients = path.join(__dirname, 'events_clients.js');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function scrapesWhileReconnecting(config) {
  const { scrape, close } = scrapeClient();
  // The time of one scrape, from the request to the answer's end.
  const timedScrape = async (port) => {
    const start = process.hrtime.bigint();
    await scrape(port);
    return Number(process.hrtime.bigint() - start) / 1e3;
  };
  const scrapeP50 = async (port) => {
    const times = [];
    for (let i = 0; i < config.calls; i++) times.push(await timedScrape(port));
    times.sort((a, b) => a - b);
    return times[times.length >> 1];
  };

  async function withClients(port, body) {
    const worker = new Worker(clients, { workerData: { port, clients: config.clients } });
    // Every client has had time to connect and be sent a hello.
    await sleep(config.settleMs);
    const started = process.hrtime.bigint();
    const value = await body();
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    worker.postMessage('stop');
    const [counts] = await once(worker, 'message');
    // Ended rather than waited for: on a loaded machine a worker whose sockets
    // were all destroyed was seen to stay alive after its last message, which
    // held the row until the smoke run's time limit.
    await worker.terminate();
    return { value, seconds, ...counts };
  }

  process.env.RIGWATCH_SCRIPTED_SCENARIO = path.join(process.cwd(), 'scenario.json');
  const watch = new addon.rigwatch();
  if (!(await watch.init(1))) throw new Error('init failed');
  const detailsText = JSON.stringify(scenarioDetails(JSON.parse(await watch.status())));
  const source = new SnapshotSource(watch);
  // A snapshot a second, as serve takes them; while the history fills, the
  // poller's clock runs an interval ahead at each reading, so that a
  // history of minutes fills in seconds. It keeps time from then on.
  let skew = 0;
  let filling = true;
  const now = () => (filling ? (skew += 1000) : skew) + Date.now();
  let snapshots = 0;
  source.on('snapshot', () => { snapshots += 1; });
  const dashboard = createDashboard({ source, detailsText, now, historyMs: config.historySeconds * 1000 });
  const route = createMetricsRoute({ source, exposition: createExposition(detailsText) });
  const server = createHttpServer([route, ...dashboard.routes]);
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  while (snapshots <= config.historySeconds) await sleep(20);
  filling = false;
  for (let i = 0; i < config.warmup; i++) await scrape(port);
  const out = { alone: [], reconnecting: [], hellosPerSecond: [], helloBytes: 0 };
  for (let round = 0; round < config.rounds; round++) {
    out.alone.push(await scrapeP50(port));
    const run = await withClients(port, () => scrapeP50(port));
    out.reconnecting.push(run.value);
    out.hellosPerSecond.push(run.hellos / (run.seconds + config.settleMs / 1000));
    out.helloBytes = Math.max(out.helloBytes, run.helloBytes);
  }
  close();
  dashboard.close();
  server.close();
  server.closeAllConnections();
  watch.deInit();
  print(out);
}

module.exports = { scrapesWhileReconnecting };

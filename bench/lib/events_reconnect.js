'use strict';
// Scrapes while dashboard clients reconnect: the exporter and the dashboard
// in one node process over the scripted provider with a machine of
// thousands of sensors and a full history, and clients that open /events,
// read its hello to the end and open it again, over and over. Rounds
// alternate a block of scrapes alone and a block with the clients at it, so
// a busy machine slows both sides of the ratio alike.
const path = require('node:path');
const { root } = require('../../test/js/helpers/child');
const { runProbe } = require('./probes');
const { scrapeClient } = require('./scrape_client');
const { scenario } = require('./scenarios');
const { summary, pairedRatio } = require('./stats');

const libFile = (name) => JSON.stringify(path.join(root, 'lib-js', ...name.split('/')));

const probe = (config) => `
const { once } = require('node:events');
const { Worker } = require('node:worker_threads');
const { SnapshotSource } = require(${libFile('snapshot_source.js')});
const { createExposition } = require(${libFile('exposition.js')});
const { createMetricsRoute } = require(${libFile('serve/metrics_route.js')});
const { createDashboard } = require(${libFile('serve/dashboard.js')});
const { createHttpServer } = require(${libFile('serve/server.js')});
const { scenarioDetails } = require(${JSON.stringify(path.join(__dirname, 'scenarios.js'))});
const clientFile = ${JSON.stringify(path.join(root, 'test', 'js', 'helpers', 'reconnecting_events_client.js'))};
const config = ${JSON.stringify(config)};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

${scrapeClient}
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

// The clients run on a thread of their own, so that reading their hellos
// takes nothing from the server's thread.
const clients = \`
const { parentPort, workerData } = require('node:worker_threads');
const { reconnectingEventsClient } = require(workerData.clientFile);
const readers = Array.from({ length: workerData.clients }, () => reconnectingEventsClient(workerData.port));
parentPort.once('message', async () => {
  await Promise.all(readers.map((reader) => reader.stop()));
  parentPort.postMessage({
    hellos: readers.reduce((sum, reader) => sum + reader.hellos, 0),
    helloBytes: Math.max(0, ...readers.map((reader) => reader.helloBytes)),
  });
});
\`;

async function withClients(port, body) {
  const worker = new Worker(clients, { eval: true, workerData: { port, clients: config.clients, clientFile } });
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

(async () => {
  process.env.RIGWATCH_SCRIPTED_SCENARIO = require('node:path').join(process.cwd(), 'scenario.json');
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
  socket?.destroy();
  dashboard.close();
  server.close();
  server.closeAllConnections();
  watch.deInit();
  print(out);
})();
`;

/**
 * @param {{items: number, historySeconds: number, clients: number, settleMs: number,
 *   rounds: number, warmup: number, calls: number}} config
 */
async function eventsReconnectRow(config) {
  const sensors = config.items * scenario(1).hardware[0].readings.length;
  const { result } = await runProbe(probe(config), { files: { 'scenario.json': JSON.stringify(scenario(config.items)) } });
  const value = summary(result.reconnecting);
  const floor = summary(result.alone);
  const ratio = pairedRatio(value, floor);
  const mib = (result.helloBytes / (1024 * 1024)).toFixed(2);
  const rate = summary(result.hellosPerSecond).median.toFixed(0);
  return {
    figure: 'scrape p50, /events reconnects',
    setup:
      `${config.clients} clients reconnecting to /events (hello ${mib} MiB, ${rate}/s); GET /metrics on a kept-alive socket;` +
      ` scripted, ${sensors} sensors, ${config.historySeconds} s of history`,
    unit: 'us',
    value,
    floor: { what: 'scrape p50 with no client, same process and history', ...floor },
    ratio,
    target: { text: '<= 1.5 x floor', holds: ratio <= 1.5 },
  };
}

module.exports = { eventsReconnectRow };

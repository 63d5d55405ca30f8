'use strict';
// The probe of bench/lib/scrape.js: scrapes and plain status() calls in
// turn, in one process over the provider the environment points at.
const { once } = require('node:events');
const { SnapshotSource } = require('../../lib-js/snapshot_source.js');
const { createExposition } = require('../../lib-js/exposition.js');
const { createMetricsRoute } = require('../../lib-js/serve/metrics_route.js');
const { createHttpServer } = require('../../lib-js/serve/server.js');
const { scrapeClient } = require('../lib/scrape_client');
const { addon, print } = require('../../test/js/helpers/in_child');

const meanMicroseconds = async (calls, call) => {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) await call();
  return Number(process.hrtime.bigint() - start) / 1e3 / calls;
};

async function scrapeAgainstStatus(config) {
  const { scrape, close } = scrapeClient();
  const watch = new addon.rigwatch();
  if (!(await watch.init(0x80040))) throw new Error('init failed');
  const source = new SnapshotSource(watch);
  const route = createMetricsRoute({ source, exposition: createExposition(await watch.details()) });
  const server = createHttpServer([route]);
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  let bytes = 0;
  for (let i = 0; i < config.warmup; i++) {
    await watch.status();
    bytes = await scrape(port);
  }
  const out = { scrape: [], status: [], bytes };
  for (let round = 0; round < config.rounds; round++) {
    out.status.push(await meanMicroseconds(config.calls, () => watch.status()));
    out.scrape.push(await meanMicroseconds(config.calls, () => scrape(port)));
  }
  close();
  server.close();
  watch.deInit();
  print(out);
}

module.exports = { scrapeAgainstStatus };

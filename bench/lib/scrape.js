'use strict';
// The exporter's figure: one /metrics scrape over loopback (gzip off)
// against status() alone, both in one node process over our Linux provider
// on the largest fixture tree, a real machine's. Rounds alternate a block
// of scrapes and a block of plain status() calls, each awaited one after
// the other, so a busy machine slows both sides of the ratio alike.
const fs = require('node:fs');
const path = require('node:path');
const { root, buildDir } = require('../../test/js/helpers/child');
const { runProbe } = require('./probes');
const { scrapeClient } = require('./scrape_client');
const { summary, pairedRatio } = require('./stats');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');

const probe = (config) => `
const { once } = require('node:events');
const { SnapshotSource } = require(${JSON.stringify(path.join(root, 'lib-js', 'snapshot_source.js'))});
const { createExposition } = require(${JSON.stringify(path.join(root, 'lib-js', 'exposition.js'))});
const { createMetricsRoute } = require(${JSON.stringify(path.join(root, 'lib-js', 'serve', 'metrics_route.js'))});
const { createHttpServer } = require(${JSON.stringify(path.join(root, 'lib-js', 'serve', 'server.js'))});
const config = ${JSON.stringify(config)};

${scrapeClient}
const meanMicroseconds = async (calls, call) => {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) await call();
  return Number(process.hrtime.bigint() - start) / 1e3 / calls;
};

(async () => {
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
  socket?.destroy();
  server.close();
  watch.deInit();
  print(out);
})();
`;

/**
 * @param {{rounds: number, warmup: number, calls: number}} config
 */
async function scrapeRow(config) {
  const setup = 'GET /metrics over loopback, gzip off, kept-alive socket; Linux provider on intel-workstation';
  const target = { text: '<= 1.3 x floor', holds: null };
  const row = { figure: 'exporter scrape', setup, unit: 'us', value: null, floor: null, ratio: null, target };
  if (!fs.existsSync(linuxProvider)) return { ...row, note: 'not measured: no Linux provider in this build' };
  const { result } = await runProbe(probe(config), {
    library: linuxProvider,
    env: { RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc') },
  });
  const { scrape, status, bytes } = result;
  const value = summary(scrape);
  const floor = summary(status);
  const ratio = pairedRatio(value, floor);
  return {
    ...row,
    setup: `${setup}, ${bytes} bytes`,
    value,
    floor: { what: 'status() alone, same process and tree', ...floor },
    ratio,
    target: { ...target, holds: ratio <= 1.3 },
  };
}

module.exports = { scrapeRow };

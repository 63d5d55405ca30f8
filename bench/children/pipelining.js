'use strict';
// The probe of bench/lib/pipelining.js: the exporter over the provider the
// environment points at, and its RSS while the clients of
// pipelining_clients.js, in a process of their own, pipeline and never read.
const { once } = require('node:events');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const http = require('node:http');
const path = require('node:path');
const { SnapshotSource } = require('../../lib-js/snapshot_source.js');
const { createExposition } = require('../../lib-js/exposition.js');
const { createMetricsRoute } = require('../../lib-js/serve/metrics_route.js');
const { createHttpServer } = require('../../lib-js/serve/server.js');
const { readWebConfig } = require('../../lib-js/serve/web_config.js');
const { addon, print } = require('../../test/js/helpers/in_child');

const clients = path.join(__dirname, 'pipelining_clients.js');

const rss = () => {
  global.gc();
  return process.memoryUsage.rss();
};

// tlsFiles: the web configuration and the CA's certificate, or null for
// plain HTTP.
async function rssUnderNonReaders({ config, count, tls, tlsFiles }) {
  const ca = tlsFiles && fs.readFileSync(tlsFiles.ca);
  const scrape = (port) => new Promise((resolve, reject) => {
    (ca ? https : http).get({ host: '127.0.0.1', port, path: '/metrics', agent: false, ca }, (response) => {
      response.resume();
      response.on('end', resolve);
    }).on('error', reject);
  });
  const watch = new addon.rigwatch();
  if (!(await watch.init(0x80040))) throw new Error('init failed');
  const source = new SnapshotSource(watch);
  const webConfig = tlsFiles && (await readWebConfig(tlsFiles.webConfig));
  const server = createHttpServer([createMetricsRoute({ source, exposition: createExposition(await watch.details()) })], { webConfig });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  for (let i = 0; i < config.warmup; i++) await scrape(port);
  const before = rss();
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, process.memoryUsage.rss()); }, 50);
  const child = spawn(process.execPath, [clients, String(port), String(count), tls ? '1' : '0'], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, config.seconds * 1000));
  child.kill('SIGKILL');
  await once(child, 'exit');
  clearInterval(sampler);
  peak = Math.max(peak, process.memoryUsage.rss());
  const after = rss();
  server.close();
  server.closeAllConnections();
  watch.deInit();
  print({ peakGrowth: peak - before, endGrowth: after - before });
}

module.exports = { rssUnderNonReaders };

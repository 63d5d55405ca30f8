'use strict';
// The exporter under clients that pipeline and never read: the server (our
// Linux provider on the largest fixture tree, as the scrape row) in one
// process, 50 such clients in another, so that the clients' own buffers
// stay out of the figure. Each client writes 100 GET /metrics every 10 ms
// without reading an answer, and connects again whenever the server has
// closed it. The figure is the server's RSS growth over the run, after a
// full collection at either end. Most of it comes in the first second and
// is Node's own: every request of a chunk read from a socket is parsed,
// those past the connection's cap too, and the heap keeps the room that
// took.
const fs = require('node:fs');
const path = require('node:path');
const { root, buildDir } = require('../../test/js/helpers/child');
const { runProbe } = require('./probes');
const { summary } = require('./stats');

const linuxProvider = path.join(buildDir, 'Corvane64.dll');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');

const kClients = 50;

// The clients' process: its port and the number of clients as arguments.
const clients = `
const net = require('node:net');
const [port, count] = process.argv.slice(1).map(Number);
const request = 'GET /metrics HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n'.repeat(100);
function nonReader() {
  const socket = net.connect(port, '127.0.0.1');
  socket.pause();
  const timer = setInterval(() => socket.write(request), 10);
  let again = true;
  const reconnect = () => {
    clearInterval(timer);
    if (again) setImmediate(nonReader);
    again = false;
  };
  socket.on('error', reconnect);
  socket.on('close', reconnect);
}
for (let i = 0; i < count; i++) nonReader();
`;

const probe = (config) => `
const { once } = require('node:events');
const { spawn } = require('node:child_process');
const http = require('node:http');
const { SnapshotSource } = require(${JSON.stringify(path.join(root, 'lib-js', 'snapshot_source.js'))});
const { createExposition } = require(${JSON.stringify(path.join(root, 'lib-js', 'exposition.js'))});
const { createMetricsRoute } = require(${JSON.stringify(path.join(root, 'lib-js', 'serve', 'metrics_route.js'))});
const { createHttpServer } = require(${JSON.stringify(path.join(root, 'lib-js', 'serve', 'server.js'))});
const config = ${JSON.stringify(config)};
const clients = ${JSON.stringify(clients)};

const scrape = (port) => new Promise((resolve, reject) => {
  http.get({ host: '127.0.0.1', port, path: '/metrics', agent: false }, (response) => {
    response.resume();
    response.on('end', resolve);
  }).on('error', reject);
});
const rss = () => {
  global.gc();
  return process.memoryUsage.rss();
};

(async () => {
  const watch = new addon.rigwatch();
  if (!(await watch.init(0x80040))) throw new Error('init failed');
  const source = new SnapshotSource(watch);
  const server = createHttpServer([createMetricsRoute({ source, exposition: createExposition(await watch.details()) })]);
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  for (let i = 0; i < config.warmup; i++) await scrape(port);
  const before = rss();
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, process.memoryUsage.rss()); }, 100);
  const child = spawn(process.execPath, ['-e', clients, String(port), String(${kClients})], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, config.seconds * 1000));
  child.kill('SIGKILL');
  await once(child, 'exit');
  clearInterval(sampler);
  const after = rss();
  server.close();
  server.closeAllConnections();
  watch.deInit();
  print({ growth: after - before, peakGrowth: peak - before });
})();
`;

/**
 * @param {{runs: number, seconds: number, warmup: number}} config
 */
async function pipeliningRow(config) {
  const setup = `GET /metrics pipelined, never read, ${config.seconds} s; Linux provider on intel-workstation`;
  const target = { text: 'growth < 100 MB', holds: null };
  const row = { figure: `RSS growth under ${kClients} pipelining non-readers`, setup, unit: 'MB', value: null, floor: null, ratio: null, target };
  if (!fs.existsSync(linuxProvider)) return { ...row, note: 'not measured: no Linux provider in this build' };
  const mb = (bytes) => bytes / (1024 * 1024);
  const growth = [];
  const peakGrowth = [];
  for (let run = 0; run < config.runs; run++) {
    const { result } = await runProbe(probe(config), {
      library: linuxProvider,
      env: { RIGWATCH_SYSFS_ROOT: path.join(fixture, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc') },
      nodeArgs: ['--expose-gc'],
    });
    growth.push(mb(result.growth));
    peakGrowth.push(mb(result.peakGrowth));
  }
  const value = summary(growth);
  return { ...row, value, target: { ...target, holds: value.max < 100 }, peakGrowth: summary(peakGrowth) };
}

module.exports = { pipeliningRow };

'use strict';
// `rigwatch serve`: opens the sensor library, reads its details once, and
// serves scrapes through one SnapshotSource until SIGINT or SIGTERM.
const { openMonitor, CommandError } = require('../open_monitor');
const { CallTimeoutError, withTimeout } = require('../call_timeout');
const { SnapshotSource, readableLabels } = require('../snapshot_source');
const { parseServeArguments, serveUsage, UsageError } = require('./arguments');
const { createExposition } = require('../exposition');
const { providerProblems, snapshotOverflow } = require('../sensor_metadata');
const { createHttpServer } = require('./server');
const { createMetricsRoute } = require('./metrics_route');
const { createDashboard } = require('./dashboard');

// details() runs once, before the server listens; a library that does not
// answer it in this long will not answer scrapes either. Signals before the
// server listens end the process as they normally do, even while init or
// details() hangs.
const kDetailsTimeoutMs = 10000;

const write = (text) => process.stdout.write(text);
const complain = (text) => process.stderr.write(`rigwatch serve: ${text.replace(/\s*\n\s*/g, ' ')}\n`);

function listenFailure(error, where) {
  switch (error.code) {
    case 'EADDRINUSE':
      return `cannot listen on ${where}: the port is in use; choose another with --listen HOST:PORT`;
    case 'EADDRNOTAVAIL':
      return `cannot listen on ${where}: no network interface of this machine has that address`;
    case 'EACCES':
      return `cannot listen on ${where}: permission denied (ports below 1024 need privileges)`;
    case 'ENOTFOUND':
    case 'EAI_AGAIN':
      return `cannot listen on ${where}: the host name does not resolve`;
    default:
      return `cannot listen on ${where}: ${error.message}`;
  }
}

const hostPort = (host, port) => (host.includes(':') ? `[${host}]:${port}` : `${host}:${port}`);

function listen(server, host, port) {
  return new Promise((resolve, reject) => {
    const onError = (error) => reject(new CommandError(listenFailure(error, hostPort(host, port))));
    server.once('error', onError);
    server.listen({ host, port }, () => {
      server.off('error', onError);
      resolve(server.address());
    });
  });
}

// One line when scrapes stop getting readings and one when they get them
// again, rather than a line per scrape.
function readHealthLog(source) {
  let failing = false;
  source.on('snapshot', () => {
    if (!failing) return;
    failing = false;
    complain('status() gives snapshots again');
  });
  return (error) => {
    if (failing) return;
    failing = true;
    complain(`scrapes get no readings: ${error.message}`);
  };
}

function signalled() {
  return new Promise((resolve) => {
    // Kept after the first signal, so that a second one does not end the
    // process halfway through stopping.
    const onSignal = (signal) => resolve(signal);
    process.on('SIGINT', onSignal);
    process.on('SIGTERM', onSignal);
  });
}

async function serve(options) {
  const { monitor } = await openMonitor(options);
  let server = null;
  let dashboard = null;
  try {
    const details = monitor.details().catch((error) => {
      throw new CommandError(`details() failed: ${error.message}`);
    });
    const detailsText = await withTimeout(details, { call: 'details()', timeoutMs: kDetailsTimeoutMs }).catch((error) => {
      if (!(error instanceof CallTimeoutError)) throw error;
      throw new CommandError(`${error.call} has not returned after ${kDetailsTimeoutMs / 1000} s`);
    });
    for (const problem of providerProblems(detailsText)) complain(problem);
    for (const overflow of snapshotOverflow(detailsText)) complain(overflow);
    const source = new SnapshotSource(monitor, { statusOptions: readableLabels });
    dashboard = createDashboard({ source, detailsText });
    const routes = [
      createMetricsRoute({
        source,
        exposition: createExposition(detailsText),
        intervalMs: options.intervalSeconds * 1000,
        onReadFailure: readHealthLog(source),
        onRenderFailure: (error) => complain(`rendering /metrics failed: ${error.stack}`),
      }),
      ...dashboard.routes,
    ];
    server = createHttpServer(routes, { onHandlerError: (error) => complain(`answering a request failed: ${error.stack}`) });
    const stop = signalled();
    const address = await listen(server, options.listen.host, options.listen.port);
    server.on('error', (error) => complain(`the server: ${error.message}`));
    write(`rigwatch serve: listening on http://${hostPort(address.address, address.port)}/ (metrics at /metrics)\n`);
    await stop;
    return 0;
  } finally {
    dashboard?.close();
    if (server?.listening) {
      server.close();
      server.closeAllConnections();
    }
    monitor.deInit();
  }
}

/**
 * @param {string[]} argv the arguments after "serve"
 * @returns {Promise<number>} the exit code
 */
async function runServe(argv) {
  let options;
  try {
    options = parseServeArguments(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`rigwatch serve: ${error.message}\nRun "rigwatch serve --help" for the options.\n`);
    return 2;
  }
  if (options.help) {
    write(serveUsage());
    return 0;
  }
  try {
    return await serve(options);
  } catch (error) {
    complain(error instanceof CommandError ? error.message : `stopped: ${error.message}`);
    return 1;
  }
}

module.exports = { runServe };

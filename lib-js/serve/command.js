'use strict';
// `rigwatch serve`: listens at once, brings the sensor library up behind
// the server (init() until it succeeds, then details() once), and serves
// scrapes through one SnapshotSource until SIGINT or SIGTERM.
const { loadMonitor, initFailure, hasLibraryFile, CommandError } = require('../open_monitor');
const { CallTimeoutError } = require('../call_timeout');
const { SnapshotSource, readableLabels } = require('../snapshot_source');
const { parseServeArguments, serveUsage, UsageError } = require('./arguments');
const { createExposition } = require('../exposition');
const { parseSensorMetadata, providerProblems, snapshotOverflow, hasHardwareSensors } = require('../sensor_metadata');
const { kNoHardwareSensorsLine } = require('../empty_machine');
const { SensorFilter } = require('../sensor_filter');
const { LimitRefresh } = require('./limit_refresh');
const { createHttpServer } = require('./server');
const { createMetricsRoute } = require('./metrics_route');
const { createDashboard } = require('./dashboard');
const { LibraryStartup, kMaxRetryMs } = require('./library_startup');
const { readWebConfig, WebConfigError } = require('./web_config');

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

// One line on stderr when the library is not ready, at its first refusal or
// once --timeout has passed with init() still out, whichever comes first
// (details() that long ends the server with a line of its own). The line
// that it is ready goes to stdout with the one of where the server listens,
// and after it, for a machine whose details list no sensor the hardware
// measures, the line that says so.
function readinessLog(startup, { timeoutSeconds, location }) {
  let told = false;
  const tell = (text) => {
    if (told) return;
    told = true;
    complain(`${text}; /metrics answers rigwatch_library_ready 0 until it is ready`);
  };
  const timer = setTimeout(() => {
    const { pending } = startup;
    if (pending?.call === 'init()') {
      tell(`the sensor library is not ready after ${timeoutSeconds} s: ${pending.call} has not returned since ${new Date(pending.since).toISOString()}`);
    }
  }, timeoutSeconds * 1000);
  startup.on('refused', ({ error, retryInMs }) => {
    const why = error ? `init() failed: ${error.message}` : initFailure(location);
    tell(`${why.replace(/\.$/, '')}; trying again in ${retryInMs / 1000} s, then less and less often, every ${kMaxRetryMs / 1000} s at most`);
  });
  startup.on('ready', (detailsText) => {
    clearTimeout(timer);
    write('rigwatch serve: the sensor library is ready\n');
    if (hasHardwareSensors(detailsText) === false) write(`rigwatch serve: ${kNoHardwareSensorsLine}\n`);
  });
  return () => clearTimeout(timer);
}

// A details() that fails or does not return ends the server: the exposition
// and the dashboard take their units and items from it.
function startupFailure(startup, timeoutSeconds) {
  return new Promise((resolve, reject) => {
    startup.on('failed', (error) => {
      reject(new CommandError(error instanceof CallTimeoutError
        ? `${error.call} has not returned after ${timeoutSeconds} s`
        : `details() failed: ${error.message}`));
    });
  });
}

// SIGHUP reads the file again; until the new one is read, and when it is
// wrong, the one read before stays in force. Reads follow one another, so
// that of two quick signals the later file is the one left in force.
function reloadOnHangUp(server, file) {
  let reading = Promise.resolve();
  const readAgain = async () => {
    try {
      server.useWebConfig(await readWebConfig(file));
      write(`rigwatch serve: read the web configuration ${file} again\n`);
    } catch (error) {
      complain(`${error.message}; the web configuration read before stays in force`);
    }
  };
  const reload = () => {
    reading = reading.then(readAgain);
  };
  process.on('SIGHUP', reload);
  return () => process.off('SIGHUP', reload);
}

async function startupWebConfig(file) {
  if (file === null) return null;
  try {
    return await readWebConfig(file);
  } catch (error) {
    if (error instanceof WebConfigError) throw new CommandError(error.message);
    throw error;
  }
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
  const webConfig = await startupWebConfig(options.webConfig);
  const { monitor, location } = loadMonitor(options);
  // A library that is there but says no may come up later (a driver still
  // loading); a file that is not there is a mistake of --lib-dir or of the
  // install, which waiting would only hide.
  if (!hasLibraryFile(location)) throw new CommandError(initFailure(location));
  const startup = new LibraryStartup(monitor, { mode: options.mode, detailsTimeoutMs: options.timeout * 1000 });
  const filter = new SensorFilter(options);
  // Which sensors an item has is known once its details are.
  let select = filter.selection(new Map());
  const source = new SnapshotSource(monitor, { statusOptions: readableLabels, select: (readings) => select(readings) });
  const dashboard = createDashboard({ source, detailsText: null, filter, historyMs: options.historySeconds * 1000 });
  let library = null;
  let server = null;
  let stopLog = () => {};
  let stopReloads = () => {};
  try {
    const routes = [
      createMetricsRoute({
        library: () => library,
        intervalMs: options.intervalSeconds * 1000,
        onReadFailure: readHealthLog(source),
        onRenderFailure: (error) => complain(`rendering /metrics failed: ${error.stack}`),
      }),
      ...dashboard.routes,
    ];
    server = createHttpServer(routes, {
      maxConnections: options.maxConnections,
      allowedHosts: options.allowedHosts,
      webConfig,
      onHandlerError: (error) => complain(`answering a request failed: ${error.stack}`),
    });
    const stop = signalled();
    const address = await listen(server, options.listen.host, options.listen.port);
    server.on('error', (error) => complain(`the server: ${error.message}`));
    const scheme = webConfig?.tls ? 'https' : 'http';
    write(`rigwatch serve: listening on ${scheme}://${hostPort(address.address, address.port)}/ (metrics at /metrics)\n`);
    if (options.webConfig !== null) stopReloads = reloadOnHangUp(server, options.webConfig);

    startup.on('ready', (detailsText) => {
      for (const problem of providerProblems(detailsText)) complain(problem);
      for (const overflow of snapshotOverflow(detailsText)) complain(overflow);
      select = filter.selection(parseSensorMetadata(detailsText));
      const limits = new LimitRefresh({
        details: () => monitor.details(),
        detailsText,
        timeoutMs: options.timeout * 1000,
        onFailure: (error) => complain(`reading the limits again failed, the previous ones stay: ${error.message}`),
        onRecovery: () => complain('the limits are read again'),
      });
      library = { source, exposition: createExposition(detailsText, { filter }), limits };
      dashboard.ready(detailsText);
    });
    stopLog = readinessLog(startup, { timeoutSeconds: options.timeout, location });
    const failed = startupFailure(startup, options.timeout);
    startup.start();
    await Promise.race([stop, failed]);
    return 0;
  } finally {
    startup.stop();
    stopLog();
    stopReloads();
    dashboard.close();
    if (server?.listening) {
      server.close();
      server.closeAllConnections();
    }
    // With init() still inside the library this only marks the shutdown
    // owed, made when that call returns.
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

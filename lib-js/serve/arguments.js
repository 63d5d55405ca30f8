'use strict';
// Command-line parsing for `rigwatch serve`.
const net = require('node:net');
const path = require('node:path');
const {
  readOptions, optionsHelp, seconds, kLibraryOptions, kFilterOptions, kHelpOption, timeoutOption, UsageError,
  kDefaultTimeoutSeconds,
} = require('../option_reader');
const { kDefaults: kServerDefaults } = require('./server');
const { kHistoryMs } = require('./dashboard');

// Loopback only unless the user says otherwise. 9100 (node_exporter) and
// 9090 (Prometheus itself) are what such a host runs already.
const kDefaultHost = '127.0.0.1';
const kDefaultPort = 9479;

/**
 * @param {string} text HOST:PORT, [IPv6]:PORT
 * @returns {{host: string, port: number}}
 */
function parseListenAddress(text) {
  const match = /^(?:\[([^\]]*)\]|([^:[\]]*)):(\d{1,5})$/.exec(text);
  if (!match) {
    const hint = (text.match(/:/g) ?? []).length > 1 ? ' (an IPv6 address goes in brackets: [::1]:PORT)' : '';
    throw new UsageError(`--listen: '${text}' is not HOST:PORT${hint}`);
  }
  const [, v6, other, portText] = match;
  const port = Number(portText);
  if (port > 65535) throw new UsageError(`--listen: port ${portText} is above 65535`);
  if (v6 !== undefined) {
    if (!net.isIPv6(v6)) throw new UsageError(`--listen: '${v6}' is not an IPv6 address`);
    return { host: v6, port };
  }
  if (other === '') {
    throw new UsageError(`--listen: '${text}' names no host; 0.0.0.0:${port} or [::]:${port} listens on every address`);
  }
  // An IPv4 address or a host name that resolves to one of this machine's.
  if (!net.isIPv4(other) && !kHostName.test(other)) {
    throw new UsageError(`--listen: '${other}' is neither an address nor a host name`);
  }
  return { host: other, port };
}

const kHostName = /^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$/;

/** A name as a Host header carries it, without the port. */
function parseAllowedHost(text) {
  const bare = /^\[(.*)\]$/.exec(text)?.[1] ?? text;
  if (!net.isIP(bare) && !kHostName.test(bare)) {
    throw new UsageError(`--allowed-host: '${text}' is neither a host name nor an address (give it without a port)`);
  }
  return bare.toLowerCase();
}

function parseConnectionCount(text) {
  const count = /^\d{1,7}$/.test(text) ? Number(text) : NaN;
  if (!(count >= 1 && count <= 1000000)) throw new UsageError(`--max-connections: '${text}' is not a whole number from 1 to 1000000`);
  return count;
}

// The dashboard's history: a snapshot a second, a number per sensor each.
// An hour of a machine of a thousand sensors is some 30 MB.
const kDefaultHistorySeconds = kHistoryMs / 1000;
const kMostHistorySeconds = 3600;

function parseHistorySeconds(text, name) {
  const value = /^\d+$/.test(text) ? Number(text) : NaN;
  if (!(value <= kMostHistorySeconds)) {
    throw new UsageError(`${name}: '${text}' is not a whole number of seconds from 0 to ${kMostHistorySeconds}`);
  }
  return value;
}

const kOptions = [
  {
    names: ['--listen'],
    key: 'listen',
    takes: 'value',
    initial: { host: kDefaultHost, port: kDefaultPort },
    parse: parseListenAddress,
    usage: '--listen HOST:PORT',
    help: [
      `where to listen (default ${kDefaultHost}:${kDefaultPort}, this machine`,
      'only); 0.0.0.0:PORT for every IPv4 address, [::]:PORT',
      'for every address; port 0 picks a free one',
    ],
  },
  {
    names: ['--interval'],
    key: 'intervalSeconds',
    takes: 'value',
    initial: 0,
    parse: seconds({ zero: true }),
    usage: '--interval SECONDS',
    help: [
      'answer scrapes from a snapshot up to SECONDS old',
      '(default 0: a fresh status() for each scrape;',
      'scrapes that arrive together share one call)',
    ],
  },
  {
    names: ['--history'],
    key: 'historySeconds',
    takes: 'value',
    initial: kDefaultHistorySeconds,
    parse: parseHistorySeconds,
    usage: '--history SECONDS',
    help: [
      `how far back the dashboard's charts reach (default`,
      `${kDefaultHistorySeconds}, up to ${kMostHistorySeconds}); 0 keeps no history, and the`,
      'sensors are read only for scrapes and open pages',
    ],
  },
  timeoutOption([
    'say on stderr when the sensor library is not ready',
    `after SECONDS (default ${kDefaultTimeoutSeconds}); exit 1 when details()`,
    'has not returned in as long',
  ]),
  {
    names: ['--max-connections'],
    key: 'maxConnections',
    takes: 'value',
    initial: kServerDefaults.maxConnections,
    parse: parseConnectionCount,
    usage: '--max-connections N',
    help: [
      `connections open at once (default ${kServerDefaults.maxConnections}); one more`,
      'closes the connection idle for longest',
    ],
  },
  {
    names: ['--allowed-host'],
    key: 'allowedHosts',
    takes: 'value',
    repeats: true,
    parse: parseAllowedHost,
    usage: '--allowed-host NAME',
    help: [
      'answer requests whose Host is NAME too (a reverse',
      'proxy\'s; repeatable); on a loopback address only',
      'loopback names are answered, elsewhere any unless',
      'this is given',
    ],
  },
  ...kFilterOptions,
  {
    names: ['--web-config'],
    key: 'webConfig',
    takes: 'value',
    // Made absolute here: the command changes directory before it reads it.
    parse: (text) => path.resolve(text),
    usage: '--web-config FILE',
    help: [
      'TLS, logins and headers from FILE, in the YAML of',
      'the Prometheus exporters\' --web.config.file; read',
      'again on SIGHUP',
    ],
  },
  ...kLibraryOptions,
  kHelpOption,
];

function serveUsage() {
  return `Usage: rigwatch serve [options]

Serves this machine's sensor readings over HTTP for Prometheus:
/metrics in the Prometheus text format, and at / a live dashboard
(a snapshot a second, charts of the last 10 minutes or --history, min
and max).

Options:
${optionsHelp(kOptions)}

It listens at once. Until the sensor library's init() has succeeded,
/metrics answers rigwatch_library_ready 0 and rigwatch_scrape_success 0,
and an init() that fails is tried again after 1 s, then twice as long each
time, every 60 s at most. A scrape waits for status() up to the timeout
Prometheus sends (X-Prometheus-Scrape-Timeout-Seconds, else 10 s); when the
call does not return in time it answers with rigwatch_scrape_success 0 and
no readings. The limits (rigwatch_sensor_limit_*) are read again from
details() at most once a minute; one that fails keeps the previous ones.
SIGINT or SIGTERM stops the server; SIGHUP reads the --web-config file
again, and keeps the one read before if the new one is wrong.

--include and --exclude choose the sensors of /metrics and the dashboard:
a sensor is shown when its HARDWARE;SENSOR (item name, semicolon, snapshot
key) matches at least one --include (or there is none) and no --exclude;
its limits go with it. An item none of whose sensors is shown is left out
of every family, rigwatch_hardware_info and rigwatch_hardware_suspended too.

Exit status: 0 stopped by a signal, 1 there is no sensor library file to
load, details() failed, the address cannot be listened on, or the web
configuration file is wrong, 2 bad arguments.
`;
}

/**
 * @param {string[]} argv the arguments after "serve"
 * @returns {{help: boolean, listen: {host: string, port: number}, intervalSeconds: number, historySeconds: number, timeout: number,
 *            maxConnections: number, allowedHosts: string[], include: RegExp[], exclude: RegExp[],
 *            webConfig: string|null, mode: number, libDir: string|null}}
 * @throws {UsageError}
 */
function parseServeArguments(argv) {
  return readOptions(argv, kOptions);
}

module.exports = { parseServeArguments, serveUsage, UsageError };

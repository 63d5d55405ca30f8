'use strict';
// Command-line parsing for `rigwatch serve`.
const net = require('node:net');

// Loopback only unless the user says otherwise. 9100 (node_exporter) and
// 9090 (Prometheus itself) are what such a host runs already.
const kDefaultHost = '127.0.0.1';
const kDefaultPort = 9479;
// The mode a fresh rigwatch object holds before any init call.
const kDefaultMode = 0x80040;
const kMaxMode = 0xffffffff;
const kMaxIntervalSeconds = 86400;

class UsageError extends Error {}

function serveUsage() {
  return `Usage: rigwatch serve [options]

Serves this machine's sensor readings over HTTP for Prometheus:
/metrics in the Prometheus text format, and at / a live dashboard
(a snapshot a second, charts of the last 10 minutes, min and max).

Options:
  --listen HOST:PORT  where to listen (default ${kDefaultHost}:${kDefaultPort}, this machine
                      only); 0.0.0.0:PORT for every IPv4 address, [::]:PORT
                      for every address; port 0 picks a free one
  --interval SECONDS  answer scrapes from a snapshot up to SECONDS old
                      (default 0: a fresh status() for each scrape;
                      scrapes that arrive together share one call)
  --mode N            mode passed to init(), decimal or 0x-hex
                      (default 0x${kDefaultMode.toString(16)})
  --lib-dir DIR       use the sensor library DIR/lib/Corvane64.dll
                      (same as RIGWATCH_LIB_DIR=DIR)
  -h, --help          show this help

A scrape waits for status() up to the timeout Prometheus sends
(X-Prometheus-Scrape-Timeout-Seconds, else 10 s); when the call does not
return in time it answers with rigwatch_scrape_success 0 and no readings.
SIGINT or SIGTERM stops the server.

Exit status: 0 stopped by a signal, 1 the sensor library could not be
initialised or the address cannot be listened on, 2 bad arguments.
`;
}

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
  if (!net.isIPv4(other) && !/^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$/.test(other)) {
    throw new UsageError(`--listen: '${other}' is neither an address nor a host name`);
  }
  return { host: other, port };
}

function parseInterval(text) {
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(text) || Number(text) > kMaxIntervalSeconds) {
    throw new UsageError(`--interval: '${text}' is not a number of seconds from 0 to ${kMaxIntervalSeconds}`);
  }
  return Number(text);
}

function parseMode(text) {
  const mode = /^(0[xX][0-9a-fA-F]+|\d+)$/.test(text) ? Number(text) : NaN;
  if (!(mode <= kMaxMode)) throw new UsageError(`--mode: '${text}' is not an integer from 0 to 0x${kMaxMode.toString(16)}`);
  return mode;
}

/**
 * @param {string[]} argv the arguments after "serve"
 * @returns {{help: boolean, host: string, port: number, intervalSeconds: number, mode: number, libDir: string|null}}
 * @throws {UsageError}
 */
function parseServeArguments(argv) {
  const options = {
    help: false,
    host: kDefaultHost,
    port: kDefaultPort,
    intervalSeconds: 0,
    mode: kDefaultMode,
    libDir: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    const equals = argument.indexOf('=');
    const name = argument.startsWith('--') && equals > 0 ? argument.slice(0, equals) : argument;
    const inlineValue = name === argument ? null : argument.slice(equals + 1);
    const takeValue = () => {
      if (inlineValue !== null) return inlineValue;
      if (i + 1 >= argv.length) throw new UsageError(`${name} needs a value`);
      return argv[++i];
    };
    switch (name) {
      case '-h':
      case '--help':
        if (inlineValue !== null) throw new UsageError(`${name} takes no value`);
        options.help = true;
        break;
      case '--listen':
        Object.assign(options, parseListenAddress(takeValue()));
        break;
      case '--interval':
        options.intervalSeconds = parseInterval(takeValue());
        break;
      case '--mode':
        options.mode = parseMode(takeValue());
        break;
      case '--lib-dir':
        options.libDir = takeValue();
        if (options.libDir === '') throw new UsageError('--lib-dir needs a directory');
        break;
      default:
        throw new UsageError(argument.startsWith('-') ? `unknown option ${name}` : `unexpected argument '${argument}'`);
    }
  }
  return options;
}

module.exports = { parseServeArguments, serveUsage, UsageError };

'use strict';
// Command-line parsing for the rigwatch command.
const { readOptions, readLibraryOption, UsageError, kDefaultMode } = require('../option_reader');

const kDefaultWatchSeconds = 1;
// How long a call into the sensor library may take before the command gives
// up on it (one-shot forms) or marks the view stale (--watch).
const kDefaultTimeoutSeconds = 10;
// setTimeout cannot wait longer than 2^31-1 ms; a day is well inside that.
const kMaxSeconds = 86400;

function usage(packageRoot) {
  return `Usage: rigwatch [options]
       rigwatch serve [--listen HOST:PORT] [--interval SECONDS]

Shows the readings of this machine's hardware sensors, one table per
hardware item. "rigwatch serve" serves them over HTTP instead: a Prometheus
exporter and a live dashboard ("rigwatch serve --help" for its options).

Options:
  --watch [SECONDS]  redraw every SECONDS (default ${kDefaultWatchSeconds}, fractions allowed)
                     until Ctrl-C; on a terminal a live view with the
                     minimum and maximum of each reading since the start
  --json             print the snapshot text exactly as status() gives it
                     (with --watch: one line per refresh)
  --details          print the sensor library's details text
  --prom             print the readings once in the Prometheus text format
  --prom-file PATH   write them to PATH, replacing it whole (for the
                     node_exporter textfile collector); with --watch
                     rewritten every SECONDS
  --timeout SECONDS  give up on a sensor library call after SECONDS
                     (default ${kDefaultTimeoutSeconds}); --watch then marks its readings stale
  --mode N           mode passed to init(), decimal or 0x-hex
                     (default 0x${kDefaultMode.toString(16)})
  --lib-dir DIR      use the sensor library DIR/lib/Corvane64.dll
                     (same as RIGWATCH_LIB_DIR=DIR)
  -h, --help         show this help
  --version          print the version

The sensor library is always loaded as lib/Corvane64.dll relative to the
working directory, so rigwatch changes into a directory before it starts:
DIR when given, otherwise its own package directory
  ${packageRoot}
whose lib/Corvane64.dll "npm install" builds (on Linux: our Linux provider).
Relative paths in --lib-dir and in RIGWATCH_SYSFS_ROOT, RIGWATCH_PROCFS_ROOT,
RIGWATCH_SCRIPTED_SCENARIO and RIGWATCH_SCRIPTED_LOG are taken from the
directory you run rigwatch in.

Exit status: 0 success, 1 the sensor library could not be initialised or
read, did not answer in time, or the file could not be written, 2 bad
arguments.
`;
}

function parseSeconds(text) {
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(text)) return null;
  const seconds = Number(text);
  return seconds > 0 && seconds <= kMaxSeconds ? seconds : null;
}

function takeSeconds(name, text) {
  const seconds = parseSeconds(text);
  if (seconds === null) {
    throw new UsageError(`${name}: '${text}' is not a number of seconds above 0 and up to ${kMaxSeconds}`);
  }
  return seconds;
}

/**
 * @param {string[]} argv the arguments after the script name
 * @returns {{help: boolean, version: boolean, watch: number|null, json: boolean,
 *            details: boolean, prom: boolean, promFile: string|null,
 *            timeout: number, mode: number, libDir: string|null}}
 * @throws {UsageError} for anything it does not understand
 */
function parseArguments(argv) {
  const options = {
    help: false,
    version: false,
    watch: null,
    json: false,
    details: false,
    prom: false,
    promFile: null,
    timeout: kDefaultTimeoutSeconds,
    mode: kDefaultMode,
    libDir: null,
  };
  readOptions(argv, (name, option) => {
    switch (name) {
      case '-h':
      case '--help':
        option.noValue();
        options.help = true;
        break;
      case '--version':
        option.noValue();
        options.version = true;
        break;
      case '--json':
        option.noValue();
        options.json = true;
        break;
      case '--details':
        option.noValue();
        options.details = true;
        break;
      case '--watch': {
        // The value is optional: a following word that is not an option is
        // taken as the interval, and must then be one.
        const text = option.optionalValue();
        if (text === null) {
          options.watch = kDefaultWatchSeconds;
          break;
        }
        options.watch = takeSeconds(name, text);
        break;
      }
      case '--prom':
        option.noValue();
        options.prom = true;
        break;
      case '--prom-file': {
        const file = option.value();
        if (file === '') throw new UsageError('--prom-file needs a file name');
        options.promFile = file;
        break;
      }
      case '--timeout':
        options.timeout = takeSeconds(name, option.value());
        break;
      default:
        return readLibraryOption(name, option, options);
    }
    return true;
  });
  const outputs = [
    options.json && '--json',
    options.details && '--details',
    options.prom && '--prom',
    options.promFile !== null && '--prom-file',
  ].filter(Boolean);
  if (outputs.length > 1) throw new UsageError(`${outputs.join(' and ')} cannot be combined`);
  if (options.details && options.watch !== null) throw new UsageError('--details cannot be combined with --watch');
  if (options.prom && options.watch !== null) {
    throw new UsageError('--prom prints once; --prom-file PATH with --watch rewrites a file every interval');
  }
  return options;
}

module.exports = { parseArguments, usage, UsageError, kDefaultMode, kDefaultTimeoutSeconds };

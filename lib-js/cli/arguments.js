'use strict';
// Command-line parsing for the rigwatch command.
const {
  readOptions, optionsHelp, seconds, nonEmpty, kLibraryOptions, kFilterOptions, kHelpOption, timeoutOption, UsageError,
  kDefaultMode, kDefaultTimeoutSeconds,
} = require('../option_reader');

const kDefaultWatchSeconds = 1;

const kOptions = [
  {
    names: ['--watch'],
    key: 'watch',
    // A following word that is not an option is taken as the interval, and
    // must then be one.
    takes: 'optional',
    bare: kDefaultWatchSeconds,
    parse: seconds(),
    usage: '--watch [SECONDS]',
    help: [
      `redraw every SECONDS (default ${kDefaultWatchSeconds}, fractions allowed)`,
      'until Ctrl-C; on a terminal a live view with the',
      'minimum and maximum of each reading since the start',
    ],
  },
  {
    names: ['--json'],
    key: 'json',
    usage: '--json',
    help: ['print the snapshot text exactly as status() gives it', '(with --watch: one line per refresh)'],
  },
  { names: ['--details'], key: 'details', usage: '--details', help: ["print the sensor library's details text"] },
  { names: ['--prom'], key: 'prom', usage: '--prom', help: ['print the readings once in the Prometheus text format'] },
  {
    names: ['--prom-file'],
    key: 'promFile',
    takes: 'value',
    parse: nonEmpty('a file name'),
    usage: '--prom-file PATH',
    help: [
      'write them to PATH, replacing it whole (for the',
      'node_exporter textfile collector); with --watch',
      'rewritten every SECONDS',
    ],
  },
  timeoutOption([
    'give up on a sensor library call after SECONDS',
    `(default ${kDefaultTimeoutSeconds}); --watch then marks its readings stale`,
  ]),
  ...kFilterOptions,
  ...kLibraryOptions,
  kHelpOption,
  { names: ['--version'], key: 'version', usage: '--version', help: ['print the version'] },
];

function usage(packageRoot) {
  return `Usage: rigwatch [options]
       rigwatch serve [--listen HOST:PORT] [--interval SECONDS]

Shows the readings of this machine's hardware sensors, one table per
hardware item. "rigwatch serve" serves them over HTTP instead: a Prometheus
exporter and a live dashboard ("rigwatch serve --help" for its options).

Options:
${optionsHelp(kOptions)}

--include and --exclude choose the sensors of the tables, --watch and
--prom: a sensor is shown when its HARDWARE;SENSOR matches at least one
--include (or there is none) and no --exclude, as in
  rigwatch --exclude '^nvme-.*;Sensor [0-9]$'
An item none of whose sensors is shown is left out. --json and --details
are the library's texts as they are, never filtered.

The sensor library is always loaded as lib/Corvane64.dll relative to the
working directory, so rigwatch changes into a directory before it starts:
DIR when given, otherwise its own package directory
  ${packageRoot}
On Linux the library is our Linux provider. The package carries it
prebuilt for linux-x64 and linux-arm64, and "npm install" copies it into
lib/; where the install script did not run (npm --ignore-scripts),
rigwatch changes into prebuilds/<platform>-<arch>/ instead, which holds it
too. On any other Linux, or where the prebuilt one does not load,
"npm install" builds it from source. On Windows the library is the
vendor's Corvane64.dll, which you put into lib/; the addon is prebuilt for
win32-x64.
Relative paths in --lib-dir and in RIGWATCH_SYSFS_ROOT, RIGWATCH_PROCFS_ROOT,
RIGWATCH_SENSORS_CONFIG (each of its :-separated paths),
RIGWATCH_SCRIPTED_SCENARIO and RIGWATCH_SCRIPTED_LOG are taken from the
directory you run rigwatch in.

Exit status: 0 success, 1 the sensor library could not be initialised or
read, did not answer in time, or the file could not be written, 2 bad
arguments.
`;
}

/**
 * @param {string[]} argv the arguments after the script name
 * @returns {{help: boolean, version: boolean, watch: number|null, json: boolean,
 *            details: boolean, prom: boolean, promFile: string|null,
 *            include: RegExp[], exclude: RegExp[], timeout: number, mode: number, libDir: string|null}}
 * @throws {UsageError} for anything it does not understand
 */
function parseArguments(argv) {
  const options = readOptions(argv, kOptions);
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

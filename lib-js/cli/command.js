'use strict';
// The rigwatch command without a subcommand: this machine's readings as
// tables (on a terminal with --watch, the live view), the snapshot or details
// text, or the Prometheus exposition; once, or every interval.
const path = require('node:path');
const { parseArguments, usage, UsageError } = require('./arguments');
const { openMonitor, CommandError, packageRoot } = require('../open_monitor');
const { CallTimeoutError, withTimeout } = require('../call_timeout');
const { SnapshotSource, readableLabels } = require('../snapshot_source');
const {
  parseSensorMetadata, parseSensorLimits, providerProblems, snapshotOverflow, hasHardwareSensors,
} = require('../sensor_metadata');
const { kNoHardwareSensorsLine } = require('../empty_machine');
const { createExposition } = require('../exposition');
const { SensorFilter } = require('../sensor_filter');
const { renderSnapshot } = require('./table');
const { TerminalScreen } = require('./terminal_screen');
const { TerminalView } = require('./terminal_view');
const { watchSnapshots, settleInFlight } = require('./watch');
const { replaceFile, removeStaleTemporaries } = require('./replace_file');
const { CheckedOutput, OutputError } = require('./checked_output');

// After Ctrl-C or SIGTERM, how long a status() in flight may take to return
// before the command leaves without it. Well under two seconds, so that a
// service manager's stop never has to kill it.
const kSignalGraceMs = 1000;

function clock(ms) {
  return new Date(ms).toLocaleTimeString('en-GB', { hour12: false });
}

function terminalStyle() {
  const terminal = Boolean(process.stdout.isTTY);
  return { box: terminal, colour: terminal && process.stdout.hasColors() };
}

// Says once on stderr that readings have stopped, and once that they are
// back: for outputs with no screen to mark stale.
function stderrNotices() {
  let reported = false;
  const once = (line) => {
    if (reported) return;
    reported = true;
    process.stderr.write(`rigwatch: ${line}\n`);
  };
  return {
    stale: (timeout) => once(`the sensor library stopped answering: ${timeout.call} has not returned since ${clock(timeout.since)}`),
    failure: (error) => once(`reading the sensors failed: ${error.message}`),
    fresh() {
      if (!reported) return;
      reported = false;
      process.stderr.write('rigwatch: the sensor library answers again\n');
    },
  };
}

/**
 * What the command prints or writes for each snapshot, as chosen by the
 * options: `snapshot` for a fresh one, `stale` for a read that timed out
 * (--watch only), `failure` for a status() that rejected where the output
 * goes on regardless, `open`/`close` around a watch.
 */
function chooseOutput({ options, filter, promFile, stdout }, detailsText) {
  const write = (text) => stdout.write(text);
  const watching = options.watch !== null;
  if (options.json) {
    const notices = stderrNotices();
    return {
      snapshot: async ({ text }) => {
        notices.fresh();
        await write(`${text}\n`);
      },
      stale: notices.stale,
    };
  }
  if (options.prom || promFile) {
    const metrics = createExposition(detailsText, { filter });
    const emit = async (sample) => {
      const text = await metrics.render(sample);
      if (options.prom) await write(text);
      else {
        await replaceFile(promFile, text).catch((error) => {
          throw new CommandError(error.message);
        });
      }
    };
    const notices = stderrNotices();
    // While the library does not answer, the file says so (no readings,
    // rigwatch_scrape_success 0) rather than keep old readings that look
    // fresh.
    const failed = (since) => emit({ readings: null, success: false, durationSeconds: (Date.now() - since) / 1000 });
    return {
      open: () => process.stderr.write(`rigwatch: writing ${promFile} every ${options.watch} s; Ctrl-C stops\n`),
      snapshot: async ({ readings, durationMs }) => {
        notices.fresh();
        await emit({ readings, success: true, durationSeconds: durationMs / 1000 });
      },
      stale: async (timeout) => {
        await failed(timeout.since);
        notices.stale(timeout);
      },
      failure: async (error) => {
        await failed(Date.now());
        notices.failure(error);
      },
    };
  }

  const metadata = filter.shownMetadata(parseSensorMetadata(detailsText));
  const limits = parseSensorLimits(detailsText);
  // Said of the machine, whatever the filters leave of it.
  const noHardwareSensors = hasHardwareSensors(detailsText) === false;
  if (watching && process.stdout.isTTY) {
    const view = new TerminalView({
      screen: new TerminalScreen(),
      metadata,
      limits,
      intervalSeconds: options.watch,
      colour: process.stdout.hasColors(),
      noHardwareSensors,
    });
    return {
      open: (onQuit) => view.open(onQuit),
      close: () => view.close(),
      snapshot: (snapshot) => view.showSnapshot(snapshot),
      stale: (timeout) => view.showStale(timeout),
    };
  }
  // A filter that leaves nothing is the user's doing, not the library's.
  const tables = (readings) => (filter.active && Object.keys(readings ?? {}).length === 0
    ? 'No sensor matches --include and --exclude.\n'
    : renderSnapshot(readings, metadata, { ...terminalStyle(), limits }));
  const machineLine = noHardwareSensors ? `\n${kNoHardwareSensorsLine}\n` : '';
  if (!watching) return { snapshot: ({ readings }) => write(tables(readings) + machineLine) };
  // Piped, every block is the readings of one refresh; what the machine
  // lacks is said once, under the first.
  let machineLineDue = machineLine;
  const notices = stderrNotices();
  return {
    snapshot: async ({ readings, takenAt }) => {
      notices.fresh();
      const block = `rigwatch: every ${options.watch} s, Ctrl-C to stop; ${clock(takenAt)}\n\n${tables(readings)}${machineLineDue}\n`;
      machineLineDue = '';
      await write(block);
    },
    stale: notices.stale,
  };
}

// Until SIGINT, SIGTERM, the view's quit key or a write to stdout that
// fails. The status() in flight then gets a moment to return; if it does
// not, it is left inside the library.
async function watch(session, output) {
  const { source, options, timeoutMs, stdout } = session;
  const stop = new AbortController();
  const onSignal = () => {
    // A second Ctrl-C leaves at once.
    if (stop.signal.aborted) process.exit(130);
    stop.abort();
  };
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);
  try {
    output.open?.(() => stop.abort());
    await watchSnapshots({
      source,
      intervalMs: options.watch * 1000,
      timeoutMs,
      signal: AbortSignal.any([stop.signal, stdout.failed]),
      onSnapshot: output.snapshot,
      onStale: output.stale,
      onFailure: output.failure,
    });
    await settleInFlight(source, kSignalGraceMs);
  } finally {
    output.close?.();
    process.off('SIGINT', onSignal);
    process.off('SIGTERM', onSignal);
  }
  stdout.failed.throwIfAborted();
}

async function show(session) {
  const { monitor, options, filter, timeoutMs, stdout } = session;
  // --json shows the snapshot text as it is, but what is wrong with the
  // configuration goes to stderr as in every mode, so details() is asked
  // for that too.
  const detailsText = await withTimeout(monitor.details(), { call: 'details()', timeoutMs });
  for (const problem of providerProblems(detailsText)) process.stderr.write(`rigwatch: ${problem}\n`);
  for (const overflow of snapshotOverflow(detailsText)) process.stderr.write(`rigwatch: ${overflow}\n`);
  if (options.details) {
    await stdout.write(`${detailsText}\n`);
    return;
  }
  // --json is the snapshot text exactly as status() gives it; every other
  // output shows the sensors the filter chooses.
  const source = new SnapshotSource(monitor, options.json
    ? {}
    : { statusOptions: readableLabels, select: filter.selection(parseSensorMetadata(detailsText)) });
  const output = chooseOutput(session, detailsText);
  if (options.watch === null) await output.snapshot(await source.read({ timeoutMs }));
  else await watch({ ...session, source }, output);
}

/**
 * @param {string[]} argv the arguments after the command's name
 * @param {object} [context]
 * @param {string} [context.cwd] where relative paths are taken from
 * @returns {Promise<number>} the exit status
 * @throws {CommandError} with the line to show the user
 */
async function runCli(argv, context = {}) {
  const stdout = new CheckedOutput(process.stdout, 'stdout');
  try {
    return await runWith(stdout, argv, context);
  } catch (error) {
    // The status of a reader that leaves early (`| head -1`) is 0, as
    // ripgrep gives: the pipeline got what it asked for, and a script under
    // `set -o pipefail` does not fail for it. The shell's 141 of a program
    // killed by SIGPIPE would be an imitation here, as Node ignores the
    // signal.
    if (error instanceof OutputError && error.readerGone) return 0;
    throw error;
  }
}

async function runWith(stdout, argv, { cwd = process.cwd() }) {
  let options;
  try {
    options = parseArguments(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`rigwatch: ${error.message}\nRun "rigwatch --help" for the options.\n`);
    return 2;
  }
  if (options.help) {
    await stdout.write(usage(packageRoot));
    return 0;
  }
  if (options.version) {
    await stdout.write(`${require('../../package.json').version}\n`);
    return 0;
  }
  // The command changes directory to load the library; the file is the one
  // the user named from where they started. One that is not a file to
  // write is refused before the library is touched.
  const promFile = options.promFile === null ? null : path.resolve(cwd, options.promFile);
  if (promFile !== null) {
    await removeStaleTemporaries(promFile).catch((error) => {
      throw new CommandError(error.message);
    });
  }

  const timeoutMs = options.timeout * 1000;
  const gaveUp = (error) =>
    new CommandError(`${error.call} did not return within ${options.timeout} s: the sensor library stopped answering`);
  let monitor;
  try {
    ({ monitor } = await openMonitor({ libDir: options.libDir, mode: options.mode, cwd, timeoutMs }));
  } catch (error) {
    throw error instanceof CallTimeoutError ? gaveUp(error) : error;
  }
  const session = {
    monitor,
    options,
    filter: new SensorFilter(options),
    timeoutMs,
    promFile,
    stdout,
  };
  try {
    await show(session);
  } catch (error) {
    if (!(error instanceof CallTimeoutError)) throw error;
    throw gaveUp(error);
  } finally {
    // With a call still inside the library deInit only marks the shutdown
    // owed, to the call that never leaves: a hung library is never shut
    // down underneath it.
    monitor.deInit();
  }
  return 0;
}

module.exports = { runCli };

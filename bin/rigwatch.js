#!/usr/bin/env node
'use strict';
// The rigwatch command: this machine's sensor readings as tables, or the
// snapshot and details texts as the addon gives them.
const { setTimeout: sleep } = require('node:timers/promises');
const { parseArguments, usage, UsageError } = require('../lib-js/cli/arguments');
const { openMonitor, CommandError, packageRoot } = require('../lib-js/open_monitor');
const { parseSensorMetadata } = require('../lib-js/sensor_metadata');
const { renderSnapshot } = require('../lib-js/cli/table');

// Loads are measured over the time since the previous snapshot, the first
// one since init: a first snapshot taken at once would measure a few
// milliseconds, a handful of scheduler ticks, and show cores at 0 or 100 %.
const kFirstSampleMs = 250;

function write(text) {
  process.stdout.write(text);
}

function parseSnapshot(text) {
  try {
    return JSON.parse(text);
  } catch {
    throw new CommandError(`status() gave a text that is not JSON: ${JSON.stringify(text.slice(0, 80))}`);
  }
}

// Each refresh is one status() call, awaited; the next starts one interval
// after the previous started, or at once when a call took longer. SIGINT and
// SIGTERM end the loop after the call in flight, so deInit never races it.
async function watchSnapshots(monitor, seconds, show) {
  const stop = new AbortController();
  const onSignal = () => {
    // A second Ctrl-C leaves at once, should a library call hang.
    if (stop.signal.aborted) process.exit(130);
    stop.abort();
  };
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);
  try {
    while (!stop.signal.aborted) {
      const started = performance.now();
      const text = await monitor.status();
      if (stop.signal.aborted) break;
      show(text);
      const wait = seconds * 1000 - (performance.now() - started);
      await sleep(Math.max(0, wait), undefined, { signal: stop.signal }).catch((error) => {
        if (error.name !== 'AbortError') throw error;
      });
    }
  } finally {
    process.off('SIGINT', onSignal);
    process.off('SIGTERM', onSignal);
  }
}

// Tables once, or for --watch a frame per refresh: on a terminal redrawn in
// place, in a pipe one block after another.
function tableShower(metadata, watchSeconds) {
  const terminal = Boolean(process.stdout.isTTY);
  const style = { box: terminal, colour: terminal && process.stdout.hasColors() };
  const tables = (text) => renderSnapshot(parseSnapshot(text), metadata, style);
  if (watchSeconds === null) return (text) => write(tables(text));
  const header = () =>
    `rigwatch: every ${watchSeconds} s, Ctrl-C to stop; ${new Date().toLocaleTimeString('en-GB', { hour12: false })}\n\n`;
  if (!terminal) return (text) => write(`${header()}${tables(text)}\n`);
  // Home, the frame with each line's rest cleared, then everything below.
  return (text) => write(`\x1b[H${(header() + tables(text)).replaceAll('\n', '\x1b[K\n')}\x1b[J`);
}

async function show(monitor, options) {
  if (options.details) {
    write(`${await monitor.details()}\n`);
    return;
  }
  if (options.json) {
    const line = (text) => write(`${text}\n`);
    if (options.watch === null) line(await monitor.status());
    else await watchSnapshots(monitor, options.watch, line);
    return;
  }
  const showTables = tableShower(parseSensorMetadata(await monitor.details()), options.watch);
  if (options.watch === null) {
    showTables(await monitor.status());
    return;
  }
  const redrawing = Boolean(process.stdout.isTTY);
  // Cursor hidden and screen cleared for the redraws; the cursor comes back
  // however the loop ends.
  if (redrawing) write('\x1b[?25l\x1b[2J');
  try {
    await watchSnapshots(monitor, options.watch, showTables);
  } finally {
    if (redrawing) write('\x1b[?25h');
  }
}

async function main(argv) {
  if (argv[0] === 'serve') return require('../lib-js/serve/command').runServe(argv.slice(1));
  let options;
  try {
    options = parseArguments(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`rigwatch: ${error.message}\n\n${usage(packageRoot)}`);
    return 2;
  }
  if (options.help) {
    write(usage(packageRoot));
    return 0;
  }
  if (options.version) {
    write(`${require('../package.json').version}\n`);
    return 0;
  }

  const { monitor } = await openMonitor(options);
  try {
    if (!options.details) await sleep(kFirstSampleMs);
    await show(monitor, options);
  } finally {
    monitor.deInit();
  }
  return 0;
}

// A reader that goes away (`rigwatch --json | head -c 1`) ends the output,
// not with a stack trace.
process.stdout.on('error', (error) => {
  if (error.code !== 'EPIPE') throw error;
  process.exit(process.exitCode ?? 0);
});

main(process.argv.slice(2)).then(
  (code) => {
    process.exitCode = code;
  },
  (error) => {
    const message = error instanceof CommandError ? error.message : `reading the sensors failed: ${error.message}`;
    process.stderr.write(`rigwatch: ${message}\n`);
    process.exitCode = 1;
  },
);

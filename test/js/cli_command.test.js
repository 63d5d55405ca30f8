'use strict';
// The rigwatch command against the scripted provider: what it prints, how it
// exits, and which library calls it makes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runInChild } = require('./helpers/child');
const { runCommand } = require('./helpers/command');
const { providers, scenarioOptions, commandScenarioOptions, parseLog, entriesOf, rawText } = require('./helpers/scripted');
const { cannot } = require('./platforms');

const children = require.resolve('./children/cli_command');

const details = {
  provider: { name: 'rigwatch-scripted', version: '0.1.0' },
  hardware: [
    {
      name: 'Board',
      model: 'Test board',
      sensors: [
        { label: 'CPU Package', key: 'CPU Package', category: 2, unit: '°C' },
        { label: 'CPU Fan', key: 'Fan CPU Fan', category: 3, unit: 'RPM' },
        { label: 'Vcore', key: 'Vcore', category: 1, unit: 'V' },
        { label: 'AC', key: 'AC', category: 8, unit: 'Yes/No' },
      ],
    },
  ],
};

const board = {
  name: 'Board',
  readings: [
    { category: 2, sensor: 0, value: 45.26, unit: '°C', label: 'CPU Package' },
    { category: 3, sensor: 1, value: 1199.6, unit: 'RPM', label: 'CPU Fan' },
    { category: 1, sensor: 2, value: 1.22449, unit: 'V', label: 'Vcore' },
    { category: 8, sensor: 3, value: 1, unit: 'Yes/No', label: 'AC' },
    { category: 5, sensor: 4, value: 'NaN', unit: 'W', label: 'Tab\there' },
  ],
};

const scenario = { hardware: [board, { name: 'Quiet' }], details: JSON.stringify(details), logOmit: ['getReading'] };


test('the tables: one per item, rounded per unit, units and order from the details text', async () => {
  const output = await runCommand(['--lib-dir', 'libdir'], commandScenarioOptions(scenario));
  assert.equal(output.stderr, '');
  assert.equal(output.code, 0);
  assert.equal(
    output.stdout,
    [
      // In the order the details list them, unlisted keys after.
      'Board (Test board)',
      '  CPU Package   45.3 °C',
      '  Fan CPU Fan   1200 RPM',
      '  Vcore        1.224 V',
      '  AC             Yes',
      '  Tab\\x09here    n/a',
      '',
      'Quiet',
      '  (no readings)',
      '',
    ].join('\n'),
  );
  // One object: init, details, status, then deInit's shutdown.
  assert.deepEqual(entriesOf(output), [
    'initialize', 'getDetails', 'getDetails', 'getHardwareCount',
    'updateHardware', 'getHardwareName', 'updateHardware', 'getHardwareName', 'shutdown',
  ]);
});

test('--json prints the snapshot text byte for byte; --details the details text', async () => {
  const fromAddon = await runInChild(children, 'snapshot', { library: providers.all, ...scenarioOptions(scenario) });
  const snapshot = fromAddon.lines[0];
  assert.match(snapshot, /"Tab\\there":null/);

  const json = await runCommand(['--json', '--lib-dir', 'libdir'], commandScenarioOptions(scenario));
  assert.equal(json.code, 0, json.stderr);
  assert.equal(json.stdout, `${snapshot}\n`);

  // A details text that is not our JSON is printed as it is, and the tables
  // then show values without units.
  const vendorLike = { ...scenario, details: 'Corvane sensor library 4.2 "ok"' };
  const text = await runCommand(['--details', '--lib-dir', 'libdir'], commandScenarioOptions(vendorLike));
  assert.equal(text.code, 0, text.stderr);
  assert.equal(text.stdout, 'Corvane sensor library 4.2 "ok"\n');
  assert.deepEqual(entriesOf(text), ['initialize', 'getDetails', 'getDetails', 'shutdown']);
  const unitless = await runCommand(['--lib-dir', 'libdir'], commandScenarioOptions(vendorLike));
  assert.equal(
    unitless.stdout.split('\n').slice(0, 6).join('\n'),
    [
      'Board',
      '  AC              Yes',
      '  CPU Package   45.26',
      '  Fan CPU Fan  1199.6',
      '  Tab\\x09here     n/a',
      '  Vcore         1.224',
    ].join('\n'),
  );
});

test('--mode reaches init; without it the default mode does', async () => {
  for (const [args, mode] of [[['--mode', '0x10'], 16], [['--mode=7'], 7], [[], 0x80040]]) {
    const output = await runCommand([...args, '--json', '--lib-dir', 'libdir'], commandScenarioOptions({}));
    assert.equal(output.code, 0, output.stderr);
    assert.equal(output.stdout, 'null\n');
    assert.equal(parseLog(output.files['calls.log'])[0].mode, mode, args.join(' '));
  }
});

test('a library that cannot be initialised exits 1 with what was tried and what to do', async () => {
  const missing = await runCommand(['--lib-dir', 'libdir'], { env: { RIGWATCH_LIB_DIR: 'ignored' } });
  assert.equal(missing.code, 1);
  assert.equal(missing.stdout, '');
  const library = path.join('lib', 'Corvane64.dll');
  assert.equal(
    missing.stderr,
    `rigwatch: could not initialise the sensor library ${library} in ${path.join(missing.cwd, 'libdir')}: there is no such file.\n` +
      'Put the library there, or point --lib-dir DIR (or RIGWATCH_LIB_DIR) at a directory that holds lib/Corvane64.dll.\n',
  );

  // Through RIGWATCH_LIB_DIR, and a library whose initialise call fails.
  const failing = await runCommand([], { ...commandScenarioOptions({ initialize: 3 }), env: { ...commandScenarioOptions({}).env, RIGWATCH_LIB_DIR: 'libdir' } });
  assert.equal(failing.code, 1);
  assert.ok(
    failing.stderr.includes(`${library} in ${path.join(failing.cwd, 'libdir')}: the file is there, but it did not load`),
    failing.stderr,
  );
  assert.deepEqual(entriesOf(failing), ['initialize']);

  const noEntry = await runCommand(['--lib-dir', 'libdir'], { library: providers.no871 });
  assert.equal(noEntry.code, 1);
  assert.match(noEntry.stderr, /the file is there/);
});

test('bad arguments exit 2 with two lines, the problem and where the options are, before any library call', async () => {
  for (const [args, problem] of [
    [['--bogus'], 'rigwatch: unknown option --bogus'],
    [['--watch', 'often'], "rigwatch: --watch: 'often' is not a number of seconds"],
    [['--mode', 'x'], 'rigwatch: --mode'],
    [['--json', '--details'], 'rigwatch: --json and --details cannot be combined'],
    [['stray'], "rigwatch: unexpected argument 'stray'"],
    [['serve', '--interval', 'soon'], "rigwatch serve: --interval: 'soon' is not a number of seconds"],
    [['serve', '--bogus'], 'rigwatch serve: unknown option --bogus'],
  ]) {
    const output = await runCommand([...args, '--lib-dir', 'libdir'], commandScenarioOptions(scenario));
    assert.equal(output.code, 2, args.join(' '));
    assert.equal(output.stdout, '');
    const [first, second, ...rest] = output.stderr.split('\n');
    assert.ok(first.startsWith(problem), `${args.join(' ')}: ${output.stderr}`);
    const command = args[0] === 'serve' ? 'rigwatch serve' : 'rigwatch';
    assert.equal(second, `Run "${command} --help" for the options.`);
    assert.deepEqual(rest, ['']);
    assert.equal(output.files['calls.log'], null);
  }
  const version = await runCommand(['--version']);
  assert.equal(version.stdout, `${require('../../package.json').version}\n`);
});

test('--help: the options, and where the sensor library comes from', async () => {
  const help = await runCommand(['--help']);
  assert.equal(help.code, 0);
  assert.match(help.stdout, /^Usage: rigwatch/);
  assert.match(help.stdout, /--lib-dir DIR/);
  const text = help.stdout.replace(/\s+/g, ' ');
  for (const said of [
    'prebuilt for linux-x64 and linux-arm64, and "npm install" copies it into lib/',
    'where the install script did not run (npm --ignore-scripts), rigwatch changes into prebuilds/<platform>-<arch>/',
    'or where the prebuilt one does not load, "npm install" builds it from source',
    "the vendor's Corvane64.dll, which you put into lib/; the addon is prebuilt for win32-x64",
  ]) {
    assert.ok(text.includes(said), said);
  }
  assert.doesNotMatch(text, /Corvane64\.dll "npm install" builds/);
});

test('a snapshot that fails exits 1 with its message, after deInit', async () => {
  const badLabel = { hardware: [{ name: 'B', readings: [{ category: 2, sensor: 0, value: 1, label: { hex: '54b0' } }] }] };
  const output = await runCommand(['--json', '--lib-dir', 'libdir'], commandScenarioOptions(badLabel));
  assert.equal(output.code, 1);
  assert.equal(output.stdout, '');
  assert.equal(
    output.stderr,
    'rigwatch: reading the sensors failed: [json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xB0\n',
  );
  assert.equal(entriesOf(output).at(-1), 'shutdown');
});

test('a label that is not UTF-8: the table and --prom show every reading, the bad bytes replaced', async () => {
  const badLabel = {
    hardware: [{
      name: rawText([0x42, 0xb0]),
      readings: [{ category: 2, sensor: 0, value: 40, label: rawText([0x54, 0xb0]) }, { category: 2, sensor: 1, value: 41, label: 'ok' }],
    }],
  };
  // On Windows the bytes are read in the ANSI code page, Windows-1252 here.
  const bad = process.platform === 'win32' ? '\u00b0' : '\ufffd';
  const table = await runCommand(['--lib-dir', 'libdir'], commandScenarioOptions(badLabel));
  assert.equal(table.code, 0, table.stderr);
  assert.equal(table.stdout, `B${bad}\n  ok  41\n  T${bad}  40\n`);
  const prom = await runCommand(['--prom', '--lib-dir', 'libdir'], commandScenarioOptions(badLabel));
  assert.equal(prom.code, 0, prom.stderr);
  assert.match(prom.stdout, new RegExp(`^rigwatch_sensor_value\\{hardware="B${bad}",sensor="T${bad}",unit=""\\} 40$`, 'm'));
  assert.match(prom.stdout, /^rigwatch_scrape_success 1$/m);
});

// Details of more readings of one kind than the snapshot's 512 slots of a
// kind: the item with too many temperatures and loads is named, the one with
// exactly 512 fans is not.
function crowdedDetails() {
  const sensors = (category, count, label) =>
    Array.from({ length: count }, (_, i) => ({ label: `${label}${i}`, key: `${label}${i}`, category, unit: '' }));
  return JSON.stringify({
    hardware: [
      { name: 'Big', sensors: [...sensors(2, 600, 'temp'), ...sensors(1, 3, 'in'), ...sensors(7, 513, 'load')] },
      { name: 'Full', sensors: sensors(3, 512, 'fan') },
    ],
  });
}

test('--details and the tables say which item has more readings of a kind than a snapshot carries', async () => {
  const crowded = { hardware: [board], details: crowdedDetails(), logOmit: ['getReading'] };
  const line = 'rigwatch: Big has 600 temperature and 513 load readings; a snapshot carries 512 of each kind per item, so the rest are not shown\n';
  const listed = await runCommand(['--details', '--lib-dir', 'libdir'], commandScenarioOptions(crowded));
  assert.equal(listed.code, 0, listed.stderr);
  assert.equal(listed.stdout, `${crowded.details}\n`);
  assert.equal(listed.stderr, line);
  const tables = await runCommand(['--lib-dir', 'libdir'], commandScenarioOptions(crowded));
  assert.equal(tables.code, 0, tables.stderr);
  assert.equal(tables.stderr, line);
  assert.match(tables.stdout, /^Board\n {2}AC {2,}Yes\n/);
});

// Stops the command with SIGINT once `frames` refreshes have been printed.
function interruptAfter(frames, countFrames) {
  let sent = false;
  return (child, output) => {
    if (!sent && countFrames(output.stdout) >= frames) {
      sent = true;
      child.kill('SIGINT');
    }
  };
}

test('--watch refreshes with one status() each until SIGINT, then deInit and exit 0', { skip: cannot('interruptChild') }, async () => {
  const frames = (stdout) => stdout.split('rigwatch: every 0.05 s, Ctrl-C to stop;').length - 1;
  const output = await runCommand(['--watch', '0.05', '--lib-dir', 'libdir'], {
    ...commandScenarioOptions(scenario),
    onStdout: interruptAfter(3, frames),
  });
  assert.equal(output.stderr, '');
  assert.equal(output.code, 0);
  assert.equal(output.signal, null);
  const shown = frames(output.stdout);
  assert.ok(shown >= 3, output.stdout);
  for (const frame of output.stdout.split('rigwatch: every').slice(1)) {
    assert.match(frame, /^ 0\.05 s, Ctrl-C to stop; \d\d:\d\d:\d\d\n\nBoard \(Test board\)\n {2}CPU Package/);
  }
  const calls = entriesOf(output);
  // The status in flight at the signal finishes before the library shuts down.
  const snapshots = calls.filter((entry) => entry === 'getHardwareCount').length;
  assert.ok(snapshots === shown || snapshots === shown + 1, `${snapshots} snapshots, ${shown} frames`);
  assert.equal(calls.at(-1), 'shutdown');
  assert.equal(calls.filter((entry) => entry === 'shutdown').length, 1);
});

test('--watch --json prints one snapshot line per refresh', { skip: cannot('interruptChild') }, async () => {
  const output = await runCommand(['--watch=0.05', '--json', '--lib-dir', 'libdir'], {
    ...commandScenarioOptions({ hardware: [{ name: 'A', readings: [{ category: 2, sensor: 0, value: 40, label: 'T' }] }] }),
    onStdout: interruptAfter(2, (stdout) => stdout.split('\n').length - 1),
  });
  assert.equal(output.code, 0, output.stderr);
  const lines = output.stdout.trimEnd().split('\n');
  assert.ok(lines.length >= 2);
  for (const line of lines) assert.equal(line, '{"A":{"T":40.0}}');
  assert.equal(entriesOf(output).at(-1), 'shutdown');
});

test('output that cannot be written (stdout on /dev/full) exits 1 with one line saying so, after deInit', { skip: cannot('unixFiles') }, async (t) => {
  const full = fs.openSync('/dev/full', 'w');
  t.after(() => fs.closeSync(full));
  for (const args of [[], ['--json'], ['--prom'], ['--details'], ['--watch', '0.05'], ['--watch', '0.05', '--json'], ['--help']]) {
    const output = await runCommand([...args, '--lib-dir', 'libdir'], { ...commandScenarioOptions(scenario), stdout: full, timeoutMs: 10000 });
    assert.equal(output.stderr, 'rigwatch: cannot write to stdout: no space left on device\n', args.join(' '));
    assert.equal(output.code, 1);
    if (args[0] !== '--help') assert.equal(entriesOf(output).at(-1), 'shutdown');
  }
});

test('a reader that goes away (| head) ends the command quietly with exit 0, after deInit', async () => {
  // --details larger than a pipe holds, so that the one-shot write is still
  // under way when the reader leaves.
  const large = { ...scenario, details: 'x'.repeat(1 << 20) };
  for (const [args, what] of [[['--watch', '0.05', '--json'], scenario], [['--details'], large]]) {
    const output = await runCommand([...args, '--lib-dir', 'libdir'], {
      ...commandScenarioOptions(what),
      timeoutMs: 10000,
      onStdout: (child) => child.stdout.destroy(),
    });
    assert.equal(output.stderr, '', args.join(' '));
    assert.equal(output.code, 0);
    assert.equal(entriesOf(output).at(-1), 'shutdown');
  }
});

'use strict';
// The rigwatch command with its default library, our Linux provider, on a
// fixture tree: started elsewhere, it finds the package's lib/ and shows the
// tree's chips. Linux only, by test/js/platforms.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { runInChild, root } = require('./helpers/child');
const { runCommand } = require('./helpers/command');
const { fixtureEnv } = require('./helpers/fixture_env');
const { emptyMachineCopy } = require('./helpers/fixture_copy');
const { kNoHardwareSensorsLine } = require('../../lib-js/empty_machine');
const { readDocBlock } = require('../../scripts/screenshots/doc_block');
const { kTablesMarker, kSnapshotMarker } = require('../../scripts/screenshots/command');

const children = require.resolve('./children/cli_linux');
const library = path.join(root, 'lib', 'Corvane64.dll');
const fixture = path.join(root, 'test', 'fixtures', 'linux', 'thinkpad-laptop');

// The fixture as paths relative to the command's starting directory, which
// must keep meaning the same after the command changes directory.
function command(args) {
  return runCommand(args, {
    env: {
      RIGWATCH_SYSFS_ROOT: (cwd) => path.relative(cwd, path.join(fixture, 'sys')),
      RIGWATCH_PROCFS_ROOT: (cwd) => path.relative(cwd, path.join(fixture, 'proc')),
    },
  });
}

// The docs show this fixture's tables (docs/command.md) and snapshot
// (docs/api.md) as what the command prints (scripts/screenshots.js command
// remakes them); they are this test's expectations.
const docBlock = (page, marker) => readDocBlock(path.join(root, 'docs', page), marker);

test('the tables and the snapshot of a fixture tree, as the docs show them', async () => {
  const tables = await command([]);
  assert.equal(tables.stderr, '');
  assert.equal(tables.code, 0);
  assert.equal(tables.stdout, docBlock('command.md', kTablesMarker));
  assert.match(tables.stdout, /^ {2}Voltage {7}12\.233 V$/m);
  // Shown at once, with no wait for a second sample: the load since boot
  // by the fixture's /proc/stat, 622,399 of 8,267,506 ticks busy.
  assert.match(tables.stdout, /^ {2}Total Load {6}7\.5 %$/m);

  const json = await command(['--json']);
  assert.equal(json.code, 0, json.stderr);
  assert.equal(json.stdout, docBlock('api.md', kSnapshotMarker));
});

test('--json and --details give the addon\'s texts for the same tree', async () => {
  const fromAddon = await runInChild(children, 'texts', {
    library,
    env: fixtureEnv('thinkpad-laptop'),
  });
  assert.equal(fromAddon.code, 0, fromAddon.stderr);
  const [snapshot, details] = fromAddon.lines;

  const json = await command(['--json']);
  assert.equal(json.code, 0, json.stderr);
  assert.equal(json.stdout, `${snapshot}\n`);

  const text = await command(['--details']);
  assert.equal(text.code, 0, text.stderr);
  assert.equal(text.stdout, `${details}\n`);
  assert.equal(JSON.parse(text.stdout).provider.name, 'rigwatch-linux');
});

test('a configuration line that cannot be used is named once on stderr, with --json too; the rest applies', async () => {
  for (const [args, applied] of [[[], /^ {2}Fan {2,}2870 RPM$/m], [['--json'], /"Fan":2870/]]) {
    const result = await runCommand(args, {
      files: {
        'board.conf': [
          'chip "thinkpad-*"',
          '  label fan1 "Fan"',
          '  compute pwm1 @ * , @',
          '  label',
        ].join('\n'),
      },
      env: fixtureEnv('thinkpad-laptop', { sensorsConfig: 'board.conf' }),
    });
    assert.equal(result.code, 0, result.stderr);
    const lines = result.stderr.trimEnd().split('\n');
    assert.equal(lines.length, 2, result.stderr);
    assert.match(lines[0], /^rigwatch: .*board\.conf:3: /);
    assert.match(lines[1], /^rigwatch: .*board\.conf:4: /);
    assert.match(result.stdout, applied, args.join(' '));
  }
});

test('a root variable that names no folder fails init, and the command names it', async () => {
  const result = await runCommand([], {
    env: { RIGWATCH_SYSFS_ROOT: 'no-such-tree', RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc') },
  });
  assert.equal(result.code, 1);
  assert.match(result.stderr, /RIGWATCH_SYSFS_ROOT names \/.*\/no-such-tree, which is not a folder/);
});

test('RIGWATCH_SENSORS_CONFIG names a fixture\'s sensors.d, or a list with it, relative to where the command starts', async () => {
  const workstation = path.join(root, 'test', 'fixtures', 'linux', 'intel-workstation');
  const run = (config) => runCommand(['--json'], {
    files: { 'extra.conf': 'chip "nct6798-*"\n  label in3 "Extra"\n' },
    env: {
      RIGWATCH_SYSFS_ROOT: (cwd) => path.relative(cwd, path.join(workstation, 'sys')),
      RIGWATCH_PROCFS_ROOT: (cwd) => path.relative(cwd, path.join(workstation, 'proc')),
      RIGWATCH_SENSORS_CONFIG: config,
    },
  });
  const chip = (result) => {
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stderr, '');
    return Object.keys(JSON.parse(result.stdout)['nct6798-isa-0290']);
  };
  const folder = (cwd) => path.relative(cwd, path.join(workstation, 'sensors.d'));
  const fromFolder = chip(await run(folder));
  assert.deepEqual(fromFolder, chip(await run(path.join(workstation, 'sensors.d', 'board.conf'))));
  for (const key of ['Vcore', 'Rail (in1)', 'in3']) assert.ok(fromFolder.includes(key), key);
  assert.ok(!fromFolder.includes('Extra'));

  const fromList = chip(await run((cwd) => `${folder(cwd)}:extra.conf`));
  assert.deepEqual(fromList.sort(), fromFolder.map((key) => key.replace(/^in3\b/, 'Extra')).sort());
});

test('a sysfs root that holds neither class/hwmon nor class/thermal is named in one line on stderr', async () => {
  const result = await runCommand([], {
    env: { RIGWATCH_SYSFS_ROOT: fixture, RIGWATCH_PROCFS_ROOT: path.join(fixture, 'proc') },
  });
  assert.equal(result.code, 0, result.stderr);
  assert.equal(result.stderr,
    `rigwatch: ${fixture}: holds neither class/hwmon nor class/thermal, so no sensor chip or thermal zone is read\n`);
  assert.match(result.stdout, /^memory$/m);
});

test('a machine without hardware sensors: the tables end with the line that says so, piped --watch says it once, the machine texts never', async (t) => {
  const machine = emptyMachineCopy();
  t.after(() => machine.remove());
  const run = (args, options = {}) => runCommand(args, { env: { ...machine.env, RIGWATCH_SENSORS_CONFIG: 'none' }, ...options });

  const tables = await run([]);
  assert.equal(tables.code, 0, tables.stderr);
  assert.equal(tables.stderr, '');
  assert.match(tables.stdout, /^cpu \(.*\n(.+\n)+\nmemory\n(.+\n)+\n/);
  assert.ok(tables.stdout.endsWith(`\n\n${kNoHardwareSensorsLine}\n`), tables.stdout);
  // About the machine, whatever the filters leave of it.
  const filters = [[['--include', '^memory;'], 'memory\n'], [['--include', 'nothing here'], 'No sensor matches --include and --exclude.\n\n']];
  for (const [filter, start] of filters) {
    const filtered = await run(filter);
    assert.ok(filtered.stdout.startsWith(start), filtered.stdout);
    assert.ok(filtered.stdout.endsWith(`\n\n${kNoHardwareSensorsLine}\n`), filtered.stdout);
  }

  for (const args of [['--json'], ['--details'], ['--prom']]) {
    const text = await run(args);
    assert.equal(text.code, 0, text.stderr);
    assert.ok(!text.stdout.includes('No hardware sensors'), args.join(' '));
  }

  // Piped, each refresh is a block of the readings; the line is under the first only.
  const blocks = (stdout) => stdout.split(/^rigwatch: every /m).slice(1);
  const watched = await run(['--watch', '0.1'], {
    onStdout(child, output) {
      if (blocks(output.stdout).length > 3) child.kill('SIGTERM');
    },
  });
  assert.equal(watched.code, 0, watched.stderr);
  const [first, ...later] = blocks(watched.stdout);
  assert.ok(first.endsWith(`\n\n${kNoHardwareSensorsLine}\n\n`), first);
  for (const block of later) assert.ok(!block.includes('No hardware sensors'), block);

  // A machine with them has no such line (the first test holds its whole output).
  assert.ok(!(await command([])).stdout.includes('No hardware sensors'));
});

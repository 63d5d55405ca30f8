'use strict';
// The Linux provider keeps its files open between snapshots: on a copy of a
// fixture tree, changed between status() calls the ways a test can imitate
// sysfs, each snapshot shows the tree as it is now; and 1000 init/deInit
// cycles leave no descriptor open.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fixtureEnv } = require('./helpers/fixture_env');
const { runInChild, root, buildDir } = require('./helpers/child');

const children = require.resolve('./children/linux-provider-files');
const library = path.join(buildDir, 'Corvane64.dll');
const fixtures = path.join(root, 'test', 'fixtures', 'linux');

// A copy of a fixture machine whose folders all carry an old time, so that
// a change the test makes shows in a folder's time even within the clock
// tick in which the copy was made.
function copyOfMachine(machine) {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-tree-'));
  fs.cpSync(path.join(fixtures, machine), copy, { recursive: true, verbatimSymlinks: true });
  const old = new Date('2001-01-01T00:00:00Z');
  const age = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      if (entry.isDirectory()) age(path.join(folder, entry.name));
    }
    fs.utimesSync(folder, old, old);
  };
  age(copy);
  return copy;
}

// Linux only, by test/js/platforms.js.
test('each status() reads the tree as it is: a value rewritten, a file replaced, an attribute and a chip removed', async () => {
  const tree = copyOfMachine('thinkpad-laptop');
  try {
    const coretemp = path.join(tree, 'sys', 'devices', 'platform', 'coretemp.0', 'hwmon', 'hwmon5');
    const thinkpad = path.join(tree, 'sys', 'devices', 'platform', 'thinkpad_hwmon', 'hwmon', 'hwmon3');
    const output = await runInChild(children, 'treeChanges', {
      args: { coretemp, thinkpad },
      library,
      env: { RIGWATCH_SYSFS_ROOT: path.join(tree, 'sys'), RIGWATCH_PROCFS_ROOT: path.join(tree, 'proc') },
    });
    assert.equal(output.code, 0, output.stderr);
    const [first, rewritten, replaced, removed] = output.lines;
    assert.deepEqual(first, JSON.parse(fs.readFileSync(path.join(fixtures, 'thinkpad-laptop', 'expected-status.json'), 'utf8')));
    assert.equal(rewritten['coretemp-isa-0000']['Core 0'], 61);
    assert.equal(rewritten['coretemp-isa-0000']['Core 1'], 53);
    assert.equal(replaced['coretemp-isa-0000']['Core 0'], 61);
    assert.equal(replaced['coretemp-isa-0000']['Core 1'], 62);

    // The chip's item stays, with no reading; the fan's reading goes, the
    // rest of its chip and of the machine stays.
    assert.equal(removed['coretemp-isa-0000'], null);
    assert.deepEqual(removed['thinkpad-isa-0000'], { pwm1: 100 });
    for (const item of ['BAT0', 'acpitz-acpi-0', 'memory']) assert.deepEqual(removed[item], first[item], item);
    // The first snapshot's loads cover the time since boot, the later ones
    // the time since the snapshot before, in which the copy's counters stood.
    const idleLoads = Object.keys(first.cpu).filter((key) => key.endsWith(' Load')).map((key) => [key, 0]);
    assert.deepEqual(removed.cpu, { ...first.cpu, ...Object.fromEntries(idleLoads) });
  } finally {
    fs.rmSync(tree, { recursive: true, force: true });
  }
});

test('status() keeps the files it read open until deInit(), and 1000 cycles leave none open', async () => {
  const output = await runInChild(children, 'descriptorsOverCycles', { library, env: fixtureEnv('intel-workstation'), timeoutMs: 120000 });
  assert.equal(output.code, 0, output.stderr);
  const [{ before, inited, after }] = output.lines;
  assert.ok(inited >= before + 50, `${inited} descriptors while initialised, ${before} before`);
  assert.equal(after, before);
});

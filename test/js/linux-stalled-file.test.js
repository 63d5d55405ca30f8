'use strict';
// A value file that stops answering after it answered, the way an I2C chip
// or an NVMe drive does: the fixture tree is mounted through a FUSE
// passthrough (Debian's fuse3 and python3-fusepy) that blocks its reads on
// demand, so the read waits in the kernel as a driver's does. The snapshot
// that meets the stall costs the read budget, the ones after it and the
// details answer at once with the other items and sensors fresh, serve's
// scrapes succeed, and deInit() waits for nothing. A process cannot end
// while one of its threads waits in such a read, so each test lets the file
// go before its process ends, as the hardware would have to.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');
const { runInChild, buildDir } = require('./helpers/child');
const { fixtureCopy } = require('./helpers/fixture_copy');
const { withServe, request } = require('./helpers/serve');

const children = require.resolve('./children/linux-stalled-file');
const library = path.join(buildDir, 'Corvane64.dll');
const chip = 'nct6798-isa-0290';
const stalled = 'devices/platform/nct6775.656/hwmon/hwmon3/in1_input';
const changing = 'devices/platform/nct6775.656/hwmon/hwmon3/in2_input';

// Linux only, by test/js/platforms.js.
async function mountedTree(t) {
  const tree = fixtureCopy('intel-workstation');
  const mountpoint = path.join(tree.directory, 'mounted-sys');
  const control = path.join(tree.directory, 'blocked');
  fs.mkdirSync(mountpoint);
  const fuse = spawn('/usr/bin/python3', [path.join(__dirname, 'helpers', 'blocking_fuse.py'),
    path.join(tree.directory, 'sys'), mountpoint, control], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  fuse.stderr.on('data', (chunk) => { errors += chunk; });
  t.after(async () => {
    fs.rmSync(control, { force: true });
    spawnSync('fusermount', ['-u', mountpoint]);
    fuse.kill();
    tree.remove();
  });
  const giveUp = Date.now() + 10000;
  while (!fs.existsSync(path.join(mountpoint, 'class'))) {
    assert.ok(Date.now() < giveUp && fuse.exitCode === null, `the FUSE mount did not come up: ${errors}`);
    await sleep(20);
  }
  return {
    env: { RIGWATCH_SYSFS_ROOT: mountpoint, RIGWATCH_PROCFS_ROOT: path.join(tree.directory, 'proc'), RIGWATCH_READ_BUDGET_MS: '100' },
    control,
    source: (file) => path.join(tree.directory, 'sys', file),
    block: () => fs.writeFileSync(control, `${stalled}\n`),
    release: () => fs.rmSync(control, { force: true }),
  };
}

test('a value file that stalls after it answered holds one snapshot for the budget, and nothing else', async (t) => {
  const tree = await mountedTree(t);
  const output = await runInChild(children, 'stallAfterAnswering', {
    args: { control: tree.control, blocked: `${stalled}\n`, changing: tree.source(changing), chip },
    library,
    env: tree.env,
    timeoutMs: 60000,
  });
  assert.equal(output.code, 0, output.stderr);
  const [{ before, ms, last, detailsMs, items, deInitMs }] = output.lines;
  assert.equal(before.in1, 1.008);

  // The snapshots go on without in1 and with in2's new value; every item is
  // in them.
  assert.equal(last[chip].in2, 1.234);
  assert.equal('in1' in last[chip], false);
  assert.ok('cpu' in last && 'coretemp-isa-0000' in last);
  assert.equal(items, 5);
  // Reported for the note; the bound is that they all settled, with the
  // file still blocked.
  t.diagnostic(`status() after the stall: ${ms.map((value) => value.toFixed(1)).join(', ')} ms; `
    + `details() ${detailsMs.toFixed(1)} ms; deInit() ${deInitMs.toFixed(3)} ms`);
});

test('serve\'s scrapes go on succeeding with every other sample while a value file stalls', async (t) => {
  const tree = await mountedTree(t);
  const scrapes = [];
  const served = await withServe([], { env: tree.env }, async ({ port }) => {
    try {
      scrapes.push((await request(port, '/metrics')).body.toString());
      tree.block();
      for (let scrape = 0; scrape < 3; scrape++) scrapes.push((await request(port, '/metrics')).body.toString());
    } finally {
      tree.release();
    }
  });
  const samples = (body) => body.split('\n').filter((line) => line.startsWith('rigwatch_sensor_')).length;
  const [first, ...stalled] = scrapes;
  for (const body of stalled) assert.match(body, /^rigwatch_scrape_success 1$/m);
  // The scrape that met the stall has the readings of the refresh before it;
  // the ones after it all but in1.
  assert.equal(samples(stalled[0]), samples(first));
  const in1 = new RegExp(`^rigwatch_sensor_volts\\{hardware="${chip}",sensor="in1",channel="in1"\\}`, 'm');
  assert.match(first, in1);
  for (const body of stalled.slice(1)) {
    assert.equal(samples(body), samples(first) - 1);
    assert.doesNotMatch(body, in1);
  }
  assert.equal(served.code, 0, served.stderr);
});

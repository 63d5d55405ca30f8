'use strict';
// A sensor file that never answers, as a FIFO nobody writes stands for one:
// status() goes on without it and follows the other files, its value counts
// once it comes and while it is fresh, and neither deInit() nor a new init()
// waits for it. The thread parked on it and the descriptors come back once
// it answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { runInChild, buildDir } = require('./helpers/child');
const { fixtureCopy } = require('./helpers/fixture_copy');

const children = require.resolve('./children/linux-slow-file');
const library = path.join(buildDir, 'Corvane64.dll');

// Linux only, by test/js/platforms.js.
test('a file that never answers holds no status(), no deInit() and no init()', async () => {
  const tree = fixtureCopy('thinkpad-laptop');
  try {
    const coretemp = path.join(tree.directory, 'sys', 'devices', 'platform', 'coretemp.0', 'hwmon', 'hwmon5');
    const stuck = path.join(coretemp, 'temp3_input');
    fs.rmSync(stuck);
    execFileSync('mkfifo', [stuck]);

    const output = await runInChild(children, 'fileThatNeverAnswers', {
      args: { stuck, other: path.join(coretemp, 'temp2_input'), tree: tree.directory },
      library,
      env: { ...tree.env, RIGWATCH_READ_BUDGET_MS: '50' },
    });
    assert.equal(output.code, 0, output.stderr);
    const [blocked, fresh, reinit, released] = output.lines;

    assert.equal('Core 1' in blocked.first, false);
    assert.equal(blocked.first['Core 0'], 52);
    assert.equal(blocked.next['Core 0'], 61);
    assert.equal(blocked.parked, 1);

    assert.equal(fresh.answered['Core 1'], 77);
    assert.equal(fresh.aged['Core 0'], 61);
    // Three periods of the reads apart, one second each, at this pace of
    // refreshes.
    assert.ok(fresh.agedAfterMs >= 1500, `aged out after ${fresh.agedAfterMs} ms`);

    assert.equal(reinit.again['Core 0'], 61);
    assert.equal(reinit.mostParked, 1);
    assert.deepEqual(released, { released: true });
  } finally {
    // A reader the child left parked has gone with it.
    tree.remove();
  }
});

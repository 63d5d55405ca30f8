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

const library = path.join(buildDir, 'Corvane64.dll');

// Linux only, by test/js/platforms.js.
test('a file that never answers holds no status(), no deInit() and no init()', async () => {
  const tree = fixtureCopy('thinkpad-laptop');
  try {
    const coretemp = path.join(tree.directory, 'sys', 'devices', 'platform', 'coretemp.0', 'hwmon', 'hwmon5');
    const stuck = path.join(coretemp, 'temp3_input');
    fs.rmSync(stuck);
    execFileSync('mkfifo', [stuck]);

    const output = await runInChild(
      `const fs = require('node:fs');
       const stuck = ${JSON.stringify(stuck)};
       const other = ${JSON.stringify(path.join(coretemp, 'temp2_input'))};
       const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
       // Threads of this process waiting in a FIFO's open for a writer.
       const parked = () => fs.readdirSync('/proc/self/task').filter((task) => {
         try { return fs.readFileSync('/proc/self/task/' + task + '/wchan', 'utf8') === 'wait_for_partner'; }
         catch { return false; }
       }).length;
       // Descriptors open on the sensor tree.
       const treeDescriptors = () => fs.readdirSync('/proc/self/fd').filter((fd) => {
         try { return fs.readlinkSync('/proc/self/fd/' + fd).startsWith(${JSON.stringify(tree.directory)}); }
         catch { return false; }
       }).length;
       const cores = async () => JSON.parse(await watch.status())['coretemp-isa-0000'];
       async function until(done) {
         const giveUp = Date.now() + 10000;
         for (;;) {
           const value = await done();
           if (value) return value;
           if (Date.now() > giveUp) throw new Error('gave up waiting');
           await sleep(20);
         }
       }
       const watch = new addon.rigwatch();
       (async () => {
         await watch.init(0);
         const first = await cores();
         fs.writeFileSync(other, '61000\\n');
         print({ first, next: await cores(), parked: parked() });

         // A writer comes: the parked read answers, and the refreshes show it.
         fs.writeFileSync(stuck, '77000\\n');
         const answered = await until(async () => { const now = await cores(); return 'Core 1' in now && now; });
         // Its reader reads it again, which blocks again, so the value ages out.
         const since = Date.now();
         const aged = await until(async () => { const now = await cores(); return !('Core 1' in now) && now; });
         print({ answered, aged, agedAfterMs: Date.now() - since });

         watch.deInit();
         await watch.init(0);
         const again = await cores();
         // However often the new set reads, the file holds one thread: the
         // one its read was left to, or a new one if that had just let go.
         let mostParked = 0;
         await until(async () => {
           await cores();
           mostParked = Math.max(mostParked, parked());
           return parked() === 1;
         });
         for (let refresh = 0; refresh < 10; refresh++) {
           await cores();
           mostParked = Math.max(mostParked, parked());
         }
         print({ again, mostParked });
         watch.deInit();
         // Its shutdown runs on a library thread, closing the files as it goes.
         await until(() => treeDescriptors() === 0).catch(() => {
           throw new Error('deInit left files of the tree open');
         });

         fs.writeFileSync(stuck, '1\\n');
         await until(() => parked() === 0 && treeDescriptors() === 0);
         print({ released: true });
       })();`,
      { library, env: { ...tree.env, RIGWATCH_READ_BUDGET_MS: '50' } });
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

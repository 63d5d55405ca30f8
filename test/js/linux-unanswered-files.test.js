'use strict';
// Files besides the values that never answer, as FIFOs nobody writes stand
// for them: a formula's input of a channel the configuration ignores, a
// limit and a label. Each costs the read budget once and is then left out,
// so status(), details(), the command's table, --watch and serve's scrapes
// all answer, and a hundred rounds of init(), status(), details() and
// deInit() leave the threads and descriptors where the first left them.
// A FIFO or a device as the sensors configuration is not read at all.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { root, runInChild, buildDir } = require('./helpers/child');
const { runCommand } = require('./helpers/command');
const { fixtureCopy } = require('./helpers/fixture_copy');
const { withServe, request } = require('./helpers/serve');
const { TmuxTerminal } = require('./helpers/tmux');

const children = require.resolve('./children/linux-unanswered-files');
const library = path.join(buildDir, 'Corvane64.dll');
const chip = 'coretemp-isa-0000';

// Linux only, by test/js/platforms.js.
function treeWithUnansweredFiles(t) {
  const tree = fixtureCopy('thinkpad-laptop');
  t.after(() => tree.remove());
  const coretemp = path.join(tree.directory, 'sys', 'devices', 'platform', 'coretemp.0', 'hwmon', 'hwmon5');
  for (const file of ['temp5_input', 'temp4_label', 'temp2_max']) {
    fs.rmSync(path.join(coretemp, file), { force: true });
    execFileSync('mkfifo', [path.join(coretemp, file)]);
  }
  const config = path.join(tree.directory, 'sensors.conf');
  fs.writeFileSync(config, `chip "coretemp-*"\n  ignore temp5\n  compute temp1 @ + temp5_input - temp5_input, @\n`);
  return { ...tree.env, RIGWATCH_SENSORS_CONFIG: config, RIGWATCH_READ_BUDGET_MS: '50', tree: tree.directory };
}

test('status() and details() answer, and a hundred rounds hold no more threads or descriptors', async (t) => {
  const { tree, ...env } = treeWithUnansweredFiles(t);
  const output = await runInChild(children, 'hundredRounds', { args: { tree, chip }, library, env, timeoutMs: 120000 });
  assert.equal(output.code, 0, output.stderr);
  const [{ readings, sensors, first, last }] = output.lines;

  // temp1 ("Package id 0") has no reading while its formula's input gives
  // none; temp4 ("Core 2") goes by its channel's name; temp5 is ignored.
  assert.deepEqual(Object.keys(readings).sort(), ['Core 0', 'Core 1', 'Package id 0 Crit Alarm', 'temp4']);
  const core0 = sensors.find((sensor) => sensor.key === 'Core 0');
  assert.deepEqual(core0, { key: 'Core 0', limits: {}, unansweredLimits: ['max'] });

  // One thread parked on each FIFO, from the first round to the last. The
  // pools may grow when their idle threads happen to be busy (a shutdown's
  // thread still letting go, a check's reader still giving its place back),
  // but no further than their caps together: the addon's eight lane threads
  // and a shutdown's, sixteen refresh threads and eight readers. A thread
  // held per round would be a hundred.
  const poolCaps = 8 + 1 + 16 + 8;
  assert.equal(first.parked, 3);
  assert.equal(last.parked, 3);
  assert.ok(last.threads <= first.threads + poolCaps, `${last.threads} threads after 100 rounds, ${first.threads} after one`);
});

test('the command\'s table, --watch and serve\'s first scrape answer', async (t) => {
  const { tree, ...env } = treeWithUnansweredFiles(t);

  const table = await runCommand([], { env, timeoutMs: 20000 });
  assert.equal(table.code, 0, table.stderr);
  assert.match(table.stdout, new RegExp(`${chip}[\\s\\S]*temp4`));

  const cwd = fs.mkdtempSync(path.join(tree, 'watch-'));
  const terminal = new TmuxTerminal(
    [process.execPath, path.join(root, 'bin', 'rigwatch.js'), '--watch', '0.2'],
    { width: 160, height: 50, cwd, env },
  );
  t.after(() => terminal.close());
  await terminal.waitFor((screen) => screen.some((line) => line.includes('temp4')), { what: `${chip}'s rows` });

  const served = await withServe([], { env }, async ({ port }) => {
    const scrape = await request(port, '/metrics');
    assert.equal(scrape.status, 200);
    assert.match(scrape.body.toString(), /^rigwatch_scrape_success 1$/m);
    assert.match(scrape.body.toString(), new RegExp(`hardware="${chip}",sensor="temp4"`));
  });
  assert.equal(served.code, 0, served.stderr);
});

// A FIFO nobody writes would hold init() in its open for good, and /dev/null
// would read as an empty configuration: each is named among the problems.
test('a sensors configuration that is a FIFO or a device is refused, and init() answers', async (t) => {
  const tree = fixtureCopy('thinkpad-laptop');
  t.after(() => tree.remove());
  const fifo = path.join(tree.directory, 'sensors.conf');
  execFileSync('mkfifo', [fifo]);
  for (const [config, kind] of [[fifo, 'a FIFO'], ['/dev/null', 'a character device']]) {
    const output = await runInChild(children, 'configurationProblems', {
      library,
      env: { ...tree.env, RIGWATCH_SENSORS_CONFIG: config },
      timeoutMs: 30000,
    });
    assert.equal(output.code, 0, output.stderr);
    assert.deepEqual(output.lines[0], [{ file: config, message: `is ${kind}, not a regular file; it is not read` }]);
  }
});

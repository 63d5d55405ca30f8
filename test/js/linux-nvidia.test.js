'use strict';
// NVIDIA GPUs through NVML, end to end: the addon loads the Linux provider,
// which loads the stand-in NVML the tests build, on the fixture machine of
// test/fixtures/nvidia: a GPU with every reading, one with about half, and
// one whose device sleeps.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runInChild, root, buildDir } = require('./helpers/child');
const { withServe, request } = require('./helpers/serve');
const { nvidiaFixture, standinWithoutInit, nvidiaEnv, standinCalls, copyNvidiaSysfs } = require('./helpers/nvidia_fixture');

const library = path.join(buildDir, 'Corvane64.dll');
const { version } = require(path.join(root, 'package.json'));

const children = require.resolve('./children/linux-nvidia');

const callsTo = (calls, busId) => calls.filter(([bus]) => bus === busId);

test('each NVIDIA GPU is an item of its readings, and the sleeping one gets no call', async () => {
  const { env, control } = nvidiaEnv();
  const output = await runInChild(children, 'snapshotAndDetails', { library, env });
  assert.equal(output.code, 0, output.stderr);
  const [inited, status, details] = output.lines;
  assert.equal(inited, true);
  assert.equal(status, fs.readFileSync(path.join(nvidiaFixture, 'expected-status.json'), 'utf8').trim());
  const expectedDetails = JSON.parse(
    fs.readFileSync(path.join(nvidiaFixture, 'expected-details.json'), 'utf8')
      .replaceAll('{sysfs}', env.RIGWATCH_SYSFS_ROOT)
      .replaceAll('{version}', version));
  assert.deepEqual(JSON.parse(details), expectedDetails);

  const calls = standinCalls(control);
  assert.deepEqual(callsTo(calls, '0000:03:00.0'), [], 'the sleeping GPU was asked nothing');
  assert.deepEqual(callsTo(calls, '0000:04:00.0'), [], "vfio-pci's GPU is none of NVML's");
  // Started once, and shut down by deInit.
  assert.deepEqual(callsTo(calls, '-').map(([, call]) => call), ['nvmlInit_v2', 'nvmlShutdown']);
});

test('NVML is not started while every NVIDIA GPU sleeps', async () => {
  const sysfs = copyNvidiaSysfs();
  for (const gpu of ['0000:01:00.0', '0000:02:00.0']) {
    fs.writeFileSync(path.join(sysfs, 'bus', 'pci', 'devices', gpu, 'power', 'runtime_status'), 'suspended\n');
  }
  const { env, control } = nvidiaEnv({ sysfs });
  const output = await runInChild(children, 'snapshotAndDetails', { library, env });
  assert.equal(output.code, 0, output.stderr);
  const snapshot = JSON.parse(output.lines[1]);
  for (const name of ['nvidia-pci-0100', 'nvidia-pci-0200', 'nvidia-pci-0300']) {
    assert.deepEqual(snapshot[name], { Suspended: 'Yes' }, name);
  }
  assert.deepEqual(standinCalls(control), []);
});

test('NVML is shut down once every GPU it read sleeps, and started again by the first that wakes', async () => {
  const sysfs = copyNvidiaSysfs();
  const { env, control } = nvidiaEnv({ sysfs });
  const output = await runInChild(children, 'sleepAndWake', { library, env });
  assert.equal(output.code, 0, output.stderr);
  const [awake, asleep, logAsleep, woken, logWoken] = output.lines;
  const lifecycle = (text) => text.split('\n').filter((line) => line.startsWith('- ')).map((line) => line.slice(2));
  assert.deepEqual(asleep['nvidia-pci-0100'], { Suspended: 'Yes' });
  assert.deepEqual(asleep['nvidia-pci-0200'], { Suspended: 'Yes' });
  assert.deepEqual(lifecycle(logAsleep), ['nvmlInit_v2', 'nvmlShutdown']);
  assert.deepEqual(lifecycle(logWoken), ['nvmlInit_v2', 'nvmlShutdown', 'nvmlInit_v2']);
  // The woken GPU is asked for a handle of the new start, and reads again.
  assert.equal(logWoken.split('\n').filter((line) => line === '0000:01:00.0 nvmlDeviceGetHandleByPciBusId_v2').length, 2);
  assert.deepEqual(woken['nvidia-pci-0100'], awake['nvidia-pci-0100']);
  assert.deepEqual(woken['nvidia-pci-0200'], { Suspended: 'Yes' });
  assert.deepEqual(lifecycle(fs.readFileSync(path.join(control, 'calls.log'), 'utf8')), ['nvmlInit_v2', 'nvmlShutdown', 'nvmlInit_v2', 'nvmlShutdown']);
});

test('a call that does not return in time holds no caller, and its GPU keeps its last readings', async () => {
  const { env, control } = nvidiaEnv();
  const output = await runInChild(children, 'slowCall', { library, env });
  assert.equal(output.code, 0, output.stderr);
  const [fresh, whileSlow, logAfterSlow, stillSlow, logStillSlow, after, logAfter] = output.lines;
  const lines = (text, busId) => text.split('\n').filter((line) => line.startsWith(busId));

  // The status that met the slow call came back before the call did.
  assert.ok(logAfterSlow.includes('0000:01:00.0 nvmlDeviceGetPowerUsage\n'));
  assert.ok(!logAfterSlow.includes('nvmlDeviceGetPowerUsage returned'));
  assert.deepEqual(whileSlow['nvidia-pci-0100'], fresh['nvidia-pci-0100']);
  // While it has not returned, the GPU is asked nothing more, and reads as
  // before; the other GPU reads on.
  assert.deepEqual(lines(logStillSlow, '0000:01:00.0'), lines(logAfterSlow, '0000:01:00.0'));
  assert.deepEqual(stillSlow['nvidia-pci-0100'], fresh['nvidia-pci-0100']);
  assert.ok(lines(logStillSlow, '0000:02:00.0').length > lines(logAfterSlow, '0000:02:00.0').length);
  // Once it has, the GPU is asked again, and reads as before.
  assert.match(logAfter.split('nvmlDeviceGetPowerUsage returned')[1], /^0000:01:00\.0 nvmlDeviceGetTemperature$/m);
  assert.deepEqual(after['nvidia-pci-0100'], fresh['nvidia-pci-0100']);
  assert.equal(standinCalls(control).filter(([bus]) => bus === '0000:03:00.0').length, 0);
});

test('a GPU lost mid-run is failed in the details and asked nothing more; the rest reads on', async () => {
  const { env, control } = nvidiaEnv();
  const output = await runInChild(children, 'lostGpu', { library, env });
  assert.equal(output.code, 0, output.stderr);
  const [before, lost, logWhenLost, later, details, logLater] = output.lines;
  assert.equal(before['nvidia-pci-0200']['GPU Core'], 48);
  assert.equal(lost['nvidia-pci-0200'], null);
  assert.equal(later['nvidia-pci-0200'], null, 'a lost GPU stays failed until the next init');
  assert.deepEqual(lost['nvidia-pci-0100'], before['nvidia-pci-0100']);
  const gpu = details.hardware.find((item) => item.name === 'nvidia-pci-0200');
  assert.match(gpu.failed, /GPU is lost/);
  assert.equal(details.hardware.find((item) => item.name === 'nvidia-pci-0100').failed, undefined);
  // The first call that said so was the last one it was asked, and the
  // other GPU went on being read.
  const lines = (text, busId) => text.split('\n').filter((line) => line.startsWith(busId));
  assert.deepEqual(lines(logLater, '0000:02:00.0'), lines(logWhenLost, '0000:02:00.0'));
  assert.ok(lines(logLater, '0000:01:00.0').length > lines(logWhenLost, '0000:01:00.0').length);
  assert.equal(callsTo(standinCalls(control), '0000:03:00.0').length, 0);
});

test('without a usable NVML the GPUs are left out, the details say why in one line, and the rest reads', async () => {
  const notElf = path.join(nvidiaEnv().control, 'libnvidia-ml.so.1');
  fs.writeFileSync(notElf, 'not a shared library\n');
  const failingInit = path.join(nvidiaEnv().control, 'scenario.txt');
  fs.writeFileSync(failingInit, `init_fails 9\n${fs.readFileSync(path.join(nvidiaFixture, 'scenario.txt'), 'utf8')}`);
  const cases = [
    { name: 'absent library', options: { library: '/nonexistent/libnvidia-ml.so.1' }, message: /cannot open shared object file.*; the NVIDIA GPUs are not read$/ },
    { name: 'no nvmlInit_v2', options: { library: standinWithoutInit }, message: /has no nvmlInit_v2; the NVIDIA GPUs are not read$/ },
    { name: 'not ELF', options: { library: notElf }, message: /(invalid ELF header|file too short).*; the NVIDIA GPUs are not read$/ },
    { name: 'nvmlInit_v2 fails', options: { scenario: failingInit }, message: /^nvmlInit_v2 gave 9 \(driver not loaded\); the NVIDIA GPUs are not read$/ },
  ];
  for (const { name, options, message } of cases) {
    const { env } = nvidiaEnv(options);
    const output = await runInChild(children, 'snapshotAndDetails', { library, env });
    assert.equal(output.code, 0, `${name}: ${output.stderr}`);
    const [inited, status, details] = output.lines;
    assert.equal(inited, true, name);
    assert.deepEqual(Object.keys(JSON.parse(status)), ['coretemp-isa-0000'], name);
    const { problems } = JSON.parse(details);
    assert.equal(problems.length, 1, name);
    assert.match(problems[0].message, message, name);
    assert.equal(problems[0].file, env.RIGWATCH_NVML_LIBRARY, name);
  }
});

test("the exposition gives the GPUs' readings and limits in the families the hwmon chips use", async () => {
  const { env } = nvidiaEnv();
  let text = null;
  const output = await withServe(['--lib-dir', 'libdir'], { library, env }, async ({ port }) => {
    text = (await request(port, '/metrics')).body.toString();
  });
  assert.equal(output.code, 0, output.stderr);
  const gpuLines = text.split('\n').filter((line) => !line.startsWith('#') && /hardware="nvidia-pci-/.test(line));
  const expected = fs.readFileSync(path.join(nvidiaFixture, 'expected-metrics.txt'), 'utf8').replaceAll('{fixture}', nvidiaFixture);
  assert.equal(`${gpuLines.join('\n')}\n`, expected);
});

'use strict';
// The children of linux-nvidia.test.js. The stand-in NVML writes each call
// it is asked to calls.log in its control folder, and takes files there
// (slow-power, lost-gpu) as orders.
const fs = require('node:fs');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');
const { addon, print } = require('../helpers/in_child');

const control = () => process.env.RIGWATCH_NVML_STANDIN_CONTROL;
const log = () => fs.readFileSync(path.join(control(), 'calls.log'), 'utf8');
const powerState = (gpu, text) =>
  fs.writeFileSync(path.join(process.env.RIGWATCH_SYSFS_ROOT, 'bus/pci/devices', gpu, 'power/runtime_status'), `${text}\n`);

async function snapshotAndDetails() {
  const watch = new addon.rigwatch();
  print(await watch.init(0x80040));
  print(await watch.status());
  print(await watch.details());
  watch.deInit();
}

async function sleepAndWake() {
  const watch = new addon.rigwatch();
  await watch.init(0);
  print(JSON.parse(await watch.status()));
  powerState('0000:01:00.0', 'suspended');
  powerState('0000:02:00.0', 'suspended');
  print(JSON.parse(await watch.status()));
  print(log());
  powerState('0000:01:00.0', 'active');
  print(JSON.parse(await watch.status()));
  print(log());
  watch.deInit();
  // The shutdown runs on a thread of the addon's; an exit right after gives
  // it a grace that a loaded machine can outlast.
  while (log().split('\n').filter((line) => line === '- nvmlShutdown').length < 2) await sleep(20);
}

async function slowCall() {
  const watch = new addon.rigwatch();
  await watch.init(0);
  print(JSON.parse(await watch.status()));
  fs.writeFileSync(path.join(control(), 'slow-power'), '');
  print(JSON.parse(await watch.status()));
  print(log());
  print(JSON.parse(await watch.status()));
  print(log());
  fs.rmSync(path.join(control(), 'slow-power'));
  while (!log().includes('nvmlDeviceGetPowerUsage returned')) await sleep(20);
  // The refresh that was left behind ends a few calls later; the first
  // status() after it asks the GPU again.
  const askedAgain = () => log().split('nvmlDeviceGetPowerUsage returned')[1].includes('0000:01:00.0 nvmlDeviceGetTemperature');
  let after = null;
  for (let tries = 0; tries < 500 && !askedAgain(); tries++) after = JSON.parse(await watch.status());
  print(after);
  print(log());
  watch.deInit();
}

async function lostGpu() {
  const watch = new addon.rigwatch();
  await watch.init(0);
  print(JSON.parse(await watch.status()));
  fs.writeFileSync(path.join(control(), 'lost-gpu'), '');
  print(JSON.parse(await watch.status()));
  print(log());
  fs.rmSync(path.join(control(), 'lost-gpu'));
  print(JSON.parse(await watch.status()));
  print(JSON.parse(await watch.details()));
  print(log());
  watch.deInit();
}

module.exports = { snapshotAndDetails, sleepAndWake, slowCall, lostGpu };

'use strict';
// The children of readiness.test.js.
const fs = require('node:fs');
const crypto = require('node:crypto');
const { Worker } = require('node:worker_threads');
const { addon, addonPath, print } = require('../helpers/in_child');

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const logHas = (text) => fs.readFileSync('calls.log', 'utf8').includes(text);
// The nanoseconds the calling thread has run.
const threadCpu = () => Number(fs.readFileSync('/proc/thread-self/schedstat', 'utf8').split(' ')[0]);

function waitingOperations() {
  const watch = new addon.rigwatch();
  const waiting = [];
  for (let i = 0; i < 8; i++) waiting.push(watch.status(), watch.details());
  setTimeout(() => {
    watch.init(1).then((ready) => Promise.all(waiting).then((texts) => print([ready, new Set(texts).size])));
  }, 20);
}

function waitingStatus() {
  new addon.rigwatch().status().then(print);
}

async function deInitDuringReads() {
  const watch = new addon.rigwatch();
  const other = new addon.rigwatch();
  await watch.init(1);
  const reading = watch.status();
  while (!logHas('"getHardwareCount"')) await settle(1);
  const otherInit = other.init(1);
  print(watch.deInit());
  print([await reading, await otherInit, watch.isInited(), other.isInited()]);
}

function deInitDuringInit() {
  const watch = new addon.rigwatch();
  const pending = watch.init(1);
  setTimeout(() => {
    print(watch.deInit());
    pending.then((ready) => print([ready, watch.isInited()]));
  }, 30);
}

function workerTornDownWhileWaiting() {
  const worker = new Worker(
    // Quoted: the path is a string in the worker's source (Windows paths
    // hold backslashes).
    'const { rigwatch } = require(' + JSON.stringify(addonPath) + ');' +
    'const watch = new rigwatch(); watch.status(); watch.details();' +
    'require("node:worker_threads").parentPort.postMessage("waiting");',
    { eval: true });
  worker.once('message', () => worker.terminate().then(() => print('host alive')));
}

async function workerTornDownWhileReading() {
  const worker = new Worker(
    'const { rigwatch } = require(' + JSON.stringify(addonPath) + ');' +
    'const watch = new rigwatch();' +
    'watch.init(1).then(() => { for (let i = 0; i < 6; i++) watch.status();' +
    ' require("node:worker_threads").parentPort.postMessage("reading"); });',
    { eval: true });
  await new Promise((resolve) => worker.once('message', resolve));
  while (!logHas('"getHardwareCount"')) await settle(1);
  await worker.terminate();
  await settle(400);
  const watch = new addon.rigwatch();
  print([await watch.init(1), await watch.status()]);
}

async function queuedBehindHungCall({ pool, queuedReads }) {
  const hung = new addon.rigwatch();
  const other = new addon.rigwatch();
  print([await hung.init(1), await other.init(1)]);
  hung.status();
  while (!logHas('"getHardwareName"')) await settle(5);
  // The shutdown this owes keeps every new read out.
  hung.deInit();
  for (let i = 0; i < queuedReads; i++) other.status().then(() => print('a queued read settled'));
  // Each waits for the owed shutdown, which waits for the hung call.
  for (let i = 0; i < pool; i++) new addon.rigwatch().init(1).then(() => print('an init settled'));
  await settle(100);
  const work = Array.from({ length: pool }, () => new Promise((resolve, reject) =>
    crypto.pbkdf2('secret', 'salt', 1000, 32, 'sha256', (error) => (error ? reject(error) : resolve()))));
  await Promise.all(work);
  print('pool work done');
  process.exit(0);
}

async function queuedBehindSlowCall({ queuedReads }) {
  const slow = new addon.rigwatch();
  const other = new addon.rigwatch();
  print([await slow.init(1), await other.init(1)]);
  const slowRead = slow.status();
  while (!logHas('"getHardwareCount"')) await settle(5);
  slow.deInit();
  const queued = Array.from({ length: queuedReads }, () => other.status());
  await settle(100);
  const sequence = [await slow.init(2), slow.deInit(), await slow.init(3)];
  print([await slowRead, ...(await Promise.all(queued))]);
  print(sequence);
}

async function workerReadWoken() {
  const worker = new Worker(
    'const { parentPort } = require("node:worker_threads");' +
    'const watch = new (require(' + JSON.stringify(addonPath) + ').rigwatch)();' +
    'parentPort.on("message", () => watch.status().then((text) => parentPort.postMessage(text)));' +
    'watch.init(1).then((ready) => parentPort.postMessage(ready));',
    { eval: true });
  const next = () => new Promise((resolve) => worker.once('message', resolve));
  const watch = new addon.rigwatch();
  print([await next(), await watch.init(1)]);
  const slowRead = watch.status();
  while (!logHas('"getHardwareCount"')) await settle(5);
  // The shutdown this owes keeps the worker's read out until the slow read leaves.
  watch.deInit();
  worker.postMessage('read');
  print([await slowRead, await next()]);
  await worker.terminate();
}

// `reads` reads awaited one after another, then, for `waitMs` if above 0,
// one read left out; the JavaScript thread's CPU time and the wall time
// over them.
async function threadWhileWaiting({ reads, waitMs }) {
  const watch = new addon.rigwatch();
  await watch.init(1);
  const cpuBefore = threadCpu();
  const started = process.hrtime.bigint();
  for (let i = 0; i < reads; i++) await watch.status();
  if (waitMs > 0) { watch.status(); await settle(waitMs); }
  print({ cpuMs: (threadCpu() - cpuBefore) / 1e6, wallMs: Number(process.hrtime.bigint() - started) / 1e6 });
  process.exit(0);
}

// With a details() call hung, the JavaScript thread's CPU time and the wall
// time over the 30 ms gaps after each of 15 quick reads.
async function threadBetweenQuickReads() {
  const watch = new addon.rigwatch();
  await watch.init(1);
  watch.details();
  await settle(20);
  let cpuNs = 0;
  let wallNs = 0n;
  for (let i = 0; i < 15; i++) {
    await watch.status();
    const cpuBefore = threadCpu();
    const started = process.hrtime.bigint();
    await settle(30);
    cpuNs += threadCpu() - cpuBefore;
    wallNs += process.hrtime.bigint() - started;
  }
  print({ cpuMs: cpuNs / 1e6, wallMs: Number(wallNs) / 1e6 });
  process.exit(0);
}

module.exports = {
  waitingOperations,
  waitingStatus,
  deInitDuringReads,
  deInitDuringInit,
  workerTornDownWhileWaiting,
  workerTornDownWhileReading,
  queuedBehindHungCall,
  queuedBehindSlowCall,
  workerReadWoken,
  threadWhileWaiting,
  threadBetweenQuickReads,
};

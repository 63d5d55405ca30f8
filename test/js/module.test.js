'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { runInChild, addonPath } = require('./helpers/child');

const children = require.resolve('./children/module');

const addon = require(addonPath);
const { rigwatch } = addon;

const methods = ['init', 'isInited', 'status', 'spec', 'details', 'deInit', 'setLogHandler'];

test('exports hold the rigwatch class and nothing else', () => {
  assert.deepEqual(Object.getOwnPropertyNames(addon), ['rigwatch']);
  assert.equal(typeof rigwatch, 'function');
  assert.equal(rigwatch.name, 'rigwatch');
});

test('the prototype carries the seven methods, fixed and not enumerable', () => {
  // Node lists "constructor" after the methods for a class defined with its
  // methods in one napi_define_class call.
  assert.deepEqual(Object.getOwnPropertyNames(rigwatch.prototype), [...methods, 'constructor']);
  for (const name of methods) {
    const descriptor = Object.getOwnPropertyDescriptor(rigwatch.prototype, name);
    assert.equal(typeof descriptor.value, 'function', name);
    assert.equal(descriptor.enumerable, false, name);
    assert.equal(descriptor.writable, false, name);
    assert.equal(descriptor.configurable, false, name);
    assert.throws(() => { 'use strict'; rigwatch.prototype[name] = 1; }, TypeError);
    assert.throws(() => { 'use strict'; delete rigwatch.prototype[name]; }, TypeError);
  }
});

test('the constructor needs new and ignores its arguments', () => {
  assert.throws(() => rigwatch(), { name: 'TypeError', message: "Class constructors cannot be invoked without 'new'" });
  for (const args of [[], [1, 2], ['x'], [{ mode: 3 }]]) {
    const watch = new rigwatch(...args);
    assert.equal(watch.isInited(), false);
  }
});

test('synchronous methods answer at once before any init', () => {
  const watch = new rigwatch();
  assert.equal(watch.spec(), true);
  assert.equal(watch.deInit(), true);
  assert.equal(watch.isInited(), false);
  for (const handler of [undefined, 42, () => assert.fail('a log handler is never called')]) {
    assert.equal(handler === undefined ? watch.setLogHandler() : watch.setLogHandler(handler), undefined);
  }
});

test('a method called on a foreign receiver throws the unwrap error', () => {
  assert.throws(() => rigwatch.prototype.isInited.call({}), TypeError);
  assert.throws(() => rigwatch.prototype.spec.call(1), TypeError);
});

test('the addon loads in a worker thread as a second environment', async () => {
  const worker = new Worker(
    `const { parentPort } = require('node:worker_threads');
     const { rigwatch } = require(${JSON.stringify(addonPath)});
     parentPort.postMessage(new rigwatch().spec());`,
    { eval: true });
  const [answer] = await Promise.all([
    new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); }),
    new Promise((resolve) => worker.once('exit', resolve)),
  ]);
  assert.equal(answer, true);
});

test('the addon binds to a host executable of another name', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-host-'));
  // Keeps the executable's extension: Windows starts only an .exe.
  const host = path.join(dir, `embedder-host${path.extname(process.execPath)}`);
  fs.copyFileSync(process.execPath, host);
  fs.chmodSync(host, 0o755);
  try {
    const output = await runInChild(children, 'exportsAndSpec', { executable: host });
    assert.equal(output.code, 0, output.stderr);
    assert.deepEqual(output.lines, [['rigwatch'], true]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

'use strict';
// The children of status.test.js.
const { addon, print } = require('../helpers/in_child');

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function snapshot() {
  const watch = new addon.rigwatch();
  watch.init(1).then(() => watch.status()).then(print);
}

function rejection() {
  const watch = new addon.rigwatch();
  watch.init(1).then(() => watch.status()).then(
    (text) => print({ resolved: text }),
    (error) => print({ isError: error instanceof Error, message: error.message, hasCode: 'code' in error }));
}

function nonUtf8Options() {
  const watch = new addon.rigwatch();
  const settled = (promise) => promise.then((text) => ({ text }), (error) => ({ error: error.message }));
  const thrown = (options) => { try { watch.status(options); } catch (error) { return error.name + ': ' + error.message; } };
  print([null, 1, 'replace', { nonUtf8: 'Replace' }, { nonUtf8: true }].map(thrown));
  watch.init(1).then(async () => {
    print(await settled(watch.status()));
    print(await settled(watch.status({ nonUtf8: 'reject' })));
    print(await settled(watch.status({ nonUtf8: 'replace' })));
  });
}

async function waitsForInit() {
  const watch = new addon.rigwatch();
  let settled = 0;
  const first = watch.status().finally(() => settled++);
  await settle(50);
  print(settled);
  print(await watch.init(1));          // initialize fails
  await settle(50);
  print(settled);
  print(await watch.init(1));          // succeeds
  print(await first);
  watch.deInit();
  const second = watch.status().finally(() => settled++);
  await settle(50);
  print(settled);
  print(await watch.init(1));
  print(await second);
}

module.exports = { snapshot, rejection, nonUtf8Options, waitsForInit };

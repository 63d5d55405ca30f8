'use strict';
// The body of the thread that bcrypt runs on: bcrypt is slow by design, and
// a check made on the JavaScript thread would hold every request behind it.
const { parentPort } = require('node:worker_threads');
const bcrypt = require('bcryptjs');

parentPort.on('message', ({ id, password, hash }) => {
  try {
    parentPort.postMessage({ id, result: bcrypt.compareSync(password, hash) });
  } catch (error) {
    parentPort.postMessage({ id, error: error.message });
  }
});

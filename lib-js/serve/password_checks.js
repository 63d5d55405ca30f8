'use strict';
// bcrypt on a thread of its own, one for the process, started at the first
// check; it keeps the process alive only while a check waits, as any other
// pending work does. Each server hands it one check at a time and keeps
// the rest in its own queue (login_queue.js), where they can still be
// dropped or put in another order.
const path = require('node:path');
const { Worker } = require('node:worker_threads');

let current = null;
let nextId = 0;

function startThread() {
  const worker = new Worker(path.join(__dirname, 'password_check_worker.js'));
  const waiting = new Map();
  const thread = { worker, waiting };
  worker.unref();
  worker.on('message', ({ id, result, error }) => {
    const check = waiting.get(id);
    if (!check) return;
    waiting.delete(id);
    if (waiting.size === 0) worker.unref();
    if (error === undefined) check.resolve(result);
    else check.reject(new Error(error));
  });
  // The checks of a thread that failed fail with it; the next check starts
  // a new one.
  const fail = (error) => {
    if (current === thread) current = null;
    for (const { reject } of waiting.values()) reject(error);
    waiting.clear();
  };
  worker.on('error', fail);
  worker.on('exit', (code) => fail(new Error(`the password check thread exited with code ${code}`)));
  return thread;
}

/** @returns {Promise<boolean>} whether the password is the hash's */
function comparePassword(password, hash) {
  current ??= startThread();
  const { worker, waiting } = current;
  return new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    worker.ref();
    worker.postMessage({ id, password, hash });
  });
}

module.exports = { comparePassword };

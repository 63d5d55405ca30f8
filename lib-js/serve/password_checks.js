'use strict';
// bcrypt on a thread of its own, one for the process, started at the first
// check; it keeps the process alive only while a check waits, as any other
// pending work does. Checks wait their turn in its message queue; the
// server answers one request per connection at a time, so its connection
// limit bounds them.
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

function ask(message) {
  current ??= startThread();
  const { worker, waiting } = current;
  return new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject });
    worker.ref();
    worker.postMessage({ id, ...message });
  });
}

/** @returns {Promise<boolean>} whether the password is the hash's */
const comparePassword = (password, hash) => ask({ password, hash });

/** @returns {Promise<string>} a bcrypt hash of the password at the cost */
const hashPassword = (password, cost) => ask({ password, cost });

module.exports = { comparePassword, hashPassword };

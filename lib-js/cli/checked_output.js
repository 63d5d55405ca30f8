'use strict';
// The command's stdout with the outcome of every write seen. Node reports a
// failed write to stdout only through the write's callback and an 'error'
// event, and the process exits 0 all the same: `rigwatch --json >/dev/full`
// printed nothing and said nothing. Here the first failure ends the command.
const util = require('node:util');
const { CommandError } = require('../open_monitor');

class OutputError extends CommandError {
  /**
   * @param {string} name what the output is, for the message
   * @param {Error & {code?: string, errno?: number}} cause
   */
  constructor(name, cause) {
    super(`cannot write to ${name}: ${systemErrorText(cause)}`);
    this.code = cause.code;
  }

  /**
   * The reader closed its end (`rigwatch --watch --json | head -1`): it has
   * what it wanted, so this is an end, not a fault.
   */
  get readerGone() {
    return this.code === 'EPIPE';
  }
}

// "no space left on device", without the code and syscall Node puts around it.
function systemErrorText(error) {
  const known = Number.isInteger(error.errno) ? util.getSystemErrorMap().get(error.errno) : undefined;
  return known ? known[1] : error.message;
}

class CheckedOutput {
  #stream;
  #name;
  #failed = new AbortController();

  /**
   * @param {import('node:stream').Writable} stream
   * @param {string} name
   */
  constructor(stream, name) {
    this.#stream = stream;
    this.#name = name;
    // Also the failures of writes nobody awaits (the live view's frames).
    stream.on('error', (error) => this.#fail(error));
  }

  /** Aborted, with the OutputError as its reason, once a write has failed. */
  get failed() {
    return this.#failed.signal;
  }

  /**
   * Settles once the text has been handed to the system, so a caller that
   * awaits it also waits for a slow reader.
   * @param {string} text
   * @returns {Promise<void>} rejects with an OutputError
   */
  write(text) {
    return new Promise((resolve, reject) => {
      if (this.failed.aborted) {
        reject(this.failed.reason);
        return;
      }
      this.#stream.write(text, (error) => (error ? reject(this.#fail(error)) : resolve()));
    });
  }

  #fail(error) {
    // Once a write has failed, the stream is destroyed and every later one
    // fails as well: the first failure is the one to tell.
    if (!this.failed.aborted) this.#failed.abort(new OutputError(this.#name, error));
    return this.failed.reason;
  }
}

module.exports = { CheckedOutput, OutputError };

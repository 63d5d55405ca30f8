'use strict';
// The terminal while the live view owns it: the alternate screen with the
// cursor hidden, keys read one by one, frames drawn over the last. Whatever
// ends the view (a quit key, a signal, an error, a crash) leaves the
// terminal as it was found.
const fs = require('node:fs');
const readline = require('node:readline');

const kEnter = '\x1b[?1049h\x1b[?25l';
const kLeave = '\x1b[?25h\x1b[?1049l';

class TerminalScreen {
  #output;
  #input;
  #onKeypress = null;
  #onResize = null;
  #restoreAtExit = () => this.#restore();
  #open = false;

  /**
   * @param {object} [streams]
   * @param {import('node:tty').WriteStream} [streams.output] a TTY
   * @param {import('node:tty').ReadStream} [streams.input] keys are read when it is a TTY
   */
  constructor({ output = process.stdout, input = process.stdin } = {}) {
    this.#output = output;
    this.#input = input;
  }

  /** Whether keys reach the view (stdin is a terminal). */
  get readsKeys() {
    return Boolean(this.#input.isTTY);
  }

  get size() {
    return { width: this.#output.columns || 80, height: this.#output.rows || 24 };
  }

  /**
   * @param {object} handlers
   * @param {(key: {name?: string, ctrl?: boolean, sequence?: string}) => void} handlers.onKey
   * @param {() => void} handlers.onResize
   */
  open({ onKey, onResize }) {
    this.#open = true;
    // A crash prints its stack after the monitor runs, so it lands on the
    // normal screen; 'exit' covers process.exit() from anywhere.
    process.on('exit', this.#restoreAtExit);
    process.on('uncaughtExceptionMonitor', this.#restoreAtExit);
    this.#output.write(kEnter);
    this.#onResize = onResize;
    this.#output.on('resize', onResize);
    if (this.readsKeys) {
      readline.emitKeypressEvents(this.#input);
      this.#input.setRawMode(true);
      this.#onKeypress = (sequence, key) => onKey(key ?? { sequence });
      this.#input.on('keypress', this.#onKeypress);
      this.#input.resume();
    }
  }

  /** Draws the lines from the top, each row cleared first. */
  draw(lines) {
    if (!this.#open) return;
    const { height } = this.size;
    const rows = [];
    for (let row = 0; row < height; row++) rows.push(`\x1b[2K${lines[row] ?? ''}`);
    this.#output.write(`\x1b[H${rows.join('\r\n')}`);
  }

  close() {
    if (!this.#open) return;
    this.#output.off('resize', this.#onResize);
    if (this.#onKeypress) {
      this.#input.off('keypress', this.#onKeypress);
      this.#input.pause();
    }
    this.#restore();
    process.off('exit', this.#restoreAtExit);
    process.off('uncaughtExceptionMonitor', this.#restoreAtExit);
  }

  // Synchronous, for the exit paths where nothing asynchronous runs any more.
  #restore() {
    if (!this.#open) return;
    this.#open = false;
    if (this.#onKeypress) this.#input.setRawMode(false);
    try {
      fs.writeSync(this.#output.fd, kLeave);
    } catch {
      // The terminal is gone; there is nothing left to restore.
    }
  }
}

module.exports = { TerminalScreen };

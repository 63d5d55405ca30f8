'use strict';
// A command on a real pseudo-terminal: a tmux server of its own (its own
// socket in a temporary directory, no user configuration), one window of a
// given size, read back with capture-pane. The command runs under sh, which
// stays after it ends, so the terminal can be looked at afterwards and the
// command's exit status is on screen.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { setTimeout: sleep } = require('node:timers/promises');

const kExitMarker = 'command exited with';

function quote(word) {
  return `'${word.replaceAll("'", "'\\''")}'`;
}

class TmuxTerminal {
  #socket;
  #directory;

  /**
   * @param {string[]} command the program and its arguments
   * @param {{width: number, height: number, cwd: string, env?: Object<string,string>}} options
   */
  constructor(command, { width, height, cwd, env = {} }) {
    this.#directory = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-tmux-'));
    this.#socket = path.join(this.#directory, 'socket');
    const exports = Object.entries({ TERM: 'xterm-256color', ...env }).map(([name, value]) => `${name}=${quote(value)}`);
    const script = `cd ${quote(cwd)} && env ${exports.join(' ')} ${command.map(quote).join(' ')}; ` +
      `echo "${kExitMarker} $?"; sleep 600`;
    this.#tmux(['new-session', '-d', '-s', 'test', '-x', String(width), '-y', String(height), script]);
  }

  #tmux(args) {
    return execFileSync('tmux', ['-S', this.#socket, '-f', '/dev/null', ...args], { encoding: 'utf8' });
  }

  /** The screen as text, one string per row, trailing spaces dropped. */
  capture() {
    return this.#tmux(['capture-pane', '-p', '-t', 'test']).replace(/\n$/, '').split('\n');
  }

  /** A tmux format of the pane, e.g. '#{alternate_on}'. */
  display(format) {
    return this.#tmux(['display-message', '-p', '-t', 'test', format]).trim();
  }

  resize(width, height) {
    this.#tmux(['resize-window', '-t', 'test', '-x', String(width), '-y', String(height)]);
  }

  sendKeys(...keys) {
    this.#tmux(['send-keys', '-t', 'test', ...keys]);
  }

  /** The pid of the command (the child of the pane's shell). */
  commandPid() {
    const shell = this.display('#{pane_pid}');
    const children = fs.readFileSync(`/proc/${shell}/task/${shell}/children`, 'utf8').trim().split(/\s+/);
    return Number(children[0]);
  }

  /**
   * Captures until `accept(lines)` holds.
   * @returns {Promise<string[]>} the screen that was accepted
   */
  async waitFor(accept, { timeoutMs = 10000, what = 'the expected screen' } = {}) {
    const deadline = Date.now() + timeoutMs;
    let lines = [];
    while (Date.now() < deadline) {
      lines = this.capture();
      if (accept(lines)) return lines;
      await sleep(50);
    }
    throw new Error(`no ${what} within ${timeoutMs} ms; the screen was:\n${lines.join('\n')}`);
  }

  /** The exit status once the command has ended, from the shell's line. */
  async exitStatus(options) {
    const lines = await this.waitFor((screen) => screen.some((line) => line.startsWith(kExitMarker)),
      { what: 'end of the command', ...options });
    return Number(lines.find((line) => line.startsWith(kExitMarker)).slice(kExitMarker.length));
  }

  close() {
    try {
      this.#tmux(['kill-server']);
    } catch {
      // Already gone.
    }
    fs.rmSync(this.#directory, { recursive: true, force: true });
  }
}

module.exports = { TmuxTerminal };

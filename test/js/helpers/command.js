'use strict';
// Runs the rigwatch command as a user would: its own process, started in a
// directory of its own that is not the package, with stdout a pipe unless
// the test gives it a file.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root, placeLibrary, spawnChild } = require('./child');

const commandPath = path.join(root, 'bin', 'rigwatch.js');

/**
 * @param {string[]} args
 * @param {object} [options]
 * @param {string|null} [options.library] linked as lib/Corvane64.dll of a
 *   library directory "libdir" inside the working directory; none when null
 * @param {Object<string,string>} [options.files] files to write into the working directory
 * @param {Object<string,string|function(string):string>} [options.env] extra
 *   environment: a text, or a function of the working directory
 * @param {number} [options.stdout] a file descriptor to give the command as
 *   stdout in place of the pipe
 * @param {(child, output) => void} [options.onStdout] called on each chunk of
 *   output; child.stdout.destroy() there closes the reader's end
 * @param {(child, output) => void} [options.onStderr] called on each chunk of error output
 * @param {string[]} [options.read] files of the working directory to return
 * @param {number} [options.timeoutMs]
 */
async function runCommand(args, options = {}) {
  const {
    library = null, files = {}, env = {}, stdout = 'pipe', onStdout = () => {}, onStderr = () => {}, read = [],
    timeoutMs = 30000,
  } = options;
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'rigwatch-command-'));
  try {
    fs.mkdirSync(path.join(cwd, 'libdir', 'lib'), { recursive: true });
    if (library) placeLibrary(library, path.join(cwd, 'libdir', 'lib', 'Corvane64.dll'));
    for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(cwd, name), content);
    const childEnv = { ...process.env };
    delete childEnv.RIGWATCH_LIB_DIR;
    for (const [name, value] of Object.entries(env)) childEnv[name] = typeof value === 'function' ? value(cwd) : value;

    const child = await spawnChild(process.execPath, [commandPath, ...args], {
      cwd, env: childEnv, stdio: ['pipe', stdout, 'pipe'],
    });
    const output = { stdout: '', stderr: '', cwd };
    child.stdout?.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout?.on('data', (chunk) => {
      output.stdout += chunk;
      onStdout(child, output);
    });
    child.stderr.on('data', (chunk) => {
      output.stderr += chunk;
      onStderr(child, output);
    });
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; child.kill('SIGKILL'); }, timeoutMs);
    const [code, signal] = await new Promise((resolve) => child.on('close', (...exit) => resolve(exit)));
    clearTimeout(timer);
    output.files = {};
    for (const name of read) {
      const file = path.join(cwd, name);
      output.files[name] = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
    }
    return { ...output, code, signal, timedOut };
  } finally {
    fs.rmSync(cwd, { recursive: true, force: true });
  }
}

module.exports = { runCommand };

'use strict';
// Writing a file that another program reads at any moment (the node_exporter
// textfile collector, a script): the text goes to a temporary file in the
// same directory, which then takes the target's name in one rename. A reader
// sees the old text or the new, never a part; a write that fails leaves the
// old file as it was.
const crypto = require('node:crypto');
const fs = require('node:fs/promises');
const path = require('node:path');

/**
 * @param {string} file an absolute path
 * @param {string} text
 * @throws {Error} with a message that names the file and what went wrong
 */
async function replaceFile(file, text) {
  // A dot name the textfile collector skips (it reads *.prom only); 'wx'
  // refuses to write through anything already lying at that name.
  const temporary = path.join(path.dirname(file),
    `.${path.basename(file)}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`);
  let handle = null;
  try {
    handle = await fs.open(temporary, 'wx', 0o644);
    await handle.writeFile(text);
    // On disk before the rename, so a crash cannot leave the name on an
    // empty file.
    await handle.sync();
    await handle.close();
    handle = null;
    await fs.rename(temporary, file);
  } catch (error) {
    await handle?.close().catch(() => {});
    await fs.rm(temporary, { force: true }).catch(() => {});
    // "ENOENT: no such file or directory, open '…'": the syscall and the
    // temporary name say nothing to the user.
    throw new Error(`cannot write ${file}: ${error.message.replace(/, \w+ '.*$/s, '')}`);
  }
}

module.exports = { replaceFile };

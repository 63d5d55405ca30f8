'use strict';
// Reading a file named by the operator, which must be a regular file. A
// FIFO with no writer blocks open() for good, and a device may never end
// or do something on open, either of which would hold one of libuv's pool
// threads, and with it the process's exit, which joins them. So the type
// is looked at first, and the open does not wait; the open file's own type
// is looked at again, as the path may have been replaced in between.
const fs = require('node:fs/promises');
const { constants } = require('node:fs');

/** What a path that is not a regular file is, in words. */
function kindOf(stats) {
  if (stats.isDirectory()) return 'a folder';
  if (stats.isFIFO()) return 'a FIFO';
  if (stats.isSocket()) return 'a socket';
  if (stats.isCharacterDevice() || stats.isBlockDevice()) return 'a device';
  return 'of another kind';
}

class NotRegularFileError extends Error {
  constructor(stats) {
    super(`it is ${kindOf(stats)}, not a regular file`);
  }
}

/**
 * @param {string} file
 * @param {BufferEncoding} [encoding] text in that encoding; a Buffer without
 * @returns {Promise<Buffer|string>}
 * @throws {NotRegularFileError} for a folder, FIFO, socket or device; else
 *   what fs throws (with its `code`)
 */
async function readRegularFile(file, encoding) {
  const before = await fs.stat(file);
  if (!before.isFile()) throw new NotRegularFileError(before);
  // O_NONBLOCK is 0 where it does not exist (Windows), where no FIFO has a
  // path of this kind.
  const handle = await fs.open(file, constants.O_RDONLY | (constants.O_NONBLOCK ?? 0));
  try {
    const opened = await handle.stat();
    if (!opened.isFile()) throw new NotRegularFileError(opened);
    return await handle.readFile(encoding === undefined ? {} : { encoding });
  } finally {
    await handle.close();
  }
}

module.exports = { readRegularFile, NotRegularFileError };

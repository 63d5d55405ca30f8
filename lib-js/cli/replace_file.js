'use strict';
// Writing a file that another program reads at any moment (the node_exporter
// textfile collector, a script): the text goes to a temporary file in the
// same directory, which then takes the target's name in one rename. A reader
// sees the old text or the new, never a part; a write that fails leaves the
// old file as it was.
//
// A rename replaces whatever has the name, so only a regular file or a name
// not yet taken is ever replaced: run as root, a rename onto /dev/null would
// replace the system's device node with a file. A symbolic link is followed,
// so that its target is replaced and the link stays a link, as textfile
// collector set-ups with linked files expect.
const fs = require('node:fs/promises');
const path = require('node:path');

class RefusedTarget extends Error {}

const kKinds = [
  ['isDirectory', 'a directory'],
  ['isFIFO', 'a FIFO'],
  ['isSocket', 'a socket'],
  ['isCharacterDevice', 'a character device'],
  ['isBlockDevice', 'a block device'],
  ['isSymbolicLink', 'a symbolic link'],
];

function kindOf(stats) {
  return kKinds.find(([test]) => stats[test]())?.[1] ?? 'not a regular file';
}

// The stats of `file`, or null when nothing has that name.
async function lstatOrNull(file) {
  try {
    return await fs.lstat(file);
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
}

// The file a write to `file` replaces: `file` itself, or where its link
// leads; refused when that is neither a regular file nor a free name.
async function resolveTarget(file) {
  const stats = await lstatOrNull(file);
  if (stats === null || stats.isFile()) return file;
  if (!stats.isSymbolicLink()) throw new RefusedTarget(`it is ${kindOf(stats)}, not a regular file`);
  const link = await fs.readlink(file);
  let target;
  try {
    target = await fs.realpath(file);
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
    // A link to nothing often leads into something that is gone (a disk
    // not mounted): a file made there would be one nobody reads.
    throw new RefusedTarget(`it is a symbolic link to ${link}, which does not exist`);
  }
  const targetStats = await fs.lstat(target);
  if (!targetStats.isFile()) {
    throw new RefusedTarget(`it is a symbolic link to ${link}, ${kindOf(targetStats)}, not a regular file`);
  }
  return target;
}

// A dot name the textfile collector skips (it reads *.prom only), with the
// writer's PID so that one left by a process that was killed can be told.
// node:crypto is loaded here, by the first file written: loading it takes a
// few milliseconds of every start of the command, which mostly writes none.
function temporaryName(target) {
  const { randomBytes } = require('node:crypto');
  return path.join(path.dirname(target),
    `.${path.basename(target)}.${process.pid}.${randomBytes(4).toString('hex')}.tmp`);
}

// The PID of one of our temporary names for `base`, or null.
function writerOf(name, base) {
  const prefix = `.${base}.`;
  if (!name.startsWith(prefix)) return null;
  const match = /^(\d+)\.[0-9a-f]{8}\.tmp$/.exec(name.slice(prefix.length));
  return match ? Number(match[1]) : null;
}

// Anything but "no such process" counts as running: EPERM is one of another
// user, and a number too large for a PID is no name of ours to remove.
function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code !== 'ESRCH';
  }
}

/**
 * Removes the temporary files that writers of `file` which no longer run
 * left beside it or beside its link's target (one killed between its write
 * and its rename). A writer in another PID namespace that shares the
 * directory looks gone too; its rename then fails and it says so.
 * @param {string} file an absolute path
 * @throws {Error} as replaceFile, when `file` is not one to write
 */
async function removeStaleTemporaries(file) {
  const target = await targetOf(file);
  for (const beside of new Set([file, target])) {
    const directory = path.dirname(beside);
    const base = path.basename(beside);
    // A directory that cannot be listed is left to the write to report.
    const names = await fs.readdir(directory).catch(() => []);
    for (const name of names) {
      const pid = writerOf(name, base);
      if (pid === null || pid === process.pid || isRunning(pid)) continue;
      const stale = path.join(directory, name);
      const stats = await lstatOrNull(stale);
      if (stats?.isFile()) await fs.unlink(stale).catch(() => {});
    }
  }
}

/**
 * @param {string} file an absolute path
 * @param {string} text
 * @throws {Error} with a message that names the file and what went wrong;
 *   what was there is left as it was
 */
async function replaceFile(file, text) {
  const target = await targetOf(file);
  const temporary = temporaryName(target);
  let handle = null;
  try {
    // 'wx' refuses to write through anything already lying at that name.
    handle = await fs.open(temporary, 'wx', 0o644);
    await handle.writeFile(text);
    // On disk before the rename, so a crash cannot leave the name on an
    // empty file.
    await handle.sync();
    await handle.close();
    handle = null;
    // The target may have become something else while the text was
    // written. Between this look and the rename there remains a window
    // that only an exchanging rename (renameat2) would close, which Node
    // does not offer.
    const now = await lstatOrNull(target);
    if (now !== null && !now.isFile()) throw new RefusedTarget(`it became ${kindOf(now)} while it was written`);
    await fs.rename(temporary, target);
  } catch (error) {
    await handle?.close().catch(() => {});
    await fs.rm(temporary, { force: true }).catch(() => {});
    throw new Error(`cannot write ${file}: ${describe(error)}`, { cause: error });
  }
}

async function targetOf(file) {
  try {
    return await resolveTarget(file);
  } catch (error) {
    throw new Error(`cannot write ${file}: ${describe(error)}`, { cause: error });
  }
}

// "ENOENT: no such file or directory, open '…'": the syscall and the
// temporary name say nothing to the user.
function describe(error) {
  if (error instanceof RefusedTarget) return error.message;
  return error.message.replace(/, \w+ '.*$/s, '');
}

module.exports = { replaceFile, removeStaleTemporaries };

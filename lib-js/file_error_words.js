'use strict';
// What went wrong with a file, in words, for the messages that name one:
// "no such file" rather than ENOENT. A code not listed keeps its own
// message.
const kWords = {
  ENOENT: 'there is no such file',
  EACCES: 'permission denied',
  EPERM: 'permission denied',
  EISDIR: 'it is a folder',
  ENOTDIR: 'a part of its path is not a folder',
  ELOOP: 'its path has too many symbolic links',
  ENAMETOOLONG: 'its name is too long',
  EMFILE: 'this process has too many files open',
  ENFILE: 'the system has too many files open',
  EIO: 'the device failed to read it',
};

/** @param {Error & {code?: string}} error */
const fileErrorWords = (error) => kWords[error.code] ?? error.message;

module.exports = { fileErrorWords };

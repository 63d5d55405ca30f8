#!/usr/bin/python3
# A read-only passthrough of a folder, mounted with FUSE, whose reads of the
# files named in a control file wait until they are named no more: a sensor
# file that stops answering after it answered, as an I2C chip or an NVMe
# drive does, which a FIFO cannot stand for once it has been read.
#
#   blocking_fuse.py SOURCE MOUNTPOINT CONTROL
#
# CONTROL holds paths relative to SOURCE, one a line. Every read goes to the
# file itself (direct_io), as sysfs makes its text anew on each read. The
# mount stays until fusermount -u, or until this process is killed.
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

# How often a blocked read looks at the control file again.
POLL_SECONDS = 0.02


class BlockingPassthrough(Operations):
    def __init__(self, source, control):
        self.source = source
        self.control = control

    def _path(self, path):
        return os.path.join(self.source, path.lstrip('/'))

    def _blocked(self, path):
        try:
            with open(self.control) as listed:
                return path.lstrip('/') in {line.strip() for line in listed}
        except FileNotFoundError:
            return False

    def getattr(self, path, fh=None):
        try:
            status = os.lstat(self._path(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        return {key: getattr(status, key) for key in (
            'st_mode', 'st_nlink', 'st_size', 'st_uid', 'st_gid', 'st_atime', 'st_mtime', 'st_ctime')}

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        try:
            return os.open(self._path(path), os.O_RDONLY)
        except OSError as error:
            raise FuseOSError(error.errno)

    def read(self, path, size, offset, fh):
        while self._blocked(path):
            time.sleep(POLL_SECONDS)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


if __name__ == '__main__':
    source, mountpoint, control = sys.argv[1:4]
    FUSE(BlockingPassthrough(source, control), mountpoint, foreground=True, nothreads=False,
         ro=True, direct_io=True)

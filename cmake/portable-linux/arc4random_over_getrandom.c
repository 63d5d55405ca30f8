/* libstdc++'s random.o calls arc4random, which glibc has only since 2.36;
 * the portable link redirects that call here (-Wl,--wrap=arc4random), to
 * getrandom (glibc 2.25), so the binaries still load on glibc 2.34. Like
 * glibc's arc4random, it never fails: it falls back to /dev/urandom and
 * aborts when no randomness can be had at all. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

static int read_urandom(void *buffer, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, (char *)buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += (size_t)got;
  }
  close(fd);
  return done == size;
}

__attribute__((visibility("hidden"))) uint32_t __wrap_arc4random(void) {
  uint32_t value;
  for (;;) {
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == (ssize_t)sizeof value) return value;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  if (read_urandom(&value, sizeof value)) return value;
  abort();
}

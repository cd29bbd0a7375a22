// Advisory locks on files that may be replaced or removed under their name.
#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/host_hooks.h"

// The name pointed elsewhere once the lock was taken: the other program
// renamed a new file over it, or removed it, meanwhile.
static bool still_named(int fd, const char *path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

int open_locked(const char *name, int flags, int operation, lock_result_t *result) {
  const std::string path = resolved_file_name(name);
  for (;;) {
    *result = LOCK_UNSUPPORTED;
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    int locked;
    while ((locked = flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      if (errno == EWOULDBLOCK) {
        close(fd);
        *result = LOCK_HELD_ELSEWHERE;
        errno = EWOULDBLOCK;
        return -1;
      }
      *result = LOCK_UNSUPPORTED;
      return fd;
    }
    if (still_named(fd, path.c_str())) {
      *result = LOCK_TAKEN;
      return fd;
    }
    close(fd);
  }
}

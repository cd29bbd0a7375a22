// The lock of a run's checkpoint name. The lock file is removed while the
// lock is still held, and a run that takes the lock checks that the name
// still points to the file it locked: so removing it never lets two runs in.
#include "env/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "base/file_lock.h"
#include "base/host_hooks.h"
#include "base/output.h"
#include "base/settings.h"

static char *lock_file_name = nullptr;
static int lock_fd = -1;

void lock_checkpoint_name() {
  lock_file_name = make_file_name(file_names.checkpoint, "lock", nullptr);
  lock_result_t result;
  int fd = open_locked(lock_file_name, O_RDWR | O_CREAT, LOCK_EX | LOCK_NB, &result);
  if (fd < 0 && result == LOCK_HELD_ELSEWHERE)
    fatal_error("Checkpoint file `%s' is in use by another process.", file_names.checkpoint);
  if (fd < 0 || result == LOCK_UNSUPPORTED) {
    print_warning("Could not lock `%s': another run with checkpoint file `%s' would not be "
                  "noticed.",
                  lock_file_name, file_names.checkpoint);
    if (fd >= 0) {
      unlink(resolved_file_name(lock_file_name).c_str());
      close(fd);
    }
    return;
  }
  lock_fd = fd;
  atexit(release_checkpoint_lock);
}

void release_checkpoint_lock() {
  if (lock_fd < 0) return;
  unlink(resolved_file_name(lock_file_name).c_str());
  close(lock_fd);
  lock_fd = -1;
}

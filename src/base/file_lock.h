// Advisory locks (flock) on files that other programs may replace by
// renaming a new file over their name, or remove: a lock counts only while
// the name still points to the file locked, so the lock is taken again
// until it is held on the file the name points to. Used for the work file,
// which cooperating editors lock too, and for the lock of a run's
// checkpoint name.
#pragma once

enum lock_result_t {
  LOCK_TAKEN,          // the descriptor holds the lock
  LOCK_HELD_ELSEWHERE, // with LOCK_NB: another open file holds it
  LOCK_UNSUPPORTED     // the file system takes no lock: the descriptor holds none
};

// Opens name (after the host's resolution, host_hooks.h) with the open(2)
// flags and takes the flock operation (LOCK_SH or LOCK_EX, with LOCK_NB or
// waiting). Returns the descriptor, or -1 when the file cannot be opened
// (errno tells why; *result is LOCK_UNSUPPORTED) or, with *result
// LOCK_HELD_ELSEWHERE, when another holds the lock.
int open_locked(const char *name, int flags, int operation, lock_result_t *result);

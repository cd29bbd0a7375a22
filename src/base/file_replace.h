// Replacing a file by a new version of it, all or nothing. The new content
// goes to a temporary file in the folder of the file the name finally points
// to (symbolic links followed), which takes the old file's permission bits
// and is renamed over it only once written whole: a stop, a full disk or a
// failure at any point leaves the old file as it was, a link stays a link,
// and a file shared through a link is not forked. Used by every writer that
// rewrites a file the user keeps (the sieve file, the work file, the cache).
#pragma once
#include <cstdio>

struct file_replacement_t {
  FILE *stream;     // the temporary file, open for writing
  char *target;     // the file that is replaced
  char *temporary;  // beside target
  int lock;         // holds an flock on the temporary file until it is renamed or removed
};

// Opens a temporary file for the file name finally points to (after the
// host's resolution, host_hooks.h), with mode
// ("w" or "wb"). Returns the stream, or null when it cannot be created there
// (the folder cannot be written, or the name points to a folder or to
// something other than a regular file); errno then tells why. First removes
// the temporary files of the same target that a killed rewrite left: those
// whose process no longer runs and that no one holds locked.
FILE *replacement_open(file_replacement_t *r, const char *name, const char *mode);

enum replace_result_t {
  REPLACE_DONE,           // the new content is in place of the old file
  REPLACE_WRITE_FAILED,   // a write, the flush to disk or the close failed
  REPLACE_RENAME_FAILED   // written whole, but it could not take the old file's place
};
// Flushes the new content to disk, closes it and renames it over the
// target. Unless REPLACE_DONE, the temporary file is removed and the old
// file is untouched. Releases the record in every case.
replace_result_t replacement_commit(file_replacement_t *r);
// Closes and removes the temporary file, leaving the old file as it was.
void replacement_abandon(file_replacement_t *r);

// A new sieve file (-n): the sequences named on the command line, each with
// every exponent of a range, in the form the reader reads. Called by the run
// flow before any sieve file is read; every name passes the checks the split
// would make, so that the file is one the program can sieve.
#include "sieve_file/new_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_replace.h"
#include "base/output.h"
#include "base/settings.h"
#include "sieve_file/sequences.h"

struct named_sequence_t {
  uint32_t k;
  int32_t c;
};

// Splits names at commas; ends the run on a name that is malformed, that
// the split would refuse, or that is given twice.
static uint32_t parse_names(const char *names, named_sequence_t **table) {
  named_sequence_t *list = nullptr;
  uint32_t count = 0;
  for (const char *name = names;; name++) {
    size_t length = strcspn(name, ",");
    uint64_t k;
    int32_t c;
    if (!parse_sequence_name(name, length, &k, &c))
      fatal_error("Malformed sequence name `%.*s'.", (int)length, name);
    if (k > UINT32_MAX) fatal_error("%.*s: k in k*b^n+c must be below 2^32.", (int)length, name);
    if (k == 0) fatal_error("%.*s: k in k*b^n+c must be positive.", (int)length, name);
    if (k % 2 != 0) fatal_error("%.*s: Every term is divisible by 2.", (int)length, name);
    for (uint32_t i = 0; i < count; i++)
      if (list[i].k == k && list[i].c == c)
        fatal_error("%.*s is named twice.", (int)length, name);
    list = (named_sequence_t *)checked_realloc(list, (count + 1) * sizeof *list);
    list[count++] = {(uint32_t)k, c};
    name += length;
    if (*name == '\0') break;
  }
  *table = list;
  return count;
}

// The stop signals are looked at once per this many terms: often enough to
// stop at once, rarely enough to cost nothing beside the writes.
static const uint32_t STOP_CHECK_TERMS = 65536;

static const char HEADER_FORMAT[] = "ABCD %u*%u^$a%+d [%u]\n";

// Bytes of the file: a header per sequence, then "1\n" per further term.
static uint64_t file_bytes(const named_sequence_t *list, uint32_t count, uint32_t n0,
                           uint32_t n1) {
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < count; i++)
    bytes += (uint64_t)snprintf(nullptr, 0, HEADER_FORMAT, list[i].k, BASE, list[i].c, n0) +
             2 * (uint64_t)(n1 - n0 - 1);
  return bytes;
}

bool create_abcd_file(const char *names, uint32_t n0, uint32_t n1, const char *file_name,
                      bool force, int (*stop_signal)()) {
  named_sequence_t *list;
  uint32_t count = parse_names(names, &list);
  if (n0 >= n1) fatal_error("-n --create needs N0 < N1, not %u and %u.", n0, n1);
  // The reader counts the terms of a file in 32 bits.
  uint64_t terms = (uint64_t)count * (n1 - n0);
  if (terms > UINT32_MAX)
    fatal_error("%" PRIu64 " terms are more than one sieve file can hold.", terms);
  struct stat existing;
  if (!force && lstat(file_name, &existing) == 0)
    fatal_error("`%s' already exists: --force replaces it.", file_name);

  // Renamed into place only when complete, so that a failure or a stop
  // leaves whatever stood under the name (with --force) as it was. The old
  // file's room comes free only then: the new one must fit beside it.
  file_replacement_t replacement;
  FILE *stream = replacement_open(&replacement, file_name, "w");
  if (!stream) fatal_error("Failed to open %sput file `%s'.", "out", file_name);
  const uint64_t bytes = file_bytes(list, count, n0, n1);
  struct statvfs disk;
  // A file system that tells no size (f_blocks 0) is not judged.
  if (fstatvfs(fileno(stream), &disk) == 0 && disk.f_blocks != 0 &&
      (uint64_t)disk.f_bavail * disk.f_frsize < bytes) {
    replacement_abandon(&replacement);
    fatal_error("%" PRIu64 " bytes for `%s' are more than the %" PRIu64 " bytes free on its disk.",
                bytes, file_name, (uint64_t)disk.f_bavail * disk.f_frsize);
  }
  uint32_t since_check = 0;
  for (uint32_t i = 0; i < count; i++) {
    fprintf(stream, HEADER_FORMAT, list[i].k, BASE, list[i].c, n0);
    for (uint32_t n = n0 + 1; n < n1; n++) {
      if (++since_check == STOP_CHECK_TERMS) {
        since_check = 0;
        if (stop_signal() != 0) {
          replacement_abandon(&replacement);
          free(list);
          return false;
        }
      }
      fputs("1\n", stream);
    }
  }
  switch (replacement_commit(&replacement)) {
    case REPLACE_DONE: break;
    case REPLACE_WRITE_FAILED: fatal_error("Failed to write `%s'.", file_name);
    case REPLACE_RENAME_FAILED: fatal_error("Failed to replace `%s'.", file_name);
  }
  free(list);
  console_print(true, "Wrote %" PRIu64 " term%s for %u sequence%s to ABCD format file `%s'.",
                terms, terms == 1 ? "" : "s", count, count == 1 ? "" : "s", file_name);
  return true;
}

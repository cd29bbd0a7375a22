// The factors file of a range read back before it sieves: every
// term that a line of the range names leaves the subsequence bit arrays, as
// if the factor report had just removed it.
#include "commit/found_factors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "base/host_hooks.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/bitmap.h"
#include "sieve_file/factors_file.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

namespace {

// The good lines of the file whose prime lies in p0 ... p1.
struct range_lines_t {
  uint64_t p0, p1;
  factor_line_t *lines;
  size_t count, alloc;
};

void keep_line_in_range(const factor_line_t &line, void *context) {
  range_lines_t *range = (range_lines_t *)context;
  if (line.p < range->p0 || line.p > range->p1) return;
  if (range->count == range->alloc) {
    range->alloc = range->alloc * 2 + 1024;
    range->lines =
        (factor_line_t *)checked_realloc(range->lines, range->alloc * sizeof(factor_line_t));
  }
  range->lines[range->count++] = line;
}

// A sequence by its (k, c), ordered so that those of a line's term are
// found by a binary search.
struct sequence_key_t {
  uint32_t k;
  int32_t c;
  uint32_t s;
  bool operator<(const sequence_key_t &other) const {
    return k != other.k ? k < other.k : c < other.c;
  }
};

// Clears the bit of the exponent n in sequence s; false when it was not set.
bool clear_term(split_t &split, uint32_t s, uint32_t n) {
  const uint32_t mmin = split.mmin;
  uint32_t m = n / split.q, d = n % split.q;
  if (m < mmin || m > split.mmax) return false;
  // A sequence's subsequences were made in increasing order of d.
  const subseq_t *first = split.subseqs + seqs[s].first_subseq;
  const subseq_t *last = split.subseqs + seqs[s].last_subseq + 1;
  const subseq_t *u =
      std::lower_bound(first, last, d, [](const subseq_t &x, uint32_t y) { return x.d < y; });
  if (u == last || u->d != d || !bitmap_test(u->bits, m - mmin)) return false;
  bitmap_clear(u->bits, m - mmin);
  return true;
}

// The primes, in increasing order, of the terms read back and counted
// ahead of the sieve: a checkpoint below one of them has not reached it.
uint64_t *counted_ahead = nullptr;
uint32_t counted_ahead_count = 0;

// Only a regular file holds lines of earlier runs. A folder or a device in
// its place, or a file that cannot be read, is not read back: the range
// runs, and the factor report says what it cannot write.
bool holds_earlier_lines(const char *file_name) {
  struct stat info;
  return file_name != nullptr && stat(resolved_file_name(file_name).c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

}  // namespace

uint32_t found_terms_from(uint64_t p) {
  return (uint32_t)(counted_ahead + counted_ahead_count -
                    std::lower_bound(counted_ahead, counted_ahead + counted_ahead_count, p));
}

uint32_t remove_found_terms(split_t &split, uint64_t p0, uint64_t resume_p, uint64_t p1) {
  range_lines_t range = {p0, p1, nullptr, 0, 0};
  counted_ahead_count = 0;
  if (!holds_earlier_lines(file_names.factors)) return 0;
  mend_factors_file(file_names.factors);
  if (!read_factors_file(file_names.factors, nullptr, keep_line_in_range, &range)) return 0;
  // A term goes with its smallest factor of the range, as in the run that
  // wrote the lines; a later line for it is a duplicate.
  std::stable_sort(range.lines, range.lines + range.count,
                   [](const factor_line_t &a, const factor_line_t &b) { return a.p < b.p; });
  sequence_key_t *keys = (sequence_key_t *)checked_malloc(seq_count * sizeof(sequence_key_t));
  for (uint32_t s = 0; s < seq_count; s++) keys[s] = {seqs[s].k, seqs[s].c, s};
  std::sort(keys, keys + seq_count);

  free(counted_ahead);
  counted_ahead = (uint64_t *)checked_malloc((range.count + 1) * sizeof(uint64_t));
  for (size_t i = 0; i < range.count; i++) {
    const factor_line_t &line = range.lines[i];
    auto match = std::equal_range(keys, keys + seq_count, sequence_key_t{line.k, line.c, 0});
    for (const sequence_key_t *key = match.first; key != match.second; key++)
      if (clear_term(split, key->s, line.n) && line.p >= resume_p)
        counted_ahead[counted_ahead_count++] = line.p;
  }
  free(keys);
  free(range.lines);
  return counted_ahead_count;
}

// The commit of factors: the term leaves the sieve, the factor is confirmed
// and appended to the factors file, printed and counted; or the hit is a
// duplicate. Owns the factor count and the factors file. It raises no
// events: it says what it did, and its caller acts on that.
#pragma once
#include <cstdint>

#include "commit/hits.h"
#include "subseq/subseq.h"

// Terms eliminated in the current range; set to 0 or to a checkpoint's count
// at the start of a range. 64 bits, so that a checkpoint's count and the
// factors found after it never wrap.
extern uint64_t factor_count;

// The split that the reports and the hit buffers serve: set by the sieve
// driver before the first range, before any hit buffer is made.
void set_commit_split(split_t *split);

enum factor_report_t {
  REPORT_NONE,       // nothing for the progress line (a duplicate not shown, a prime term)
  REPORT_FACTOR,     // a term eliminated: written, printed (unless quiet) and counted
  REPORT_DUPLICATE   // a duplicate reported (-D)
};

// i: subsequence index, m: absolute exponent in base 5^Q (n = m*Q + d).
factor_report_t report_factor(uint32_t i, uint32_t m, uint64_t p);
// The hits in the order of their primes, and the hits of one prime by their
// sequence's place in the sieve file, then by n; the array is reordered.
// True when any of them eliminated a term or was reported as a duplicate
// (the progress line is then due soon).
bool commit_hits(hit_t *hits, uint32_t count);
// Appends the line "P | K*5^N+C" to the factors file, which the first line
// of a range opens and keeps open. Ends the run when the file cannot be
// opened or the line not written whole.
void write_factor_line(uint32_t k, int32_t c, uint32_t n, uint64_t p);
// Closes the factors file if it is open: at the end of a range, before a
// checkpoint and on every stop. With to_disk its lines (and those earlier
// runs wrote) reach the disk first; a missing file is then no error. A
// failed close, or a file removed while open, ends the run.
void close_factors_file(bool to_disk);

// Factor reports from the per-prime test: the term leaves the sieve, the
// factor is confirmed with a modular power of its own and appended to the
// factors file at once, so that a run stopped at any moment loses none.
#include "primes/factors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "arith/verify_factor.h"
#include "base/host_hooks.h"
#include "base/output.h"
#include "base/settings.h"
#include "env/events.h"
#include "primes/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

uint32_t factor_count = 0;
bool timing_mode = false;

// A line may fail only when the buffer reaches the file (a full disk shows
// at the flush or the close): every one of these is the failed write, and
// the run ends before the checkpoint can move past the lost factor. A full
// disk may take part of the line: the file is cut back to its whole lines,
// so that the line found again after a restart is not glued to a torn one.
void write_factor_line(uint32_t k, int32_t c, uint32_t n, uint64_t p) {
  begin_critical_section();
  FILE *stream = open_stream(factors_file_name, "a", fatal_error);
  struct stat before;
  bool sized = fstat(fileno(stream), &before) == 0;
  bool written = fprintf(stream, "%" PRIu64 " | %s\n", p, term_name(k, n, c)) >= 0 &&
                 fflush(stream) == 0;
  if (fclose(stream) != 0 || !written) {
    if (sized) (void)truncate(resolved_file_name(factors_file_name).c_str(), before.st_size);
    fatal_error("Could not write to factors file `%s'.", factors_file_name);
  }
  end_critical_section();
}

void sync_factors_file() {
  if (factors_file_name == nullptr) return;
  int fd = open(resolved_file_name(factors_file_name).c_str(), O_RDONLY);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

void report_factor(uint32_t i, uint32_t m, uint64_t p) {
  if (timing_mode) return;
  const subseq_t &subseq = subseqs[i];
  uint32_t k = seqs[subseq.seq].k;
  int32_t c = seqs[subseq.seq].c;
  if (m >= mmin && m <= mmax && bitmap_test(subseq.bits, m - mmin)) {
    uint32_t n = m * subseq_q + subseq.d;
    if (!verify_factor(k, c, n, p))
      fatal_error("%" PRIu64 " DOES NOT DIVIDE %s.", p, term_name(k, n, c));
    // A prime divides itself: a term that is p is prime and stays.
    if (!factor_below_term(p, k, c, n)) {
      print_notice("%s is prime.", term_name(k, n, c));
      return;
    }
    bitmap_clear(subseq.bits, m - mmin);
    factor_count++;
    write_factor_line(k, c, n, p);
    if (!quiet) console_print(true, "%" PRIu64 " | %s", p, term_name(k, n, c));
    notify_event(EVENT_REPORT_SOON);
  } else if (duplicates) {
    // Hits past mmax can lie beyond 2^32: the exponent is kept whole, so
    // that a true hit there is confirmed and dropped, not misread.
    uint64_t n = (uint64_t)m * subseq_q + subseq.d;
    if (!verify_factor(k, c, n, p))
      fatal_error("%" PRIu64 " DOES NOT DIVIDE %s (duplicate).", p, term_name(k, (uint32_t)n, c));
    if (n > nmax || !factor_below_term(p, k, c, n)) return;
    if (!quiet) console_print(true, "%" PRIu64 " | %s (duplicate)", p, term_name(k, (uint32_t)n, c));
    notify_event(EVENT_REPORT_SOON);
  }
}

// The commit of the per-prime test's hits: the term leaves the sieve, the
// factor is confirmed with a modular power of its own and appended to the
// factors file at once, so that a run stopped at any moment loses none. The
// hits come in the order of the primes, from one thread; the lines of one
// prime are written in an order of their own.
#include "commit/commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "arith/verify_factor.h"
#include "base/host_hooks.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/bitmap.h"
#include "sieve_file/factors_file.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

uint64_t factor_count = 0;

// The split whose bit arrays the reports clear.
static split_t *split = nullptr;

void set_commit_split(split_t *target) { split = target; }

// The factors file of the range, open for appending from its first line
// on until the range ends, a checkpoint is written or the run stops; -1
// while it is closed. Each line goes to the kernel in one write at once, so
// that a killed process loses none, and without a system call to open it.
static int factors_fd = -1;

// A full disk may take part of a line: the file is cut back to its whole
// lines, so that the line found again after a restart is not glued to a
// torn one, and the run ends before the checkpoint can move past the lost
// factor.
void write_factor_line(uint32_t k, int32_t c, uint32_t n, uint64_t p) {
  char line[FACTOR_LINE_MAX + 1];
  const int length = snprintf(line, sizeof line, "%" PRIu64 " | %s\n", p, term_name(k, n, c));
  begin_critical_section();
  if (factors_fd < 0) {
    factors_fd = open(resolved_file_name(file_names.factors).c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (factors_fd < 0) fatal_error("Failed to open %sput file `%s'.", "out", file_names.factors);
  }
  const ssize_t written = write(factors_fd, line, (size_t)length);
  if (written != length) {
    struct stat after;
    if (written > 0 && fstat(factors_fd, &after) == 0)
      (void)ftruncate(factors_fd, after.st_size - written);
    fatal_error("Could not write to factors file `%s'.", file_names.factors);
  }
  end_critical_section();
}

// A factors file removed while it was open took the lines written to it
// since it was opened: the run ends before a checkpoint can claim them.
void close_factors_file(bool to_disk) {
  if (factors_fd < 0) {
    if (!to_disk || file_names.factors == nullptr) return;
    int fd = open(resolved_file_name(file_names.factors).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
    return;
  }
  const int fd = factors_fd;
  factors_fd = -1;
  struct stat info;
  const bool removed = fstat(fd, &info) == 0 && info.st_nlink == 0;
  // A device or a pipe in the file's place takes no fsync (EINVAL): its
  // lines are where they go.
  bool failed = to_disk && fsync(fd) != 0 && errno != EINVAL;
  if (close(fd) != 0) failed = true;
  if (removed)
    fatal_error("Factors file `%s' was removed while the range ran: the factors since the last "
                "checkpoint are lost.",
                file_names.factors);
  if (failed) fatal_error("Could not write to factors file `%s'.", file_names.factors);
}

factor_report_t report_factor(uint32_t i, uint32_t m, uint64_t p) {
  const subseq_t &subseq = split->subseqs[i];
  const uint32_t mmin = split->mmin;
  uint32_t k = seqs[subseq.seq].k;
  int32_t c = seqs[subseq.seq].c;
  if (m >= mmin && m <= split->mmax && bitmap_test(subseq.bits, m - mmin)) {
    uint32_t n = m * split->q + subseq.d;
    if (!verify_factor(k, c, n, p))
      fatal_error("%" PRIu64 " DOES NOT DIVIDE %s.", p, term_name(k, n, c));
    // A prime divides itself: a term that is p is prime and stays.
    if (!factor_below_term(p, k, c, n)) {
      print_notice("%s is prime.", term_name(k, n, c));
      return REPORT_NONE;
    }
    bitmap_clear(subseq.bits, m - mmin);
    factor_count++;
    write_factor_line(k, c, n, p);
    if (!report_settings.quiet) console_print(true, "%" PRIu64 " | %s", p, term_name(k, n, c));
    return REPORT_FACTOR;
  }
  if (!report_settings.duplicates) return REPORT_NONE;
  // Hits past mmax can lie beyond 2^32: the exponent is kept whole, so
  // that a true hit there is confirmed and dropped, not misread.
  uint64_t n = (uint64_t)m * split->q + subseq.d;
  if (!verify_factor(k, c, n, p))
    fatal_error("%" PRIu64 " DOES NOT DIVIDE %s (duplicate).", p, term_name(k, (uint32_t)n, c));
  if (n > split->nmax || !factor_below_term(p, k, c, n)) return REPORT_NONE;
  if (!report_settings.quiet)
    console_print(true, "%" PRIu64 " | %s (duplicate)", p, term_name(k, (uint32_t)n, c));
  return REPORT_DUPLICATE;
}

// The lines of one prime come in one order whatever found them (the code
// path, the methods timing chose, the thread count): sequences in sieve-file
// order, then n increasing, so that two machines write the same bytes. A
// prime's hits are ordered in place as a heap on their next exponent; a
// periodic hit goes back into the heap with its next exponent until its last.
static uint64_t hit_n(const hit_t &hit) {
  return (uint64_t)hit.m * split->q + split->subseqs[hit.subseq].d;
}

// Greater-than for a min-heap: the top is the hit whose line comes first.
static bool hit_after(const hit_t &a, const hit_t &b) {
  uint32_t sa = split->subseqs[a.subseq].seq, sb = split->subseqs[b.subseq].seq;
  return sa != sb ? sa > sb : hit_n(a) > hit_n(b);
}

static bool commit_prime(hit_t *first, hit_t *last) {
  bool printed = false;
  std::make_heap(first, last, hit_after);
  while (first != last) {
    std::pop_heap(first, last, hit_after);
    hit_t &hit = last[-1];
    if (report_factor(hit.subseq, hit.m, hit.p) != REPORT_NONE) printed = true;
    if (hit.step == 0 || hit.last - hit.m < hit.step) {
      last--;
    } else {
      hit.m += hit.step;
      std::push_heap(first, last, hit_after);
    }
  }
  return printed;
}

bool commit_hits(hit_t *hits, uint32_t count) {
  bool printed = false;
  for (uint32_t h = 0, end; h < count; h = end) {
    for (end = h + 1; end < count && hits[end].p == hits[h].p;) end++;
    if (commit_prime(hits + h, hits + end)) printed = true;
  }
  return printed;
}

void hit_buffer_init(hit_buffer_t *buffer, uint32_t capacity) {
  buffer->hits = (hit_t *)checked_malloc((size_t)capacity * sizeof(hit_t));
  buffer->count = 0;
  buffer->capacity = capacity;
  buffer->m_limit = report_settings.duplicates ? UINT32_MAX : split->mmax;
  buffer->full = false;
}

void hit_buffer_free(hit_buffer_t *buffer) {
  free(buffer->hits);
  buffer->hits = nullptr;
  buffer->capacity = 0;
}

void hit_buffer_grow(hit_buffer_t *buffer) {
  if (buffer->capacity > UINT32_MAX / 2) fatal_error("realloc failed.");
  buffer->capacity *= 2;
  buffer->hits = (hit_t *)checked_realloc(buffer->hits, (size_t)buffer->capacity * sizeof(hit_t));
  buffer->count = 0;
  buffer->full = false;
}

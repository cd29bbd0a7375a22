// The summary of the sieve file just read, for a user deciding how far and
// on how many machines to sieve it: the sequences, the depth, the memory and
// the start report's estimate of the terms a range would remove.
#include "cli/summary.h"

#include <cinttypes>

#include "base/output.h"
#include "base/settings.h"
#include "env/report.h"
#include "primes/prime_sieve.h"
#include "sieve_file/abcd_file.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

static const uint64_t KB = 1024, MB = 1024 * 1024;

// Kb below a megabyte, else Mb with one decimal; rounded up, so that a
// figure never looks smaller than the need.
static const char *size_text(char *text, size_t size, uint64_t bytes) {
  if (bytes < MB)
    snprintf(text, size, "%" PRIu64 " Kb", bytes / KB + (bytes % KB != 0));
  else
    snprintf(text, size, "%.1f Mb", (double)(bytes + MB / 20 - 1) / (double)MB);
  return text;
}

struct term_span_t {
  uint32_t terms, smallest, largest, gap;
};

// The reader keeps each sequence's exponents in ascending order.
static term_span_t sequence_span(const seq_t &seq) {
  term_span_t span = {seq.term_count, seq.terms[0], seq.terms[0], 0};
  for (uint32_t i = 1; i < seq.term_count; i++) {
    uint32_t gap = seq.terms[i] - seq.terms[i - 1];
    if (gap > span.gap) span.gap = gap;
    if (seq.terms[i] < span.smallest) span.smallest = seq.terms[i];
    if (seq.terms[i] > span.largest) span.largest = seq.terms[i];
  }
  return span;
}

static void print_span(const char *name, const term_span_t &span) {
  console_print(true, "%-20s %10u %12u %12u %12u", name, span.terms, span.smallest,
                span.largest, span.gap);
}

void print_summary() {
  console_print(true, "%-20s %10s %12s %12s %12s", "Sequence", "Terms", "Smallest n",
                "Largest n", "Largest gap");
  term_span_t total = {0, UINT32_MAX, 0, 0};
  for (uint32_t s = 0; s < seq_count; s++) {
    const term_span_t span = sequence_span(seqs[s]);
    print_span(sequence_name(s), span);
    total.terms += span.terms;
    if (span.smallest < total.smallest) total.smallest = span.smallest;
    if (span.largest > total.largest) total.largest = span.largest;
    if (span.gap > total.gap) total.gap = span.gap;
  }
  char sequences[32];
  snprintf(sequences, sizeof sequences, "%u sequence%s", seq_count, seq_count == 1 ? "" : "s");
  print_span(sequences, total);

  if (file_sieved_to != 0)
    console_print(true, "Sieved to %" PRIu64 ".", file_sieved_to);
  else
    console_print(true, "Sieved to: no depth recorded.");

  // A range without -p, -s or a depth starts above the largest k.
  uint32_t kmax;
  const uint64_t sieve_bytes = sieve_memory_bytes(engine_tuning.subseq_q_option, &kmax);
  const uint64_t first = prime_range.pmin != 0      ? prime_range.pmin
                         : prime_range.small_primes ? FIRST_SIEVE_PRIME
                                                    : (uint64_t)kmax + 1;
  char size[2][32];
  if (prime_range.pmax == 0) {
    console_print(true, "Sieving needs %s of memory, and more for the primes up to the square "
                  "root of P1.", size_text(size[0], sizeof size[0], sieve_bytes));
    console_print(true, "Give -P P1 for the terms that sieving to P1 would remove.");
    return;
  }
  const uint64_t prime_bytes = prime_sieve_bytes(prime_range.pmax);
  console_print(true, "Sieving to %" PRIu64 " needs %s of memory (%s of it for the primes up to "
                "its square root).", prime_range.pmax,
                size_text(size[0], sizeof size[0], sieve_bytes + prime_bytes),
                size_text(size[1], sizeof size[1], prime_bytes));
  if (prime_range.pmax > first)
    console_print(true, "Sieving %" PRIu64 " <= p <= %" PRIu64 " would remove about %.2f terms.",
                  first, prime_range.pmax,
                  expected_factors(prime_range.terms_read, first, prime_range.pmax));
  else
    console_print(true,
                  "Sieving to %" PRIu64 " would remove no term: the sieve starts at %" PRIu64 ".",
                  prime_range.pmax, first);
}

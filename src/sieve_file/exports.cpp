// NewPGen and ABC files: the remaining terms N0 <= n < N1 of one sequence,
// for primality-testing programs. Called by the run flow after the sieve
// file is read, before the split takes the exponent arrays over.
#include "sieve_file/exports.h"

#include <cinttypes>
#include <cstdio>

#include "base/output.h"
#include "base/settings.h"
#include "sieve_file/sequences.h"

// Writes one line per selected term; returns how many.
static int write_terms(FILE *stream, const seq_t &seq, uint32_t n0, uint32_t n1,
                       bool with_k) {
  int count = 0;
  for (uint32_t t = 0; t < seq.term_count; t++) {
    uint32_t n = seq.terms[t];
    if (n >= n1) break;
    if (n < n0) continue;
    if (with_k)
      fprintf(stream, "%u %u\n", seq.k, n);
    else
      fprintf(stream, "%u\n", n);
    count++;
  }
  return count;
}

static void write_export(uint32_t index, uint32_t n0, uint32_t n1, bool newpgen,
                         bool signed_name) {
  const seq_t &seq = seqs[index];
  char file_name[260];
  if (signed_name)
    snprintf(file_name, sizeof file_name, "%u%+d.txt", seq.k, seq.c);
  else
    snprintf(file_name, sizeof file_name, "%u.txt", seq.k);
  FILE *stream = open_stream(file_name, "w", fatal_error);
  if (newpgen) {
    if (seq.c == 1)
      fprintf(stream, "%" PRIu64 ":P:1:%u:257\n", prime_range.pmin, BASE);
    else
      fprintf(stream, "%" PRIu64 ":M:1:%u:258\n", prime_range.pmin, BASE);
  } else {
    fprintf(stream, "ABC %u*%u^$a%+d\n", seq.k, BASE, seq.c);
  }
  int count = write_terms(stream, seq, n0, n1, newpgen);
  console_print(true, "Wrote %d term%s for sequence %s to %s format file `%s'.", count,
                count == 1 ? "" : "s", sequence_name(index), newpgen ? "NewPGen" : "ABC",
                file_name);
  close_stream(stream, file_name);
}

void write_newpgen_file(uint32_t seq, uint32_t n0, uint32_t n1, bool signed_name) {
  write_export(seq, n0, n1, true, signed_name);
}

void write_abc_file(uint32_t seq, uint32_t n0, uint32_t n1, bool signed_name) {
  write_export(seq, n0, n1, false, signed_name);
}

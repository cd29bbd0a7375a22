// The plain Legendre filter kernel (legendre_filter.h), by the tables:
// without a branch on the outcome, so that the scattered tables are read
// side by side; every sequence is written, and only one that passes is
// kept.
#include "subseq/legendre_filter.h"

uint32_t legendre_filter_plain(const uint32_t *residues, uint32_t, uint32_t *passed, uint64_t *ks) {
  const legendre_lanes_t &l = legendre_lanes;
  uint32_t n = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    passed[n] = i;
    ks[n] = l.k[i];
    n += passes_table(l, i, residues);
  }
  return n;
}

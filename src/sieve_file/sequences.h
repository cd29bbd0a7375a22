// The table of sequences k*5^n+c in sieve-file order, and the names by which
// sequences and terms are printed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "arith/divisors_720.h"
#include "base/settings.h"

// A sequence in its two phases. Until the split its remaining exponents are
// its terms; the split (subseq) moves them into its subsequences' bit
// arrays, frees the list and stores the parity class, and the Legendre pass
// adds its table. The fields the per-prime test reads come first.
struct seq_t {
  uint32_t k;
  int32_t c;
  uint32_t *legendre_bits;  // the Legendre table, or null
  uint32_t legendre_group;
  uint32_t legendre_len;    // its bits, 0 = no table
  uint32_t first_subseq;    // its subsequences, first ... last
  uint32_t last_subseq;
  // Per divisor D of 720 (at DIVISOR_INDEX[D]): D lists, one per residue
  // r mod D, each null or subsequence indices ending in RESIDUE_LIST_END.
  uint16_t **residue_lists[DIVISOR_COUNT];
  uint32_t parity;          // 0: every remaining n even, 1: every one odd, 2: both
  uint32_t *terms;          // exponents while the sieve file is read, then null
  uint32_t term_count;
  uint32_t term_alloc;
};

extern seq_t *seqs;
extern uint32_t seq_count, seq_alloc;

uint32_t add_sequence(uint32_t k, int32_t c);
void add_term(uint32_t index, uint32_t n);
// Both names share one buffer, overwritten by the next call.
const char *sequence_name(uint32_t index);
const char *term_name(uint32_t k, uint32_t n, int32_t c);
// Index of the first sequence with this k, or seq_count.
uint32_t find_sequence(uint32_t k);
// Index of the first sequence with this k and c, or seq_count.
uint32_t find_signed_sequence(uint32_t k, int32_t c);
// Reads text[0 .. length) as a sequence name in the form sequence_name
// prints ("1382*5^n-1": K in decimal without a sign, then c = +1 or -1).
// False for any other text; K may exceed 32 bits (at most 19 digits), so
// that the caller can say why it is refused.
bool parse_sequence_name(const char *text, size_t length, uint64_t *k, int32_t *c);
// A 64-bit FNV-1a hash of the sorted list of the sequences' (k, c): the
// same for the same set of sequences in any file order, whatever their
// terms. A checkpoint records it, so that it resumes only the sequences it
// was written for.
uint64_t sequence_set_hash();

// The sequence checks, the exponent bounds, the choice of the subsequence
// base exponent Q by a cost estimate, and the split of every sequence into
// subsequences with one bit array each. Called once by the run flow.
#include "subseq/subseq.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "arith/small_mod.h"
#include "base/memory_limit.h"
#include "base/output.h"
#include "base/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"

static const uint32_t Q_CANDIDATES[6] = {60, 120, 180, 240, 360, 720};
static const uint64_t COST_NEVER = UINT64_MAX;

static void check_sequences() {
  for (uint32_t s = 0; s < seq_count; s++) {
    const seq_t &q = seqs[s];
    if (q.term_count == 0)
      fatal_error("%s: Empty sequence.", sequence_name(s));
    if (q.k == 0)
      fatal_error("%s: k in k*b^n+c must be positive.", sequence_name(s));
    if (q.c != 1 && q.c != -1)
      fatal_error("%s: |c| in k*b^n+c must be 1.", sequence_name(s));
    if (q.k % 2 != 0)
      fatal_error("%s: Every term is divisible by 2.", sequence_name(s));
  }
}

// The bounds are taken over every term, not just the first and last: only
// the sieve file reader keeps a sequence's terms in order, and a term outside
// [nmin, nmax] would land outside its bit array.
static void find_bounds(split_t &split) {
  split.kmax = 0;
  split.nmin = UINT32_MAX;
  split.nmax = 0;
  for (uint32_t s = 0; s < seq_count; s++) {
    const seq_t &q = seqs[s];
    if (q.k > split.kmax)
      split.kmax = q.k;
    for (uint32_t i = 0; i < q.term_count; i++) {
      if (q.terms[i] < split.nmin)
        split.nmin = q.terms[i];
      if (q.terms[i] > split.nmax)
        split.nmax = q.terms[i];
    }
  }
}

// Nearest integer, ties to even, whatever the rounding mode in force.
static long double round_half_even(long double x) {
  long double f = floorl(x);
  long double rest = x - f;
  if (rest > 0.5L || (rest == 0.5L && fmodl(f, 2.0L) != 0))
    return f + 1;
  return f;
}

// Estimated per-prime cost c(e) for the primes with gcd(p-1, 720) = e when
// the sequences make count subsequences of base exponent q.
static uint32_t class_cost(const split_t &split, uint32_t e, uint32_t count, uint32_t q) {
  uint32_t w = count / e + (count % e != 0);
  uint32_t span = split.nmax / q - split.nmin / q + 1;
  uint32_t s = (uint32_t)round_half_even(sqrtl((long double)span / w));
  if (s < 1)
    s = 1;
  long double t = ceill((long double)span / s);
  if (t > span)
    t = span;
  uint32_t product = (s - 1) * w;
  return (uint32_t)(t + (long double)product + q / 2 + 1.6L * w);
}

uint32_t choose_subseq_q(const split_t &split, uint32_t q_option, uint32_t *count) {
  uint64_t counts[6] = {0};
  uint32_t residues[720 / 32 + 1];
  bool folded[720];
  for (uint32_t s = 0; s < seq_count; s++) {
    memset(residues, 0, sizeof residues);
    for (uint32_t i = 0; i < seqs[s].term_count; i++)
      bitmap_set(residues, seqs[s].terms[i] % 720);
    for (int j = 0; j < 6; j++) {
      uint32_t q = Q_CANDIDATES[j];
      memset(folded, 0, q);
      for (uint32_t r = 0; r < 720; r++)
        if (bitmap_test(residues, r) && !folded[r % q]) {
          folded[r % q] = true;
          counts[j]++;
        }
    }
  }

  // Summed in 64 bits: 192 classes of up to about 10^8 each overflow 32 bits.
  uint64_t costs[6];
  for (int j = 0; j < 6; j++) {
    uint32_t q = Q_CANDIDATES[j];
    if (counts[j] > MAX_SUBSEQ_COUNT) {
      costs[j] = COST_NEVER;
    } else if (q == q_option) {
      costs[j] = 1;
    } else {
      costs[j] = 0;
      for (uint32_t r = 2; r <= 720; r += 2)
        if (gcd32(r + 1, 720) == 1)
          costs[j] += class_cost(split, gcd32(r, 720), (uint32_t)counts[j], q);
    }
  }

  int best = 0;
  for (int j = 1; j < 6; j++)
    if (costs[j] < costs[best])
      best = j;
  *count = counts[best] > UINT32_MAX ? UINT32_MAX : (uint32_t)counts[best];
  return Q_CANDIDATES[best];
}

// Creates the subsequences of sequence s, moves its terms into their bit
// arrays and frees its term list. slot has room for Q entries.
static void split_sequence(split_t &split, uint32_t s, uint32_t *slot) {
  seq_t &q = seqs[s];
  const uint32_t Q = split.q;
  uint32_t bit_count = split.mmax - split.mmin + 1;
  for (uint32_t d = 0; d < Q; d++)
    slot[d] = UINT32_MAX;
  for (uint32_t i = 0; i < q.term_count; i++)
    slot[q.terms[i] % Q] = 0;

  q.first_subseq = split.subseq_count;
  for (uint32_t d = 0; d < Q; d++)
    if (slot[d] != UINT32_MAX) {
      slot[d] = split.subseq_count;
      split.subseqs[split.subseq_count++] = {s, d, bitmap_new(bit_count)};
    }
  q.last_subseq = split.subseq_count - 1;

  for (uint32_t i = 0; i < q.term_count; i++) {
    uint32_t n = q.terms[i];
    bitmap_set(split.subseqs[slot[n % Q]].bits, n / Q - split.mmin);
  }
  free(q.terms);
  q.terms = nullptr;
  q.term_count = 0;
}

// 1 when every term of sequence s is odd, 0 when every one is even, 2 for
// both. Q is even, so it is also the parity of the subsequences' d.
static uint32_t term_parity(uint32_t s) {
  uint32_t odd = 0, even = 0;
  for (uint32_t i = 0; i < seqs[s].term_count; i++) {
    odd |= seqs[s].terms[i] & 1;
    even |= ~seqs[s].terms[i] & 1;
  }
  return odd && even ? 2 : odd;
}

// Bytes of the bit arrays of count subsequences of base exponent q, and of
// the Legendre tables that follow them: the memory the sieve keeps for the
// whole run.
static uint64_t sieve_bytes(const split_t &split, uint32_t count, uint32_t q) {
  uint64_t bytes =
      (uint64_t)count * bitmap_words(split.nmax / q - split.nmin / q + 1) * sizeof(uint32_t);
  uint32_t *lengths = (uint32_t *)checked_malloc((seq_count + 1) * sizeof(uint32_t));
  bytes += plan_legendre_tables(lengths, nullptr);
  free(lengths);
  return bytes;
}

uint64_t sieve_memory_bytes(uint32_t q_option, uint32_t *kmax) {
  check_sequences();
  split_t split;
  find_bounds(split);
  *kmax = split.kmax;
  uint32_t count;
  uint32_t q = choose_subseq_q(split, q_option, &count);
  return sieve_bytes(split, count, q);
}

split_t split_sequences(uint32_t q_option) {
  check_sequences();
  split_t split;
  find_bounds(split);
  for (uint32_t s = 0; s < seq_count; s++)
    seqs[s].parity = term_parity(s);

  uint32_t count;
  uint32_t q = choose_subseq_q(split, q_option, &count);
  if (count > MAX_SUBSEQ_COUNT)
    fatal_error("%u sequences need %u base %u^%u subsequences, more than the %u possible: "
                "sieve them in smaller groups.",
                seq_count, count, BASE, q, MAX_SUBSEQ_COUNT);

  // Allocation succeeds far beyond the memory there is: without this check
  // such a sieve would be killed by the kernel with no word on the console.
  check_memory_need(sieve_bytes(split, count, q));

  split.q = q;
  split.subseqs = (subseq_t *)checked_malloc(count * sizeof(subseq_t));
  split.mmin = split.nmin / q;
  split.mmax = split.nmax / q;
  uint32_t slot[MAX_SUBSEQ_Q];
  for (uint32_t s = 0; s < seq_count; s++)
    split_sequence(split, s, slot);

  console_print(true, "Split %u base %u sequence%s into %u base %u^%u subsequence%s.", seq_count,
                BASE, seq_count == 1 ? "" : "s", split.subseq_count, BASE, q,
                split.subseq_count == 1 ? "" : "s");

  for (uint32_t s = 0; s < seq_count; s++)
    build_residue_lists(split, s);
  return split;
}

// The primes 3 and 5, which the BSGS test cannot take: they are handed
// over at most once per run, so each remaining term is simply reduced
// modulo p. Modulo 5 a term k*5^n+c is k+c for n = 0 and c otherwise, so
// with k below 5 only 4*5^0+1 can be hit.
#include "bsgs/engine/tiny_primes.h"

#include "base/bitmap.h"
#include "sieve_file/sequences.h"

// 5^n mod p for p = 3 (where 5 = -1) or p = 5, without a division.
static uint32_t pow5_tiny(uint32_t n, uint64_t p) {
  if (p == 3) return n & 1 ? 2 : 1;
  return n == 0 ? 1 : 0;
}

void check_tiny_prime(worker_t &w, uint64_t p) {
  const split_t &split = w.split;
  const uint32_t mmin = split.mmin, last = split.mmax - mmin;
  for (uint32_t i = 0; i < seq_count; i++) {
    const seq_t &q = seqs[i];
    const uint64_t k = q.k % p, c = q.c < 0 ? p - 1 : 1;
    // Whether p divides k*x+c, for each value x of 5^n mod p: a raw list
    // holds millions of terms, each tested here.
    bool divides[5];
    for (uint64_t x = 0; x < p; x++) divides[x] = (k * x + c) % p == 0;
    for (uint32_t u = q.first_subseq; u <= q.last_subseq; u++) {
      const subseq_t &sub = split.subseqs[u];
      for (uint32_t t = bitmap_first(sub.bits); t <= last; t = bitmap_next(sub.bits, t + 1)) {
        const uint32_t n = (mmin + t) * split.q + sub.d;
        if (divides[pow5_tiny(n, p)]) report_hit(w, u, mmin + t, p);
      }
    }
  }
}

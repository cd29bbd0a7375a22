// The primes 3 and 5, which the BSGS test cannot take: they are handed
// over at most once per run, so each remaining term is simply reduced
// modulo p. Modulo 5 a term k*5^n+c is k+c for n = 0 and c otherwise, so
// with k below 5 only 4*5^0+1 can be hit.
#include "bsgs/tiny_primes.h"

#include "primes/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

// 5^n mod p for a small p.
static uint64_t pow5_mod(uint32_t n, uint64_t p) {
  uint64_t result = 1, x = 5 % p;
  for (; n != 0; n >>= 1) {
    if (n & 1) result = result * x % p;
    x = x * x % p;
  }
  return result;
}

void check_tiny_prime(worker_t &w, uint64_t p) {
  const uint32_t last = mmax - mmin;
  for (uint32_t i = 0; i < seq_count; i++) {
    const seq_t &q = seqs[i];
    const uint64_t k = q.k % p, c = q.c < 0 ? p - 1 : 1;
    for (uint32_t u = q.first_subseq; u <= q.last_subseq; u++) {
      const subseq_t &sub = subseqs[u];
      for (uint32_t t = bitmap_first(sub.bits); t <= last; t = bitmap_next(sub.bits, t + 1)) {
        const uint32_t n = (mmin + t) * subseq_q + sub.d;
        if ((k * pow5_mod(n, p) + c) % p == 0) report_hit(w, u, mmin + t, p);
      }
    }
  }
}

// The odd primes below a limit of at most 2^31 + 1, in increasing order and
// a block at a time: the sieving primes of the prime generator, made only as
// far as its segments need them. A block holds one bit per number prime to
// 30 (a byte per 30 numbers), filled from a pattern of 7, 11 and 13 and then
// crossed out by the primes from 17 below the square root of the limit.
#pragma once
#include <cstdint>

struct sieving_primes_t {
  uint32_t limit;         // every prime handed out is below it
  uint32_t bytes;         // bytes of the numbers below limit, 30 numbers each
  uint32_t *base;         // odd primes from 17 below sqrt(limit) + 1
  uint32_t *base_next;    // per base prime, 8 byte indices of its next multiples
  uint32_t base_count;
  uint8_t *block;         // byte i stands for 30 (block_start + i) + 0 ... 29
  uint32_t block_start;
  uint32_t *primes;       // the primes of the current block
  uint32_t count, next;   // how many it holds, and the first not yet taken
};

// Prepares the primes below limit (4 <= limit <= 2^31 + 1); base_primes and
// base_count are the odd primes below sqrt(limit) + 1.
void sieving_primes_init(sieving_primes_t *s, uint32_t limit, const uint32_t *base_primes,
                         uint32_t base_count);
// Sieves the next block into primes (none once the limit is passed).
void sieving_primes_fill(sieving_primes_t *s);
// The next prime without taking it, or 0 once every prime below limit has
// been taken.
inline uint32_t sieving_primes_peek(sieving_primes_t *s) {
  if (s->next == s->count) sieving_primes_fill(s);
  return s->next < s->count ? s->primes[s->next] : 0;
}
inline void sieving_primes_take(sieving_primes_t *s) { s->next++; }
void sieving_primes_fini(sieving_primes_t *s);

// The prime generator: a segmented Sieve of Eratosthenes over odd numbers.
// prime_sieve_init builds the table of odd primes up to a little above
// sqrt(pmax) for each range; prime_sieve_loop hands every odd prime of the
// range to the sieve driver's sink, first from the table, then from
// segments sized to half the L2 cache, and lets the sink's event handler and
// timer poll act between primes.
#include "primes/prime_sieve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/cpu.h"
#include "base/output.h"
#include "primes/bitmap.h"

uint32_t sieve_bits = 0;

// Table primes handed over between two timer polls: the poll reads the CPU
// clock, which costs far more than one prime.
static const uint32_t TABLE_CHUNK = 8192;
// Segment positions scanned between two timer polls.
static const uint32_t SEGMENT_CHUNK = 65536;
// Sieving primes are enabled in steps of this many, once the segment's upper
// end passes the square of the last enabled one, so that low segments do not
// walk the whole table.
static const uint32_t ENABLE_STEP = 2000;
// Block of the table's bit array crossed out at a time: 128Kb of bitmap.
static const uint32_t TABLE_BLOCK_BITS = 1u << 20;
// One bit per odd number for half of the L2 cache, kept between 8Kb and 2048Kb.
static const uint64_t SIEVE_BITS_PER_L2_KB = 4096;
static const uint32_t SIEVE_BITS_MIN = 65536, SIEVE_BITS_MAX = 16777216;

// All odd primes below the table limit, in increasing order, with the next
// odd multiple of each that the segments have not crossed out yet (valid for
// the first sieving_count entries).
static uint32_t *small_primes;
static uint32_t small_prime_count;
static uint64_t *next_multiple;
static uint32_t sieving_count;

// Holds at least the number of odd primes below x for every x up to 2^31 + 1;
// near x = 230390 it exceeds that number by one.
uint32_t pi_bound(double x) { return (uint32_t)(1.088375 * x / log(x) + 168); }

// Odd primes below root by trial division with the primes found so far.
static uint32_t *trial_division_primes(uint32_t root, uint32_t *count) {
  uint32_t *primes = (uint32_t *)checked_malloc((size_t)pi_bound(root) * sizeof(uint32_t));
  uint32_t n = 1;
  primes[0] = 3;
  for (uint32_t j = 5; j < root; j += 2) {
    for (uint32_t k = 0;; k++) {
      uint32_t q = primes[k];
      if (q * q > j) {
        primes[n++] = j;
        break;
      }
      if (j % q == 0) break;
    }
  }
  *count = n;
  return primes;
}

// Clears the bits of the odd multiples 3q, 5q, ... of every trial prime q.
// Going block by block keeps the words in cache (the table for pmax near 2^62
// has 2^30 bits) and leaves the same bits as one pass per prime.
static void cross_out_table_composites(uint32_t *odd, uint32_t half, const uint32_t *trial,
                                       uint32_t trial_count) {
  uint32_t *next = (uint32_t *)checked_malloc((size_t)trial_count * sizeof(uint32_t));
  for (uint32_t k = 0; k < trial_count; k++) next[k] = (3 * trial[k] - 1) / 2;
  for (uint32_t start = 0; start < half; start += TABLE_BLOCK_BITS) {
    uint32_t end = half - start > TABLE_BLOCK_BITS ? start + TABLE_BLOCK_BITS : half;
    for (uint32_t k = 0; k < trial_count; k++) {
      uint32_t i = next[k], q = trial[k];
      for (; i < end; i += q) bitmap_clear(odd, i);
      next[k] = i;
    }
  }
  free(next);
}

static void fix_sieve_bits() {
  uint64_t bits = (uint64_t)l2_cache_kb * SIEVE_BITS_PER_L2_KB;
  sieve_bits = (uint32_t)std::clamp<uint64_t>(bits, SIEVE_BITS_MIN, SIEVE_BITS_MAX);
  if (verbosity >= 1)
    console_print(true, "Using %uKb for the Sieve of Eratosthenes bitmap.", sieve_bits / 8192);
}

void prime_sieve_init(uint64_t pmax) {
  uint64_t x = std::max<uint64_t>(pmax, 10);
  // The double conversion of x may round, but by less than half an ulp of
  // sqrt(x), so the rounded root still reaches floor(sqrt(x)) and the table
  // holds every prime whose square is at most x.
  uint32_t limit = (uint32_t)(sqrt((double)x) + 1);
  uint32_t root = (uint32_t)(sqrt((double)limit) + 1);

  uint32_t trial_count;
  uint32_t *trial = trial_division_primes(root, &trial_count);

  // Odd-only: bit i stands for 2i + 1; the number 1 stays clear.
  uint32_t half = limit / 2;
  uint32_t *odd = bitmap_new(half);
  bitmap_set_range(odd, 1, half - 1);
  cross_out_table_composites(odd, half, trial, trial_count);
  free(trial);

  small_primes = (uint32_t *)checked_malloc((size_t)pi_bound(limit) * sizeof(uint32_t));
  uint32_t n = 0;
  for (uint32_t i = bitmap_first(odd); i < half; i = bitmap_next(odd, i + 1))
    small_primes[n++] = 2 * i + 1;
  small_prime_count = n;
  free(odd);

  next_multiple = (uint64_t *)checked_malloc((size_t)n * sizeof(uint64_t));
  if (sieve_bits == 0) fix_sieve_bits();
}

void prime_sieve_fini() {
  free(small_primes);
  free(next_multiple);
  small_primes = nullptr;
  next_multiple = nullptr;
  small_prime_count = 0;
}

// The handler may start the timing, print, write a checkpoint that names p as
// the first prime not yet tested, or end the process.
static inline void hand_over(uint64_t p, const prime_sink_t &sink) {
  if (*sink.pending) sink.on_pending(p);
  sink.prime(p);
}

// Returns false when the range ends inside the table.
static bool table_phase(uint64_t pmin, uint64_t pmax, const prime_sink_t &sink) {
  const uint32_t *t = small_primes, n = small_prime_count;
  uint32_t i = (uint32_t)(std::lower_bound(t, t + n, pmin) - t);
  while (i < n) {
    uint32_t end = std::min(n, i + TABLE_CHUNK);
    for (; i < end; i++) {
      if (t[i] > pmax) return false;
      hand_over(t[i], sink);
    }
    sink.on_chunk();
  }
  return true;
}

// Enables the sieving primes the segment [low, high) needs, each starting at
// its smallest odd multiple above low.
static void enable_sieving_primes(uint64_t low, uint64_t high) {
  const uint32_t *t = small_primes, n = small_prime_count;
  if (sieving_count >= n) return;
  uint32_t first = sieving_count;
  if (sieving_count == 0) sieving_count = ENABLE_STEP;
  while (sieving_count < n && (uint64_t)t[sieving_count - 1] * t[sieving_count - 1] <= high)
    sieving_count += ENABLE_STEP;
  sieving_count = std::min(sieving_count, n);
  for (uint32_t k = first; k < sieving_count; k++) {
    uint64_t q = t[k], m = q * (low / q + 1);
    next_multiple[k] = m & 1 ? m : m + q;
  }
}

static void cross_out(uint32_t *segment, uint64_t low, uint64_t high, uint32_t bits) {
  for (uint32_t k = 0; k < sieving_count; k++) {
    if (next_multiple[k] >= high) continue;
    uint32_t q = small_primes[k];
    uint32_t u = (uint32_t)((next_multiple[k] - low) / 2);
    do {
      bitmap_clear(segment, u);
      u += q;
    } while (u < bits);
    next_multiple[k] = low + 2 * (uint64_t)u + 1;
  }
}

// Bit u of a segment stands for low + 2u + 1, low even.
static void segment_phase(uint64_t low, uint64_t pmax, const prime_sink_t &sink) {
  const uint32_t bits = sieve_bits;
  uint32_t *segment = bitmap_new(bits);
  sieving_count = 0;
  while (low <= pmax) {
    uint64_t high = low + 2 * (uint64_t)bits;
    enable_sieving_primes(low, high);
    memset(segment, 0xFF, bits / 8);
    cross_out(segment, low, high, bits);
    uint32_t count = (uint32_t)std::min<uint64_t>(bits, (pmax - low + 1) / 2);
    uint32_t u = bitmap_first(segment);
    while (u < count) {
      uint32_t chunk_end = std::min(count, u + SEGMENT_CHUNK);
      while (u < chunk_end) {
        hand_over(low + 2 * (uint64_t)u + 1, sink);
        u = bitmap_next(segment, u + 1);
      }
      sink.on_chunk();
    }
    low += 2 * (uint64_t)bits;
  }
  free(segment);
}

void prime_sieve_loop(uint64_t pmin, uint64_t pmax, const prime_sink_t &sink) {
  uint64_t largest = small_primes[small_prime_count - 1];
  uint64_t low;
  if (pmin <= largest) {
    if (!table_phase(pmin, pmax, sink)) return;
    low = largest + 1;
  } else {
    low = pmin & ~(uint64_t)1;
  }
  segment_phase(low, pmax, sink);
}

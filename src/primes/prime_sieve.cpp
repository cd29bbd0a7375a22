// The prime generator: a segmented Sieve of Eratosthenes over odd numbers.
// prime_sieve_init fixes the table limit, a little above sqrt(pmax), for
// each range; prime_sieve_loop hands every odd prime of the range to the
// sieve driver's sink from segments sized to half the L2 cache, and lets the
// sink's event handler and timer poll act between primes. Its sieving
// primes come from sieving_primes.cpp only as the segments need them: the
// primes below the segment's length cross it out from a list, the larger
// ones wait in buckets for the segment of their next multiple, and one
// without a multiple in the range is dropped at once. Near 2^62, where the
// table limit is 2^31 and a segment holds a few million numbers, a segment
// thus costs its hits, not a pass over 10^8 primes.
#include "primes/prime_sieve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/cpu.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/bitmap.h"
#include "primes/sieving_primes.h"

uint32_t sieve_bits = 0;

// Segment positions scanned between two timer polls: the poll reads the CPU
// clock, which costs far more than one prime.
static const uint32_t SEGMENT_CHUNK = 65536;
// Entries of a bucket's chunk (8Kb): few allocations, and a chunk in work
// stays in the L1 cache.
static const uint32_t BUCKET_ENTRIES = 1023;
// One bit per odd number for half of the L2 cache, kept between 8Kb and 2048Kb.
static const uint64_t SIEVE_BITS_PER_L2_KB = 4096;
static const uint32_t SIEVE_BITS_MIN = 65536, SIEVE_BITS_MAX = 16777216;

// Set by prime_sieve_init for the range: every prime whose square may lie in
// it is below table_limit, and the trial primes are the odd primes below
// sqrt(table_limit) + 1, from which the sieving primes are made.
static uint32_t table_limit;
static uint32_t *trial_primes;
static uint32_t trial_count;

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

static uint32_t fixed_sieve_bits() {
  uint64_t bits = (uint64_t)l2_cache_kb * SIEVE_BITS_PER_L2_KB;
  return (uint32_t)std::clamp<uint64_t>(bits, SIEVE_BITS_MIN, SIEVE_BITS_MAX);
}

static void fix_sieve_bits() {
  sieve_bits = fixed_sieve_bits();
  if (report_settings.verbosity >= 1)
    console_print(true, "Using %uKb for the Sieve of Eratosthenes bitmap.", sieve_bits / 8192);
}

static uint32_t table_limit_for(uint64_t pmax) {
  uint64_t x = std::max<uint64_t>(pmax, 10);
  // The double conversion of x may round, but by less than half an ulp of
  // sqrt(x), so the rounded root still reaches floor(sqrt(x)) and the table
  // holds every prime whose square is at most x.
  return (uint32_t)(sqrt((double)x) + 1);
}

void prime_sieve_init(uint64_t pmax) {
  table_limit = table_limit_for(pmax);
  uint32_t root = (uint32_t)(sqrt((double)table_limit) + 1);
  trial_primes = trial_division_primes(root, &trial_count);
  if (sieve_bits == 0) fix_sieve_bits();
}

void prime_sieve_fini() {
  free(trial_primes);
  trial_primes = nullptr;
  trial_count = 0;
}

// A sieving prime q and the bit u of its next odd multiple, low + 2u + 1,
// counted from the segment whose bucket holds it.
struct bucket_entry_t {
  uint32_t q, u;
};
struct bucket_chunk_t {
  bucket_chunk_t *next;
  uint32_t count;
  bucket_entry_t entries[BUCKET_ENTRIES];
};

uint64_t prime_sieve_bytes(uint64_t pmax) {
  const uint32_t limit = table_limit_for(pmax);
  const uint32_t bits = sieve_bits != 0 ? sieve_bits : fixed_sieve_bits();
  return (uint64_t)pi_bound(limit) * sizeof(bucket_entry_t) +
         (uint64_t)pi_bound(sqrt((double)limit) + 1) * sizeof(uint32_t) +
         (uint64_t)bitmap_words(bits) * sizeof(uint32_t);
}

// One run of the loop. Bit u of the segment stands for low + 2u + 1 (low
// even); segments are numbered from the first, and last is the one that
// holds pmax. The primes below bits cross out every segment from small;
// each larger one, whose step leaves the segment, sits in the bucket of the
// segment of its next multiple: bucket (slot + j) mod bucket_count for the
// segment j after this one, j < bucket_count.
struct segments_t {
  uint32_t bits;
  uint64_t low, pmax, index, last;
  uint64_t div_magic;  // for u / bits, see segment_of
  uint32_t *small_q, *small_u, small_count;
  bucket_chunk_t **buckets, *spare;
  uint32_t bucket_count, slot;
  sieving_primes_t source;
};

// u / bits for u < 2^32: with the magic 2^64 / bits rounded up, the high
// word of the 96-bit product is the exact quotient for every 32-bit
// dividend and divisor (Lemire, Kaser and Kurz 2019).
static inline uint32_t segment_of(const segments_t &g, uint32_t u) {
  __extension__ typedef unsigned __int128 wide_t;
  return (uint32_t)(((wide_t)g.div_magic * u) >> 64);
}

static void push(segments_t &g, uint32_t j, uint32_t q, uint32_t u) {
  uint32_t slot = g.slot + j;
  if (slot >= g.bucket_count) slot -= g.bucket_count;
  bucket_chunk_t *c = g.buckets[slot];
  if (c == nullptr || c->count == BUCKET_ENTRIES) {
    bucket_chunk_t *fresh = g.spare;
    if (fresh != nullptr)
      g.spare = fresh->next;
    else
      fresh = (bucket_chunk_t *)checked_malloc(sizeof(bucket_chunk_t));
    fresh->next = c;
    fresh->count = 0;
    g.buckets[slot] = c = fresh;
  }
  c->entries[c->count++] = {q, u};
}

// Files a large prime whose next multiple is bit u of the current segment
// or of a later one, unless that multiple lies beyond the range.
static inline void file_large(segments_t &g, uint32_t q, uint32_t u) {
  uint32_t j = segment_of(g, u);
  if (g.index + j <= g.last) push(g, j, q, u - j * g.bits);
}

// Takes every sieving prime whose square lies below the segment's end, each
// from its smallest odd multiple above low that has no smaller prime factor.
static void enable_sieving_primes(segments_t &g) {
  const uint64_t low = g.low, high = low + 2 * (uint64_t)g.bits;
  for (uint32_t q; (q = sieving_primes_peek(&g.source)) != 0 && (uint64_t)q * q < high;) {
    sieving_primes_take(&g.source);
    uint64_t m = (uint64_t)q * q;
    if (m < low) {
      m = q * (low / q + 1);
      if ((m & 1) == 0) m += q;
    }
    if (m > g.pmax) continue;  // no multiple in the range
    uint32_t u = (uint32_t)((m - low) / 2);
    if (q < g.bits) {
      g.small_q[g.small_count] = q;
      g.small_u[g.small_count++] = u;
    } else {
      file_large(g, q, u);
    }
  }
}

static void cross_out(segments_t &g, uint32_t *segment) {
  const uint32_t bits = g.bits;
  for (uint32_t k = 0; k < g.small_count; k++) {
    uint32_t q = g.small_q[k], u = g.small_u[k];
    for (; u < bits; u += q) bitmap_clear(segment, u);
    g.small_u[k] = u - bits;
  }
  bucket_chunk_t *c = g.buckets[g.slot];
  g.buckets[g.slot] = nullptr;
  while (c != nullptr) {
    for (uint32_t i = 0; i < c->count; i++) {
      uint32_t q = c->entries[i].q, u = c->entries[i].u;
      bitmap_clear(segment, u);
      file_large(g, q, u + q);
    }
    bucket_chunk_t *done = c;
    c = c->next;
    done->next = g.spare;
    g.spare = done;
  }
  if (g.low == 0) bitmap_clear(segment, 0);  // the number 1
}

static void segments_init(segments_t &g, uint64_t low, uint64_t pmax) {
  g.bits = sieve_bits;
  g.low = low;
  g.pmax = pmax;
  g.index = 0;
  g.last = low <= pmax ? (pmax - low) / (2 * (uint64_t)g.bits) : 0;
  g.div_magic = UINT64_MAX / g.bits + 1;
  uint32_t small_limit = std::min(table_limit, g.bits);
  g.small_q = (uint32_t *)checked_malloc((size_t)pi_bound(small_limit) * sizeof(uint32_t));
  g.small_u = (uint32_t *)checked_malloc((size_t)pi_bound(small_limit) * sizeof(uint32_t));
  g.small_count = 0;
  // A multiple is at most table_limit + bits bits ahead.
  g.bucket_count = table_limit / g.bits + 2;
  g.buckets = (bucket_chunk_t **)checked_malloc((size_t)g.bucket_count * sizeof(bucket_chunk_t *));
  for (uint32_t b = 0; b < g.bucket_count; b++) g.buckets[b] = nullptr;
  g.spare = nullptr;
  g.slot = 0;
  sieving_primes_init(&g.source, table_limit, trial_primes, trial_count);
}

static void free_chunks(bucket_chunk_t *c) {
  while (c != nullptr) {
    bucket_chunk_t *next = c->next;
    free(c);
    c = next;
  }
}

static void segments_fini(segments_t &g) {
  for (uint32_t b = 0; b < g.bucket_count; b++) free_chunks(g.buckets[b]);
  free_chunks(g.spare);
  free(g.buckets);
  free(g.small_q);
  free(g.small_u);
  sieving_primes_fini(&g.source);
}

// The handler may start the timing, print, write a checkpoint that names p as
// the first prime not yet tested, end the range before p (false) or end the
// process.
static inline bool hand_over(uint64_t p, const prime_sink_t &sink) {
  if (*sink.pending && !sink.on_pending(p)) return false;
  sink.prime(p);
  return true;
}

void prime_sieve_loop(uint64_t pmin, uint64_t pmax, const prime_sink_t &sink) {
  segments_t g;
  segments_init(g, pmin & ~(uint64_t)1, pmax);
  const uint32_t bits = g.bits;
  uint32_t *segment = bitmap_new(bits);
  bool going = true;  // until the handler ends the range
  while (going && g.low <= pmax) {
    enable_sieving_primes(g);
    memset(segment, 0xFF, bits / 8);
    cross_out(g, segment);
    uint32_t count = (uint32_t)std::min<uint64_t>(bits, (pmax - g.low + 1) / 2);
    uint32_t u = bitmap_first(segment);
    while (going && u < count) {
      uint32_t chunk_end = std::min(count, u + SEGMENT_CHUNK);
      while (u < chunk_end) {
        if (!hand_over(g.low + 2 * (uint64_t)u + 1, sink)) {
          going = false;
          break;
        }
        u = bitmap_next(segment, u + 1);
      }
      if (going) sink.on_chunk();
    }
    g.low += 2 * (uint64_t)bits;
    g.index++;
    if (++g.slot == g.bucket_count) g.slot = 0;
  }
  free(segment);
  segments_fini(g);
}

// The sieving primes of the prime generator: every odd prime below the table
// limit, made block by block. Only the numbers prime to 30 have a bit, so a
// prime q crosses out 8 of every 30 of its multiples, each of the 8 residue
// classes of the cofactor a stream of one fixed bit stepping q bytes; the
// byte pattern of 7, 11 and 13 saves the crossings of those three. The 10^8
// primes below 2^31, which a range near 2^62 needs, take a fraction of a
// second.
#include "primes/sieving_primes.h"

#include <algorithm>
#include <cstring>

#include "base/output.h"

// Bytes of a block (30 numbers each): 64Kb, a little more than the L1
// cache, which pays: the larger primes, which hit a block once or not at all,
// cost a loop each per block.
static const uint32_t BLOCK_BYTES = 65536;
// The residues prime to 30, bit c of a byte standing for 30 i + WHEEL[c].
static const uint32_t WHEEL[8] = {1, 7, 11, 13, 17, 19, 23, 29};
// The bytes with a multiple of 7, 11 or 13 cleared repeat with the byte
// index modulo their product.
static const uint32_t PATTERN_PRIMES[] = {7, 11, 13};
static const uint32_t PATTERN_PERIOD = 7 * 11 * 13;
static const uint32_t FIRST_BASE_PRIME = 17;
// The scan reads 8 bytes at a time, past the end of a short last block.
static const uint32_t SCAN_SLACK = 8;

// Made by the first init and never changed after.
static uint8_t pattern[PATTERN_PERIOD];
static uint8_t wheel_bit[30];  // the bit of residue r, 0 where r is not prime to 30

static void make_tables() {
  if (pattern[0] != 0) return;
  for (uint32_t c = 0; c < 8; c++) wheel_bit[WHEEL[c]] = (uint8_t)(1u << c);
  for (uint32_t i = 0; i < PATTERN_PERIOD; i++) {
    uint8_t byte = 0;
    for (uint32_t c = 0; c < 8; c++) {
      bool keep = true;
      for (uint32_t q : PATTERN_PRIMES) keep &= (30 * i + WHEEL[c]) % q != 0;
      byte |= (uint8_t)(keep << c);
    }
    pattern[i] = byte;
  }
}

void sieving_primes_init(sieving_primes_t *s, uint32_t limit, const uint32_t *base_primes,
                         uint32_t base_count) {
  make_tables();
  s->limit = limit;
  s->bytes = limit / 30 + 1;
  s->base = (uint32_t *)checked_malloc(((size_t)base_count + 1) * sizeof(uint32_t));
  s->base_next = (uint32_t *)checked_malloc(((size_t)base_count + 1) * 8 * sizeof(uint32_t));
  s->base_count = 0;
  for (uint32_t k = 0; k < base_count; k++) {
    uint32_t q = base_primes[k];
    if (q < FIRST_BASE_PRIME) continue;
    // From q^2 (smaller multiples have smaller factors): the first multiple
    // q m, m >= q, of each class of m prime to 30; m + 30 is 30 q further,
    // q bytes, with the same bit.
    uint32_t *next = s->base_next + 8 * s->base_count;
    for (uint32_t c = 0; c < 8; c++) {
      uint32_t m = q + (WHEEL[c] + 30 - q % 30) % 30;
      next[c] = (uint32_t)((uint64_t)q * m / 30);
    }
    s->base[s->base_count++] = q;
  }
  s->block = (uint8_t *)checked_malloc(BLOCK_BYTES + SCAN_SLACK);
  s->block_start = 0;
  // 3 and 5 have no bit; the rest are at most 8 per byte.
  s->primes = (uint32_t *)checked_malloc((8 * (size_t)BLOCK_BYTES + 2) * sizeof(uint32_t));
  s->count = s->next = 0;
}

void sieving_primes_fini(sieving_primes_t *s) {
  free(s->base);
  free(s->base_next);
  free(s->block);
  free(s->primes);
  s->base = s->base_next = s->primes = nullptr;
  s->block = nullptr;
}

static void fill_from_pattern(uint8_t *block, uint32_t start, uint32_t n) {
  uint32_t pos = start % PATTERN_PERIOD, done = 0;
  while (done < n) {
    uint32_t piece = std::min(n - done, PATTERN_PERIOD - pos);
    memcpy(block + done, pattern + pos, piece);
    done += piece;
    pos = 0;
  }
}

// Clears, in the block of bytes start to end - 1, the multiples of every
// base prime: its 8 streams, each one bit stepping q bytes.
static void cross_out(sieving_primes_t *s, uint8_t *block, uint32_t start, uint32_t end) {
  for (uint32_t k = 0; k < s->base_count; k++) {
    const uint32_t q = s->base[k];
    uint32_t *next = s->base_next + 8 * k;
    if (next[0] >= end && next[7] >= end) {
      bool none = true;
      for (uint32_t c = 1; c < 7; c++) none &= next[c] >= end;
      if (none) continue;
    }
    const uint32_t r = q % 30;
    for (uint32_t c = 0; c < 8; c++) {
      // The multiples q m with m = WHEEL[c] (mod 30) all have the residue
      // r WHEEL[c] mod 30.
      const uint8_t clear = (uint8_t)~wheel_bit[r * WHEEL[c] % 30];
      uint32_t i = next[c];
      for (; i < end; i += q) block[i - start] &= clear;
      next[c] = i;
    }
  }
}

void sieving_primes_fill(sieving_primes_t *s) {
  s->count = s->next = 0;
  while (s->count == 0 && s->block_start < s->bytes) {
    const uint32_t start = s->block_start;
    const uint32_t n = std::min(BLOCK_BYTES, s->bytes - start), end = start + n;
    uint8_t *block = s->block;
    fill_from_pattern(block, start, n);
    memset(block + n, 0, SCAN_SLACK);
    uint32_t count = 0;
    if (start == 0) {
      block[0] &= (uint8_t)~wheel_bit[1];  // the number 1
      for (uint32_t q : PATTERN_PRIMES) block[0] |= wheel_bit[q];
      s->primes[count++] = 3;
      if (5 < s->limit) s->primes[count++] = 5;
    }
    cross_out(s, block, start, end);
    // Ascending: the bytes in order, the bits of a byte in WHEEL order.
    uint32_t *primes = s->primes;
    for (uint32_t i = 0; i < n; i += 8) {
      uint64_t w;
      memcpy(&w, block + i, 8);
      const uint32_t base = 30 * (start + i);
      for (; w != 0; w &= w - 1) {
        uint32_t t = (uint32_t)__builtin_ctzll(w);
        primes[count++] = base + 30 * (t / 8) + WHEEL[t % 8];
      }
    }
    while (count > 0 && primes[count - 1] >= s->limit) count--;
    s->count = count;
    s->block_start = end;
  }
}

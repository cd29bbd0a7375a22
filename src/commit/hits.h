// Hits of the per-prime test: (prime, subsequence, exponent) triples that a
// worker records while it tests its primes, and that the commit replays in
// order through the factor report. A hit that recurs with the period of 5^Q
// is one record, so that a small prime's hits across a wide window of
// exponents take no more room than one. Recording touches nothing shared, so a
// worker needs no lock; the buffer grows only between two uses, never while
// a prime is being tested.
#pragma once
#include <cstdint>

struct hit_t {
  uint64_t p;
  uint32_t subseq;
  uint32_t m;     // absolute exponent in base 5^Q
  uint32_t step;  // 0 for m alone; else the exponents m, m + step, ... up to last
  uint32_t last;
};

struct hit_buffer_t {
  hit_t *hits;
  uint32_t count;
  uint32_t capacity;
  // Exponents above this are dropped when recorded: mmax, or no limit when
  // duplicates are printed (their check reaches past mmax).
  uint32_t m_limit;
  // Set when a hit found the buffer full: the hits of the prime being
  // tested are incomplete, and it must be tested again with more room.
  bool full;
};

// Hits a buffer holds at first: a block of large primes has a few.
constexpr uint32_t HIT_BUFFER_START = 1024;

// For the split of set_commit_split (commit.h).
void hit_buffer_init(hit_buffer_t *buffer, uint32_t capacity);
void hit_buffer_free(hit_buffer_t *buffer);
// Doubles the room and empties the buffer.
void hit_buffer_grow(hit_buffer_t *buffer);

// The hits m, m + step, ... up to last (step 0: m alone).
inline void record_hits(hit_buffer_t *buffer, uint64_t p, uint32_t i, uint32_t m, uint32_t step,
                        uint32_t last) {
  if (last > buffer->m_limit) last = buffer->m_limit;
  if (m > last) return;
  if (buffer->count == buffer->capacity) {
    buffer->full = true;
    return;
  }
  buffer->hits[buffer->count++] = {p, i, m, step, last};
}

inline void record_hit(hit_buffer_t *buffer, uint64_t p, uint32_t i, uint32_t m) {
  record_hits(buffer, p, i, m, 0, m);
}

// Moduli and operands of the arithmetic tests (products, powers, batch
// routines of every code path): primes across the whole range below 2^62
// and operands biased to the edges, drawn from a seeded generator so that a
// failure repeats. Primality comes from reference.h.
#pragma once
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "reference.h"

const uint64_t P_MAX = (1ull << 62) - 57;  // the largest prime below 2^62

// The smallest primes, both sides of 2^32, of sqrt(2^63) and of 2^50 (the
// limit of the double-precision kernels), 2^61 - 1 and the two largest
// below 2^62.
inline std::vector<uint64_t> extreme_primes() {
  return {3,
          5,
          7,
          65537,
          4294967291,
          4294967311,
          3037000493,
          previous_prime((1ull << 50) - 1),
          next_prime(1ull << 50),
          (1ull << 61) - 1,
          previous_prime(P_MAX - 1),
          P_MAX};
}

// The extremes, then per_length random primes of every bit length 3 ... 62.
inline std::vector<uint64_t> test_primes(std::mt19937_64 &rng, int per_length) {
  std::vector<uint64_t> primes = extreme_primes();
  for (int bits = 3; bits <= 62; bits++) {
    for (int i = 0; i < per_length; i++) {
      uint64_t low = 1ull << (bits - 1);
      uint64_t x = (low + rng() % low) | 1;
      while (!is_prime(x)) x += 2;
      if (x < (1ull << 62)) primes.push_back(x);
    }
  }
  return primes;
}

// check(p) for each of test_primes(rng, per_length); the first fatal failure
// ends the run.
template <class CHECK>
void for_each_test_prime(std::mt19937_64 &rng, int per_length, CHECK check) {
  for (uint64_t p : test_primes(rng, per_length)) {
    check(p);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A residue below p biased to the edges: 0, 1, 2, just below p, near p/2,
// near sqrt(p), and uniform ones.
inline uint64_t test_operand(std::mt19937_64 &rng, uint64_t p) {
  switch (rng() % 8) {
    case 0: return rng() % 3 % p;
    case 1: return p - 1 - rng() % (p < 16 ? 1 : 16);
    case 2: return (p / 2 + rng() % 8) % p;
    case 3: return (uint64_t)__builtin_sqrt((double)p) % p;
    default: return rng() % p;
  }
}

// The two 64-bit lanes of an SSE2 value, low first.
inline std::array<uint64_t, 2> lanes_of(__m128i x) {
  alignas(16) std::array<uint64_t, 2> lanes;
  _mm_store_si128((__m128i *)lanes.data(), x);
  return lanes;
}

// A batch routine's contract for dst[i] = src[i]*b mod p, i < count, with src
// and dst at the given places in mem: run(src, dst) must leave mem as the
// products made one at a time in order on a copy do. That holds whether dst
// is a separate array, src itself, or src + chunk (where each product reads
// one made before, extending a progression), and it catches a write past
// count and any change outside dst.
template <class RUN>
void expect_batch(std::vector<uint64_t> &mem, size_t src, size_t dst, int32_t count, uint64_t b,
                  uint64_t p, RUN run) {
  std::vector<uint64_t> model = mem;
  for (int32_t i = 0; i < count; i++) model[dst + i] = mulmod_exact(model[src + i], b, p);
  run(mem.data() + src, mem.data() + dst);
  for (size_t i = 0; i < mem.size(); i++) {
    ASSERT_EQ(mem[i], model[i]) << "element " << (int64_t)(i - dst) << " of dst, " << count
                                << " products by " << b << " mod " << p;
  }
}

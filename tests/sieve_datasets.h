// The sieve files of the end-to-end tests: sequences with their remaining
// exponents and the prime range to sieve, below 2^32, above 2^32 (with
// planted factors) and just below 2^62, and their ABCD text.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference.h"

// The square-free part of n: the product of its primes of odd exponent.
inline uint32_t square_free_part(uint64_t n) {
  uint64_t r = 1;
  for (uint64_t f = 2; f * f <= n; f++) {
    int e = 0;
    while (n % f == 0) n /= f, e++;
    if (e % 2) r *= f;
  }
  return (uint32_t)(r * n);
}

struct sequence_t {
  uint32_t k;
  int32_t c;
  std::vector<uint32_t> ns;  // increasing
};

struct dataset_t {
  std::string name;
  std::vector<sequence_t> seqs;
  uint64_t pmin, pmax;
};

inline std::string abcd_text(const std::vector<sequence_t> &seqs) {
  std::string text;
  char line[96];
  for (const sequence_t &s : seqs) {
    snprintf(line, sizeof line, "ABCD %u*5^$a%+d [%u]\n", s.k, s.c, s.ns[0]);
    text += line;
    for (size_t i = 1; i < s.ns.size(); i++) text += std::to_string(s.ns[i] - s.ns[i - 1]) + "\n";
  }
  return text;
}

inline std::vector<uint32_t> random_exponents(std::mt19937 &rng, size_t count, uint32_t low,
                                              uint32_t high, int parity = 2) {
  std::set<uint32_t> ns;
  while (ns.size() < count) {
    uint32_t n = low + rng() % (high - low + 1);
    if (parity == 2 || n % 2 == (uint32_t)parity) ns.insert(n);
  }
  return std::vector<uint32_t>(ns.begin(), ns.end());
}

// Below 2^32: eight sequences of both signs, a k divisible by 5, a k with
// the square-free part 199982, one sequence with only even and one with
// only odd exponents, n up to 300000.
inline dataset_t low_dataset() {
  std::mt19937 rng(1001);
  dataset_t data{"below 2^32", {}, 200000, 260000};
  const struct {
    uint32_t k;
    int32_t c;
    int parity;
  } list[] = {{2, -1, 2}, {4, +1, 0}, {6, +1, 2}, {199982, -1, 2},
              {12, +1, 1}, {1000, -1, 2}, {34, +1, 2}, {2, +1, 2}};
  for (auto &s : list)
    data.seqs.push_back({s.k, s.c, random_exponents(rng, 700, 1000, 300000, s.parity)});
  return data;
}

// The primes p with base < p <= pmax, base even.
inline std::vector<uint64_t> primes_above(uint64_t base, uint64_t pmax) {
  std::vector<uint64_t> primes;
  for (uint64_t p = base + 1; p <= pmax; p += 2)
    if (is_prime(p)) primes.push_back(p);
  return primes;
}

// Adds the planted exponent n0 to the sorted exponents ns, once.
inline void insert_exponent(std::vector<uint32_t> &ns, uint32_t n0) {
  ns.push_back(n0);
  std::sort(ns.begin(), ns.end());
  ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
}

// Above 2^32 few terms have a factor in a short range, so factors are
// planted: for a prime p0 of the range and a chosen n0, k = -c*5^-n0 mod
// p0 whenever that is even, below 2^32 and has a small square-free part
// (its Legendre table stays small).
inline dataset_t planted_dataset() {
  std::mt19937 rng(2002);
  const uint64_t base = UINT64_C(1) << 33;
  dataset_t data{"above 2^32", {}, base, base + 60000};
  const std::vector<uint64_t> primes = primes_above(base, data.pmax);
  std::set<uint32_t> used;
  for (int i = 0; i < 6; i++) {
    const uint64_t p0 = primes[rng() % primes.size()];
    const int32_t c = i % 2 ? +1 : -1;
    const uint64_t inverse5 = powmod_exact(5, p0 - 2, p0);
    uint32_t n0 = 2000 + rng() % 200000;
    uint64_t k = mulmod_exact(c < 0 ? 1 : p0 - 1, powmod_exact(inverse5, n0, p0), p0);
    while (k % 2 != 0 || k >= (UINT64_C(1) << 32) || used.count((uint32_t)k) ||
           square_free_part(k) > 30000) {
      n0++;
      k = mulmod_exact(k, inverse5, p0);
    }
    used.insert((uint32_t)k);
    std::vector<uint32_t> ns = random_exponents(rng, 600, 2000, 250000);
    insert_exponent(ns, n0);
    data.seqs.push_back({(uint32_t)k, c, ns});
  }
  return data;
}

// Square-free parts of k too large for a Legendre table (above 429496728),
// of both signs and all three parity classes, with factors planted as
// above, beside two sequences with tables.
inline dataset_t large_square_free_dataset() {
  std::mt19937 rng(2202);
  const uint64_t base = UINT64_C(1) << 33;
  dataset_t data{"large square-free parts", {}, base, base + 60000};
  const std::vector<uint64_t> primes = primes_above(base, data.pmax);
  std::set<uint32_t> used;
  for (int i = 0; i < 6; i++) {
    const uint64_t p0 = primes[rng() % primes.size()];
    const int32_t c = i % 2 ? +1 : -1;
    const int parity = i % 3;  // 2: both; else the parity of n0
    const uint64_t inverse25 = powmod_exact(inverse_exact(5, p0), 2, p0);
    uint32_t n0 = 2000 + i % 2 + 2 * (rng() % 100000);
    uint64_t k = mulmod_exact(c < 0 ? 1 : p0 - 1, powmod_exact(inverse_exact(5, p0), n0, p0), p0);
    while (k % 2 != 0 || k >= (UINT64_C(1) << 32) || used.count((uint32_t)k) ||
           square_free_part(k) <= 429496728) {
      n0 += 2;
      k = mulmod_exact(k, inverse25, p0);
    }
    used.insert((uint32_t)k);
    std::vector<uint32_t> ns = random_exponents(rng, 600, 2000, 250000, parity == 2 ? 2 : n0 % 2);
    insert_exponent(ns, n0);
    data.seqs.push_back({(uint32_t)k, c, ns});
  }
  data.seqs.push_back({2, -1, random_exponents(rng, 600, 2000, 250000)});
  data.seqs.push_back({199982, +1, random_exponents(rng, 600, 2000, 250000, 0)});
  return data;
}

// A term 3*p0 = k*5^e+c with p0 prime and k of small square-free part,
// searched from k by steps of step for a p0 that accept takes; the planted
// sequence has n = e and the others share the window around p0. Where a k
// below 2^32 that puts a given prime into a term is far too rare to plant.
inline dataset_t third_of_term_dataset(const char *name, uint32_t seed, uint32_t e, uint64_t k,
                                       int64_t step, bool (*accept)(uint64_t p0)) {
  std::mt19937 rng(seed);
  const u128 five_e = powmod_exact(5, e, UINT64_MAX);
  uint64_t p0 = 0;
  int32_t c = 0;
  for (;; k += step) {
    u128 term = k * five_e;
    c = term % 3 == 1 ? -1 : +1;
    term += c;
    if (term % 3 != 0 || !accept((uint64_t)(term / 3))) continue;
    if (square_free_part(k) > 30000 || !is_prime((uint64_t)(term / 3))) continue;
    p0 = (uint64_t)(term / 3);
    break;
  }
  dataset_t data{name, {}, p0 - 20000, p0 + 20000};
  std::vector<uint32_t> ns = random_exponents(rng, 500, e + 1, 200000);
  ns.insert(ns.begin(), e);
  data.seqs.push_back({(uint32_t)k, c, ns});
  data.seqs.push_back({2, -1, random_exponents(rng, 500, e - 1, 200000)});
  data.seqs.push_back({4, +1, random_exponents(rng, 500, e - 1, 200000)});
  data.seqs.push_back({6, -c, random_exponents(rng, 500, e - 1, 200000)});
  return data;
}

// Just below 2^62 a term k*5^n+c with k < 2^32 can have a factor in a
// narrow range only for n near 13: the planted term is k*5^14+c, from k
// just below 3*2^62/5^14 down.
inline dataset_t top_dataset() {
  const uint64_t k = (uint64_t)((u128)((UINT64_C(1) << 62) - 40000) * 3 / 6103515625u);
  return third_of_term_dataset("below 2^62", 3003, 14, k & ~UINT64_C(1), -2,
                               [](uint64_t) { return true; });
}

// The native batch routines (vmulmod_native.h) against exact 128-bit
// products: every routine of VMULMOD_NATIVE_ROUTINES, every count up to a
// few chunks and some longer ones, the in-place and src + width forms, and
// that exactly n elements are written; every batch power routine of
// NATIVE_POWER_ROUTINES and pair of NATIVE_POWER2_ROUTINES against exact
// powers; and every target routine of NATIVE_TARGET_ROUTINES against exact
// products. Each routine runs where the processor has its features, on the
// primes of its domain.
#include "arith/vmulmod_native.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "arith_cases.h"
#include "reference.h"

// Found by the test's printer in the entry's own namespace.
void PrintTo(const vmulmod_native_entry_t &r, std::ostream *os) { *os << r.name; }
void PrintTo(const native_power_entry_t &r, std::ostream *os) { *os << r.name; }
void PrintTo(const native_target_entry_t &r, std::ostream *os) { *os << r.name; }

namespace {

// The test's name for a routine: its method name without the slash.
std::string test_name(const vmulmod_native_entry_t &r) {
  std::string name = r.name;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// The extremes, with primes near 10^12 and 10^18, the largest below 2^51,
// where the 52-bit products' a*b - q*p comes closest to 2^52, and those
// on either side of 2^52, where a residue outgrows one 52-bit limb.
std::vector<uint64_t> batch_primes() {
  std::vector<uint64_t> primes = extreme_primes();
  primes.insert(primes.end(),
                {1000000000039, 1000000000000000003, previous_prime((1ull << 51) - 1),
                 previous_prime((1ull << 52) - 1), next_prime(1ull << 52)});
  return primes;
}

// Residues biased to 0, 1 and p - 1.
uint64_t operand(std::mt19937_64 &rng, uint64_t p) {
  switch (rng() % 6) {
    case 0: return 0;
    case 1: return 1 % p;
    case 2: return p - 1 - rng() % (p < 8 ? 1 : 8);
    default: return rng() % p;
  }
}

// Where dst lies: a separate array, on src (in place, the giant steps), or
// at src + width (the baby steps and ladders: a geometric progression).
enum layout_t { SEPARATE, IN_PLACE, PROGRESSION };

class NativeBatchTest : public ::testing::TestWithParam<vmulmod_native_entry_t> {
 protected:
  void SetUp() override {
    if (const char *missing = cpu_missing_feature(GetParam().features))
      GTEST_SKIP() << "no " << missing << " here";
  }
  std::vector<uint64_t> primes() {
    std::vector<uint64_t> all = batch_primes(), in_domain;
    for (uint64_t p : all)
      if (p < GetParam().p_limit) in_domain.push_back(p);
    return in_domain;
  }
  // Every count up to a few chunks and some longer ones; exactly n
  // elements are read and written.
  void check_layout(layout_t layout, uint64_t seed) {
    const vmulmod_native_entry_t r = GetParam();
    std::mt19937_64 rng(seed);
    for (uint64_t p : primes()) {
      native_mod_t m;
      native_mod_init(&m, p);
      for (uint32_t n : counts()) {
        const uint64_t b = operand(rng, p);
        const size_t half = r.width + n + 20;
        std::vector<uint64_t> mem(2 * half, 0xDEADBEEFDEADBEEFull);
        for (size_t i = 0; i < half; i++) mem[i] = operand(rng, p);
        const size_t dst = layout == SEPARATE ? half : layout == IN_PLACE ? 0 : r.width;
        expect_batch(mem, 0, dst, (int32_t)n, b, p, [&](const uint64_t *s, uint64_t *d) {
          r.function(m, native_multiplier(m, b), s, d, n);
        });
        if (HasFatalFailure()) return;
      }
    }
  }
  static std::vector<uint32_t> counts() {
    std::vector<uint32_t> n;
    for (uint32_t i = 0; i <= 50; i++) n.push_back(i);
    for (uint32_t i : {63u, 64u, 65u, 100u, 255u, 1001u, 4099u}) n.push_back(i);
    return n;
  }
};

TEST_P(NativeBatchTest, SeparateArraysExactlyNElements) { check_layout(SEPARATE, 42); }
TEST_P(NativeBatchTest, InPlace) { check_layout(IN_PLACE, 43); }
TEST_P(NativeBatchTest, GeometricProgression) { check_layout(PROGRESSION, 44); }

// Every batch power routine of NATIVE_POWER_ROUTINES against exact powers,
// on the primes of its domain, with the exponents 0, 1, p - 1 and random
// ones, and counts that leave every number of spare lanes in a vector and
// in a group of vectors; nothing past n is written.
class NativePowerBatchTest : public ::testing::TestWithParam<native_power_entry_t> {};

TEST_P(NativePowerBatchTest, PowersEqualExact) {
  const native_power_entry_t routine = GetParam();
  if (const char *missing = cpu_missing_feature(routine.features))
    GTEST_SKIP() << "no " << missing << " here";
  std::mt19937_64 rng(45);
  for (uint64_t p : batch_primes()) {
    if (p >= routine.p_limit) continue;
    native_mod_t m;
    native_mod_init(&m, p);
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 17u, 25u, 31u, 32u, 33u, 61u, 100u}) {
      for (uint64_t e : {uint64_t{0}, uint64_t{1}, p - 1, rng() % p, rng() % p}) {
        const size_t room = (n + 3) / 4 * 4;
        std::vector<uint64_t> b(room), r(room + 1, 0xDEADBEEFDEADBEEFull), expected(n);
        for (uint32_t i = 0; i < n; i++) {
          b[i] = operand(rng, p);
          expected[i] = powmod_exact(b[i], e, p);
        }
        routine.function(m, b.data(), r.data(), n, e);
        for (uint32_t i = 0; i < n; i++)
          ASSERT_EQ(r[i], expected[i]) << i << " of " << n << ", e " << e << " mod " << p;
        ASSERT_EQ(r[room], 0xDEADBEEFDEADBEEFull) << n << " mod " << p;
      }
    }
  }
}

// Every pair routine of NATIVE_POWER2_ROUTINES against exact powers, on
// the primes of its domain, with exponents of every relation in length
// (0, 1, p - 1, short beside long, equal) and the counts of the batch
// powers' test; the bases stay, nothing past n is written.
class NativePower2BatchTest : public ::testing::TestWithParam<native_power2_entry_t> {};

TEST_P(NativePower2BatchTest, PairsEqualExactPowers) {
  const native_power2_entry_t routine = GetParam();
  if (const char *missing = cpu_missing_feature(routine.features))
    GTEST_SKIP() << "no " << missing << " here";
  std::mt19937_64 rng(47);
  for (uint64_t p : batch_primes()) {
    if (p >= routine.p_limit) continue;
    native_mod_t m;
    native_mod_init(&m, p);
    const uint64_t big = rng() % p;
    const uint64_t pairs[][2] = {{0, 0},    {1, 0},       {0, p - 1}, {7, 720},
                                 {720, 13}, {big, 11},    {3, big},   {big, big},
                                 {p - 1, 1}, {rng() % p, rng() % p}};
    for (uint32_t n : {1u, 2u, 5u, 8u, 9u, 17u, 41u, 63u, 64u, 65u, 100u}) {
      for (const auto &e : pairs) {
        const size_t room = (n + 3) / 4 * 4;
        std::vector<uint64_t> b(room), r1(room + 1, 0xDEADBEEFDEADBEEFull), r2(r1);
        for (uint32_t i = 0; i < n; i++) b[i] = operand(rng, p);
        const std::vector<uint64_t> bases(b);
        routine.function(m, b.data(), r1.data(), e[0], r2.data(), e[1], n);
        for (uint32_t i = 0; i < n; i++) {
          ASSERT_EQ(r1[i], powmod_exact(bases[i], e[0], p)) << i << " of " << n << " mod " << p;
          ASSERT_EQ(r2[i], powmod_exact(bases[i], e[1], p)) << i << " of " << n << " mod " << p;
        }
        ASSERT_EQ(b, bases) << n << " mod " << p;
        ASSERT_EQ(r1[room], 0xDEADBEEFDEADBEEFull) << n << " mod " << p;
        ASSERT_EQ(r2[room], 0xDEADBEEFDEADBEEFull) << n << " mod " << p;
      }
    }
  }
}

// Every routine of NATIVE_TARGET_ROUTINES against exact products: runs of
// every length up to a few vectors (none among them) over lists at random
// places, each entry's factor at K_d - Q*(A < B_d) with B_d = d*Q^-1 mod L
// and K_d = (Q*B_d - d)/L, for strides of three and four primes (the
// largest near 2^16, with Q = 720) and for the ladder's rule (W[d]),
// multiplied by the run's v, given in the routine's form v*R; the owners;
// nothing written past the last target.
class NativeTargetTest : public ::testing::TestWithParam<native_target_entry_t> {};

TEST_P(NativeTargetTest, TargetsEqualExactProducts) {
  const native_target_entry_t routine = GetParam();
  if (const char *missing = cpu_missing_feature(routine.features))
    GTEST_SKIP() << "no " << missing << " here";
  std::mt19937_64 rng(46);
  struct stride_t {
    uint32_t q;
    std::vector<uint32_t> primes;  // none: the ladder's rule
  };
  for (const stride_t &s : {stride_t{180, {7, 11, 13}}, stride_t{720, {7, 11, 13, 59}},
                            stride_t{180, {}}}) {
    const uint32_t q = s.q;
    target_rule_t rule = {0, 1, q, 1, 1.0};
    for (uint32_t l : s.primes) {
      rule.L *= l;
      rule.inverse_L *= 1.0 / l;
    }
    if (!s.primes.empty()) {
      while ((uint64_t)q * rule.g % rule.L != 1) rule.g++;  // Q^-1 mod L
      rule.step = (int32_t)((q * rule.g - 1) / rule.L);
    }
    std::vector<uint32_t> entries(4000);
    for (uint32_t &e : entries) e = (uint32_t)(rng() % 65534) | (uint32_t)(rng() % q) << 16;
    for (uint64_t p : batch_primes()) {
      if (p >= routine.p_limit) continue;
      native_mod_t m;
      native_mod_init(&m, p);
      const uint64_t R = powmod_exact(2, routine.r_bits, p);
      std::vector<uint64_t> factors(2 * q + 1);
      for (uint64_t &f : factors) f = operand(rng, p);
      const uint64_t *const W = factors.data() + q;
      std::vector<target_run_t> runs;
      std::vector<uint64_t> v;
      uint32_t total = 0;
      for (uint32_t count : {1u, 0u, 7u, 8u, 9u, 2u, 15u, 16u, 17u, 31u, 40u, 3u}) {
        const uint64_t x = operand(rng, p);
        runs.push_back({0, (uint32_t)(rng() % (entries.size() - count)), count,
                        (uint32_t)(rng() % rule.L), mulmod_exact(x, R, p)});
        v.push_back(x);
        total += count;
      }
      std::vector<uint64_t> T(total + 8, 0xDEADBEEFDEADBEEFull);
      std::vector<uint32_t> owner(total + 8, 0xDEADBEEF);
      ASSERT_EQ(routine.function(m, runs.data(), (uint32_t)runs.size(), entries.data(), rule, W,
                                 T.data(), owner.data()),
                total);
      uint32_t t = 0;
      for (size_t r = 0; r < runs.size(); r++)
        for (uint32_t i = 0; i < runs[r].count; i++, t++) {
          const uint32_t e = entries[runs[r].list + i], d = e >> 16;
          const uint32_t B = (uint32_t)((uint64_t)d * rule.g % rule.L);
          const int32_t K = ((int32_t)(q * B) - (int32_t)d) / (int32_t)rule.L;
          const int32_t index = s.primes.empty() ? (int32_t)d
                                                 : K - (runs[r].offset < B ? (int32_t)q : 0);
          ASSERT_EQ(T[t], mulmod_exact(W[index], v[r], p))
              << "run " << r << ", " << i << " mod " << p << ", L " << rule.L;
          ASSERT_EQ(owner[t], e & 0xFFFF) << "run " << r << ", " << i;
        }
      for (uint32_t i = total; i < total + 8; i++) {
        ASSERT_EQ(T[i], 0xDEADBEEFDEADBEEFull) << i;
        ASSERT_EQ(owner[i], 0xDEADBEEFu) << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, NativeBatchTest, ::testing::ValuesIn(VMULMOD_NATIVE_ROUTINES),
                         [](const auto &info) { return test_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Routines, NativePowerBatchTest, ::testing::ValuesIn(NATIVE_POWER_ROUTINES),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Routines, NativePower2BatchTest,
                         ::testing::ValuesIn(NATIVE_POWER2_ROUTINES),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Routines, NativeTargetTest, ::testing::ValuesIn(NATIVE_TARGET_ROUTINES),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

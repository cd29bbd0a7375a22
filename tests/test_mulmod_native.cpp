// The native modulus context and its products, powers and inversions
// (mulmod_native.h) against exact 128-bit arithmetic, on primes of every
// size up to 2^62 - 57 and operands biased to the edges, the inversions by
// every routine of their registry (vmulmod_native.h); the quotient
// estimates of the Shoup and double-precision forms against the floor.
#include "arith/mulmod_native.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "arith/vmulmod_native.h"
#include "base/cpu_features.h"
#include "arith_cases.h"
#include "reference.h"

namespace {

typedef std::initializer_list<uint64_t> u64_list;

// check(m, p) for each test prime with its context.
template <class CHECK>
void for_each_prime(std::mt19937_64 &rng, int per_length, CHECK check) {
  for_each_test_prime(rng, per_length, [&](uint64_t p) {
    native_mod_t m;
    native_mod_init(&m, p);
    check(m, p);
  });
}

TEST(NativeContext, FieldsOfTheContext) {
  std::mt19937_64 rng(11);
  for_each_prime(rng, 2, [&](const native_mod_t &m, uint64_t p) {
    const u128 two128_minus_1 = ~(u128)0;
    ASSERT_EQ(m.norm >> 63, 1u) << p;
    ASSERT_EQ(m.norm, p << m.shift);
    ASSERT_EQ((u128)m.reciprocal + ((u128)1 << 64), two128_minus_1 / m.norm) << p;
    ASSERT_EQ(m.mont_neg_inv * p, UINT64_MAX) << p;  // -1 mod 2^64
    const uint64_t r = (uint64_t)(((u128)1 << 64) % p);
    ASSERT_EQ(m.mont_one, r) << p;
    ASSERT_EQ(m.mont_square, mulmod_exact(r, r, p)) << p;
    const long double rel = ((long double)m.inv_double * p - 1);
    ASSERT_LT(rel < 0 ? -rel : rel, 3 * 0x1p-54L + 0x1p-64L) << p;
  });
}

TEST(NativeProducts, EqualExactResidues) {
  std::mt19937_64 rng(20261223);
  for_each_prime(rng, 6, [&](const native_mod_t &m, uint64_t p) {
    for (int i = 0; i < 3000; i++) {
      uint64_t a = test_operand(rng, p), b = test_operand(rng, p);
      uint64_t expected = mulmod_exact(a, b, p);
      const native_mul_t mb = native_multiplier(m, b);
      ASSERT_EQ(mb.quot, (uint64_t)(((u128)b << 64) / p)) << b << " mod " << p;
      ASSERT_EQ(native_mulmod_shoup(m, a, mb), expected) << a << " * " << b << " mod " << p;
      ASSERT_EQ(native_mulmod(m, a, b), expected) << a << " * " << b << " mod " << p;
      const uint64_t am = native_to_mont(m, a), bm = native_to_mont(m, b);
      ASSERT_LT(am, 2 * p);
      ASSERT_EQ(native_from_mont(m, am), a);
      ASSERT_EQ(native_from_mont(m, native_mont_mul(m, am, bm)), expected);
      // Unreduced operands in [p, 2p) are within the Montgomery contract.
      const uint64_t c = native_mont_mul(m, am + (am < p ? p : 0), bm + (bm < p ? p : 0));
      ASSERT_LT(c, 2 * p);
      ASSERT_EQ(native_from_mont(m, c), expected);
      const uint64_t hi = rng() % p, lo = rng();
      ASSERT_EQ(native_reduce(m, hi, lo), (uint64_t)((((u128)hi << 64) | lo) % p));
    }
  });
}

// Shoup's estimate is the floor or one below; the double estimate (p below
// 2^50) the floor or one above.
TEST(NativeProducts, QuotientEstimatesWithinOne) {
  std::mt19937_64 rng(7);
  for_each_prime(rng, 3, [&](const native_mod_t &m, uint64_t p) {
    for (int i = 0; i < 3000; i++) {
      uint64_t a = test_operand(rng, p), b = test_operand(rng, p);
      const uint64_t floor_q = (uint64_t)((u128)a * b / p);
      const native_mul_t mb = native_multiplier(m, b);
      const uint64_t q = native_shoup_quotient(a, mb);
      ASSERT_LE(q, floor_q);
      ASSERT_GE(q + 1, floor_q);
      if (p < NATIVE_FMA_LIMIT) {
        const double f = native_fma_quotient(a, mb);
        ASSERT_EQ(f, (double)(uint64_t)f);
        ASSERT_GE((uint64_t)f, floor_q) << a << " * " << b << " mod " << p;
        ASSERT_LE((uint64_t)f, floor_q + 1) << a << " * " << b << " mod " << p;
      }
    }
  });
}

TEST(NativeProducts, ExtremeOperands) {
  for (uint64_t p : extreme_primes()) {
    native_mod_t m;
    native_mod_init(&m, p);
    for (uint64_t a : u64_list{0, 1, p - 1}) {
      EXPECT_EQ(native_mulmod_shoup(m, a, native_multiplier(m, 0)), 0u);
      EXPECT_EQ(native_mulmod_shoup(m, 0, native_multiplier(m, a)), 0u);
      EXPECT_EQ(native_mulmod_shoup(m, a, native_multiplier(m, 1)), a);
      EXPECT_EQ(native_mulmod(m, a, 1), a);
      EXPECT_EQ(native_powmod(m, a, 1), a);
      EXPECT_EQ(native_powmod(m, a, 0), 1u);
    }
    EXPECT_EQ(native_mulmod_shoup(m, p - 1, native_multiplier(m, p - 1)), 1u);
    EXPECT_EQ(native_mulmod(m, p - 1, p - 1), 1u);
    EXPECT_EQ(native_powmod(m, 0, 5), 0u);
    EXPECT_EQ(native_powmod(m, p - 1, 2), 1u);
    EXPECT_EQ(native_from_mont(m, p), 0u);  // p stands for 0 in [0, 2p)
  }
}

TEST(NativePowers, PowersAndBatchesEqualExact) {
  std::mt19937_64 rng(5);
  for_each_prime(rng, 1, [&](const native_mod_t &m, uint64_t p) {
    for (int i = 0; i < 50; i++) {
      uint64_t b = test_operand(rng, p);
      uint64_t e = i < 5 ? (uint64_t)i : i < 10 ? p - 1 - (uint64_t)(i - 5) : rng() >> (rng() % 64);
      ASSERT_EQ(native_powmod(m, b, e), powmod_exact(b, e, p)) << b << "^" << e << " mod " << p;
    }
    for (uint32_t n : {0u, 1u, 2u, 7u, 61u}) {
      std::vector<uint64_t> b(n), r(n, 12345), expected(n);
      const uint64_t e = rng() % p;
      for (uint32_t i = 0; i < n; i++) {
        b[i] = test_operand(rng, p);
        expected[i] = powmod_exact(b[i], e, p);
      }
      native_powmod_batch(m, b.data(), r.data(), n, e);
      ASSERT_EQ(r, expected) << "n " << n << " mod " << p;
    }
  });
}

// Every routine of NATIVE_INVERSE_ROUTINES on the primes of its domain,
// with counts around the lanes of a vector and of a scalar routine's chains;
// nothing past n is written.
class NativeInverseTest : public ::testing::TestWithParam<native_inverse_entry_t> {};

TEST_P(NativeInverseTest, SimultaneousInversionEqualsExact) {
  const native_inverse_entry_t routine = GetParam();
  if (const char *missing = cpu_missing_feature(routine.features))
    GTEST_SKIP() << "no " << missing << " here";
  std::mt19937_64 rng(3);
  const auto check = [&](const native_mod_t &m, uint64_t p) {
    if (p >= routine.p_limit) return;
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 40u, 121u}) {
      std::vector<uint64_t> a(n), inv(n + 1, 777), expected(n);
      for (uint32_t i = 0; i < n; i++) {
        do a[i] = test_operand(rng, p); while (a[i] == 0);
        expected[i] = inverse_exact(a[i], p);
      }
      routine.function(m, a.data(), inv.data(), n);
      ASSERT_EQ(std::vector<uint64_t>(inv.begin(), inv.begin() + n), expected) << p;
      ASSERT_EQ(inv[n], 777u);  // nothing past n
    }
  };
  for_each_prime(rng, 1, check);
  for (uint64_t p : {previous_prime((1ull << 51) - 1), next_prime(1ull << 51)}) {
    native_mod_t m;
    native_mod_init(&m, p);
    check(m, p);
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, NativeInverseTest, ::testing::ValuesIn(NATIVE_INVERSE_ROUTINES),
                         [](const auto &info) { return std::string(info.param.name); });

// The binary inverse on operands at the edges, powers of two (all twos
// removed at once), and random ones, with the power of two it divides out
// below, at and above 64.
TEST(NativeInverses, InverseEqualsExact) {
  std::mt19937_64 rng(29);
  for_each_prime(rng, 2, [&](const native_mod_t &m, uint64_t p) {
    std::vector<uint64_t> a = {1, p - 1, p - 2, p / 2, p / 2 + 1};
    for (uint64_t two = 2; two < p; two <<= 1) a.push_back(two);
    for (int i = 0; i < 300; i++) a.push_back(test_operand(rng, p));
    for (uint64_t x : a) {
      if (x == 0 || x >= p) continue;
      ASSERT_EQ(native_inverse(m, x), inverse_exact(x, p)) << x << " mod " << p;
    }
  });
}

TEST(NativeInverses, InverseOf5EqualsExact) {
  std::mt19937_64 rng(3);
  for_each_prime(rng, 1, [&](const native_mod_t &, uint64_t p) {
    if (p > 5) {
      EXPECT_EQ(native_inverse_of_5(p), inverse_exact(5, p)) << p;
    }
  });
}

}  // namespace

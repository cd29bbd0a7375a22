// The modulus context and the products, squares and powers of mulmod.h
// against exact 128-bit arithmetic, on primes across the whole range below
// 2^62 and on operands biased to the edges.
#include "arith/mulmod.h"
#include "arith/mulmod_sse2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "arith_cases.h"
#include "reference.h"

namespace {

typedef std::initializer_list<uint64_t> u64_list;

uint16_t control_word() {
  uint16_t w;
  __asm__ volatile("fnstcw %0" : "=m"(w));
  return w;
}

void set_control_word(uint16_t w) { __asm__ volatile("fldcw %0" : : "m"(w)); }

// Restores the control word the test started with, whatever the test did.
class MulmodTest : public ::testing::Test {
 protected:
  void SetUp() override { initial_word = control_word(); }
  void TearDown() override { set_control_word(initial_word); }
  uint16_t initial_word = 0;
};

// check(ctx, p) for each test prime with its SSE2 context open (the x87
// products use its x87 member), closed also when check fails.
template <class CHECK>
void for_each_prime(std::mt19937_64 &rng, int per_length, CHECK check) {
  for_each_test_prime(rng, per_length, [&](uint64_t p) {
    mulmod_sse2_t ctx;
    mulmod_init_sse2(&ctx, p);
    check(ctx, p);
    mulmod_fini(&ctx.x87);
  });
}

TEST_F(MulmodTest, ProductsEqualExactResidues) {
  std::mt19937_64 rng(20240611);
  for_each_prime(rng, 6, [&](const mulmod_sse2_t &sse2, uint64_t p) {
    const mulmod_t &ctx = sse2.x87;
    for (int i = 0; i < 3000; i++) {
      uint64_t a = test_operand(rng, p), b = test_operand(rng, p);
      uint64_t expected = mulmod_exact(a, b, p);
      ASSERT_EQ(mulmod64_pre(ctx, a, mulmod_scale(ctx, b)), expected) << a << " * " << b << " mod " << p;
      ASSERT_EQ(mulmod64(ctx, a, b), expected) << a << " * " << b << " mod " << p;
      ASSERT_EQ(sqrmod64(ctx, a), mulmod_exact(a, a, p)) << a << "^2 mod " << p;
    }
  });
}

// The estimate is never above the true quotient and at most one below it;
// under round-to-nearest it would exceed it now and then, so this checks the
// mode the context sets, not just the corrected results.
TEST_F(MulmodTest, QuotientEstimateIsFloorOrOneBelow) {
  std::mt19937_64 rng(7);
  for_each_prime(rng, 2, [&](const mulmod_sse2_t &sse2, uint64_t p) {
    const mulmod_t &ctx = sse2.x87;
    for (int i = 0; i < 2000; i++) {
      uint64_t a = test_operand(rng, p), b = test_operand(rng, p);
      uint64_t floor_q = (uint64_t)((u128)a * b / p);
      uint64_t q_pre = truncate_to_u64(to_long_double(a) * mulmod_scale(ctx, b).s);
      uint64_t q_var = truncate_to_u64(mulmod_product(ctx, a, b) * ctx.inv);
      ASSERT_LE(q_pre, floor_q) << a << " * " << b << " mod " << p;
      ASSERT_GE(q_pre + 1, floor_q) << a << " * " << b << " mod " << p;
      ASSERT_LE(q_var, floor_q) << a << " * " << b << " mod " << p;
      ASSERT_GE(q_var + 1, floor_q) << a << " * " << b << " mod " << p;
    }
  });
}

TEST_F(MulmodTest, ExtremeOperands) {
  for (uint64_t p : extreme_primes()) {
    mulmod_t ctx;
    mulmod_init(&ctx, p);
    for (uint64_t a : u64_list{0, 1, p - 1}) {
      EXPECT_EQ(mulmod64_pre(ctx, a, mulmod_scale(ctx, 0)), 0u);
      EXPECT_EQ(mulmod64_pre(ctx, 0, mulmod_scale(ctx, a)), 0u);
      EXPECT_EQ(mulmod64(ctx, a, 0), 0u);
      EXPECT_EQ(mulmod64(ctx, 0, a), 0u);
      EXPECT_EQ(mulmod64(ctx, a, 1), a);
    }
    EXPECT_EQ(mulmod64_pre(ctx, p - 1, mulmod_scale(ctx, p - 1)), 1u);
    EXPECT_EQ(mulmod64(ctx, p - 1, p - 1), 1u);
    EXPECT_EQ(sqrmod64(ctx, p - 1), 1u);
    mulmod_fini(&ctx);
  }
}

// For the largest prime with a = b = p - 1 both estimates fall one short,
// so the remainder before correction lies in [p, 2p).
TEST_F(MulmodTest, LargestPrimeNeedsTheCorrection) {
  const uint64_t p = P_MAX, a = p - 1;
  mulmod_t ctx;
    mulmod_init(&ctx, p);
  uint64_t floor_q = (uint64_t)((u128)a * a / p);
  uint64_t q_pre = truncate_to_u64(to_long_double(a) * mulmod_scale(ctx, a).s);
  uint64_t q_var = truncate_to_u64(mulmod_product(ctx, a, a) * ctx.inv);
  EXPECT_EQ(q_pre, floor_q - 1);
  EXPECT_EQ(q_var, floor_q - 1);
  uint64_t t = a * a - q_pre * p;
  EXPECT_GE(t, p);
  EXPECT_LT(t, 2 * p);
  EXPECT_EQ(mulmod_correct(t, p), 1u);
  mulmod_fini(&ctx);
}

// Both powers of the x87 code path, in the SSE2 context.
uint64_t x87_power(const mulmod_sse2_t &ctx, uint64_t b, uint64_t e) { return powmod64(ctx.x87, b, e); }

const struct {
  const char *name;
  uint64_t (*power)(const mulmod_sse2_t &, uint64_t, uint64_t);
} POWERS[] = {{"powmod64", x87_power}, {"powmod64_sse2", powmod64_sse2}};

TEST_F(MulmodTest, PowersEqualExactPowers) {
  std::mt19937_64 rng(99);
  for_each_prime(rng, 3, [&](const mulmod_sse2_t &ctx, uint64_t p) {
    std::vector<std::pair<uint64_t, uint64_t>> cases;  // base, exponent
    for (int i = 0; i < 200; i++)
      cases.push_back({test_operand(rng, p), i < 100 ? rng() : rng() >> (rng() % 64)});
    for (uint64_t b : u64_list{0, 1, 2, p - 1})
      for (uint64_t e : u64_list{0, 1, 2, 3, p - 1, p - 2, ~0ull}) cases.push_back({b, e});
    for (const auto &[b, e] : cases) {
      const uint64_t expected = powmod_exact(b, e, p);
      for (const auto &f : POWERS)
        ASSERT_EQ(f.power(ctx, b, e), expected) << f.name << ": " << b << "^" << e << " mod " << p;
    }
  });
}

// The interleaved powers of the power-residue test, for runs of every
// length up to 9 and exponents with long and short runs of bits.
TEST_F(MulmodTest, BatchPowersEqualExactPowers) {
  std::mt19937_64 rng(98);
  for (uint64_t p : test_primes(rng, 1)) {
    mulmod_t ctx;
    mulmod_init(&ctx, p);
    for (uint32_t n = 0; n <= 9; n++) {
      const uint64_t e = n % 3 == 0 ? rng() % p : n % 3 == 1 ? p - 1 : rng() >> (rng() % 64);
      std::vector<uint64_t> b(n), r(n, 12345);
      for (uint64_t &x : b) x = test_operand(rng, p);
      const std::vector<uint64_t> base = b;
      powmod64_batch(ctx, b.data(), r.data(), n, e);
      for (uint32_t i = 0; i < n; i++)
        ASSERT_EQ(r[i], powmod_exact(base[i], e, p)) << base[i] << "^" << e << " mod " << p;
    }
    mulmod_fini(&ctx);
  }
}

TEST_F(MulmodTest, SmallPowers) {
  const uint64_t p = 1000003;
  const struct {
    uint64_t b, e, power;
  } cases[] = {{5, 0, 1}, {12345, 1, 12345}, {0, 7, 0}, {3, p - 1, 1} /* Fermat */};
  mulmod_sse2_t ctx;
  mulmod_init_sse2(&ctx, p);
  for (const auto &c : cases)
    for (const auto &f : POWERS) EXPECT_EQ(f.power(ctx, c.b, c.e), c.power) << f.name << ": " << c.b << "^" << c.e;
  mulmod_fini(&ctx.x87);
}

TEST_F(MulmodTest, SseContextBroadcastsTheModulus) {
  const uint64_t p = P_MAX;
  mulmod_sse2_t sse2;
  mulmod_init_sse2(&sse2, p);
  EXPECT_EQ(sse2.x87.p, p);
  EXPECT_EQ(lanes_of(sse2.p), (std::array<uint64_t, 2>{p, p}));
  EXPECT_EQ(lanes_of(sse2.p_high), (std::array<uint64_t, 2>{p >> 32, p >> 32}));
  mulmod_fini(&sse2.x87);
}

TEST_F(MulmodTest, ContextSetsAndRestoresTheMode) {
  // Start from 53-bit precision and rounding up, with infinity control
  // (bit 12) clear, so every mode bit has to change.
  const uint16_t before = (uint16_t)((initial_word & 0xE0FF) | 0x0A00);
  set_control_word(before);
  mulmod_t ctx;
  mulmod_init(&ctx, 1000003);
  EXPECT_EQ(ctx.mode, before);
  EXPECT_EQ(control_word(), before | 0x0F00);
  // Under the context fistp truncates: 7/2 becomes 3, not 4.
  EXPECT_EQ(truncate_to_u64(to_long_double(7) / 2), 3u);
  // A bit outside 8-11 changed while the context was open stays changed.
  set_control_word(control_word() | 0x1000);
  mulmod_fini(&ctx);
  EXPECT_EQ(control_word(), (uint16_t)(before | 0x1000));
}

TEST_F(MulmodTest, SseContextSetsAndRestoresTheMode) {
  const uint16_t before = (uint16_t)((initial_word & 0xF0FF) | 0x0400);  // round down, 24 bits
  set_control_word(before);
  mulmod_sse2_t ctx;
  mulmod_init_sse2(&ctx, P_MAX);
  EXPECT_EQ(ctx.x87.mode, before);
  EXPECT_EQ(control_word(), before | 0x0F00);
  mulmod_fini(&ctx.x87);
  EXPECT_EQ(control_word(), before);
}

// The reciprocal comes out rounded toward zero even when the caller's mode
// rounds up: with inv = m * 2^-k (m the 64-bit significand),
// m * p <= 2^k < (m + 1) * p.
TEST_F(MulmodTest, ReciprocalIsRoundedTowardZero) {
  set_control_word((uint16_t)((initial_word & 0xF0FF) | 0x0B00));  // 64 bits, round up
  std::mt19937_64 rng(3);
  for_each_prime(rng, 1, [&](const mulmod_sse2_t &sse2, uint64_t p) {
    unsigned char bytes[10];
    memcpy(bytes, &sse2.x87.inv, 10);
    uint64_t m;
    memcpy(&m, bytes, 8);
    int exponent = (bytes[8] | bytes[9] << 8) & 0x7FFF;
    int k = 16383 + 63 - exponent;
    ASSERT_GE(k, 64);
    ASSERT_LT(k, 128);
    u128 power = (u128)1 << k;
    EXPECT_LE((u128)m * p, power) << p;
    EXPECT_GT((u128)(m + 1) * p, power) << p;
  });
}

// verify_factor opens and closes a context for the prime the engine's
// context is already open for: the outer mode, reciprocal and results stay.
TEST_F(MulmodTest, NestedContextForTheSameModulus) {
  std::mt19937_64 rng(5);
  for (uint64_t p : u64_list{4294967291, (1ull << 61) - 1, P_MAX}) {
    const uint16_t before = control_word();
    mulmod_sse2_t sse2;
    mulmod_init_sse2(&sse2, p);
    const mulmod_t &ctx = sse2.x87;
    uint64_t b = p - 3;
    const mulmod_pre_t s = mulmod_scale(ctx, b);
    std::vector<uint64_t> operands, results;
    for (int i = 0; i < 100; i++) {
      operands.push_back(test_operand(rng, p));
      results.push_back(mulmod64_pre(ctx, operands.back(), s));
    }
    mulmod_t inner;
    mulmod_init(&inner, p);
    EXPECT_EQ(inner.mode, before | 0x0F00);
    EXPECT_EQ(mulmod64(inner, p - 1, p - 1), 1u);
    EXPECT_EQ(powmod64(inner, b, p - 1), 1u);
    mulmod_fini(&inner);
    EXPECT_EQ(control_word(), before | 0x0F00);
    for (int i = 0; i < 100; i++) {
      ASSERT_EQ(mulmod64_pre(ctx, operands[i], s), results[i]);
      ASSERT_EQ(results[i], mulmod_exact(operands[i], b, p));
      ASSERT_EQ(mulmod64(ctx, operands[i], b), results[i]);
    }
    EXPECT_EQ(powmod64_sse2(sse2, b, p - 2), powmod_exact(b, p - 2, p));
    mulmod_fini(&ctx);
    EXPECT_EQ(control_word(), before);
  }
}

}  // namespace

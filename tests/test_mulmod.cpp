// The modulus context and the products, squares and powers of mulmod.h
// against exact 128-bit arithmetic, on primes across the whole range below
// 2^62 and on operands biased to the edges.
#include "arith/mulmod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "reference.h"

namespace {

typedef std::initializer_list<uint64_t> u64_list;

// Deterministic for every 64-bit n with these bases.
const uint64_t P_MAX = (1ull << 62) - 57;  // the largest prime below 2^62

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

// Primes from every bit length 2..62, a few fixed extremes first.
std::vector<uint64_t> test_primes(std::mt19937_64 &rng, int per_length) {
  std::vector<uint64_t> primes = {3,          5,          7,          65537,
                                  4294967291, 4294967311, (1ull << 61) - 1,
                                  3037000493, P_MAX};
  for (int bits = 3; bits <= 62; bits++) {
    for (int i = 0; i < per_length; i++) {
      uint64_t low = 1ull << (bits - 1);
      uint64_t x = low + rng() % low;
      x |= 1;
      while (!is_prime(x)) x += 2;
      if (x < (1ull << 62)) primes.push_back(x);
    }
  }
  return primes;
}

// Operands biased to the edges: 0, 1, 2, p-1, p-2, near p/2, near sqrt(p),
// and uniform ones.
uint64_t test_operand(std::mt19937_64 &rng, uint64_t p) {
  switch (rng() % 8) {
    case 0: {
      static const uint64_t small[] = {0, 1, 2};
      return small[rng() % 3] % p;
    }
    case 1: return p - 1 - rng() % (p < 16 ? 1 : 16);
    case 2: return (p / 2 + rng() % 8) % p;
    case 3: return (uint64_t)(__builtin_sqrt((double)p)) % p;
    default: return rng() % p;
  }
}

TEST_F(MulmodTest, ProductsEqualExactResidues) {
  std::mt19937_64 rng(20240611);
  for (uint64_t p : test_primes(rng, 6)) {
    uint16_t mode = mulmod_init(p);
    for (int i = 0; i < 3000; i++) {
      uint64_t a = test_operand(rng, p), b = test_operand(rng, p);
      uint64_t expected = mulmod_exact(a, b, p);
      ASSERT_EQ(mulmod64_pre(a, b, mulmod_scale(b)), expected) << a << " * " << b << " mod " << p;
      ASSERT_EQ(mulmod64(a, b), expected) << a << " * " << b << " mod " << p;
      ASSERT_EQ(sqrmod64(a), mulmod_exact(a, a, p)) << a << "^2 mod " << p;
    }
    mulmod_fini(mode);
  }
}

// The estimate is never above the true quotient and at most one below it;
// under round-to-nearest it would exceed it now and then, so this checks the
// mode the context sets, not just the corrected results.
TEST_F(MulmodTest, QuotientEstimateIsFloorOrOneBelow) {
  std::mt19937_64 rng(7);
  for (uint64_t p : test_primes(rng, 2)) {
    uint16_t mode = mulmod_init(p);
    for (int i = 0; i < 2000; i++) {
      uint64_t a = test_operand(rng, p), b = test_operand(rng, p);
      uint64_t floor_q = (uint64_t)((u128)a * b / p);
      uint64_t q_pre = truncate_to_u64(to_long_double(a) * mulmod_scale(b));
      uint64_t q_var = truncate_to_u64(mulmod_product(a, b) * mulmod_inv);
      ASSERT_LE(q_pre, floor_q);
      ASSERT_GE(q_pre + 1, floor_q);
      ASSERT_LE(q_var, floor_q);
      ASSERT_GE(q_var + 1, floor_q);
    }
    mulmod_fini(mode);
  }
}

TEST_F(MulmodTest, ExtremeOperands) {
  for (uint64_t p : u64_list{3, 5, 4294967291, (1ull << 61) - 1, P_MAX}) {
    uint16_t mode = mulmod_init(p);
    for (uint64_t a : u64_list{0, 1, p - 1}) {
      EXPECT_EQ(mulmod64_pre(a, 0, mulmod_scale(0)), 0u);
      EXPECT_EQ(mulmod64_pre(0, a, mulmod_scale(a)), 0u);
      EXPECT_EQ(mulmod64(a, 0), 0u);
      EXPECT_EQ(mulmod64(0, a), 0u);
      EXPECT_EQ(mulmod64(a, 1), a);
    }
    EXPECT_EQ(mulmod64_pre(p - 1, p - 1, mulmod_scale(p - 1)), 1u);
    EXPECT_EQ(mulmod64(p - 1, p - 1), 1u);
    EXPECT_EQ(sqrmod64(p - 1), 1u);
    mulmod_fini(mode);
  }
}

// For the largest prime with a = b = p - 1 both estimates fall one short,
// so the remainder before correction lies in [p, 2p).
TEST_F(MulmodTest, LargestPrimeNeedsTheCorrection) {
  const uint64_t p = P_MAX, a = p - 1;
  uint16_t mode = mulmod_init(p);
  uint64_t floor_q = (uint64_t)((u128)a * a / p);
  uint64_t q_pre = truncate_to_u64(to_long_double(a) * mulmod_scale(a));
  uint64_t q_var = truncate_to_u64(mulmod_product(a, a) * mulmod_inv);
  EXPECT_EQ(q_pre, floor_q - 1);
  EXPECT_EQ(q_var, floor_q - 1);
  uint64_t t = a * a - q_pre * p;
  EXPECT_GE(t, p);
  EXPECT_LT(t, 2 * p);
  EXPECT_EQ(mulmod_correct(t), 1u);
  mulmod_fini(mode);
}

TEST_F(MulmodTest, PowersEqualExactPowers) {
  std::mt19937_64 rng(99);
  for (uint64_t p : test_primes(rng, 3)) {
    uint16_t mode = mulmod_init_sse2(p);
    for (int i = 0; i < 200; i++) {
      uint64_t b = test_operand(rng, p);
      uint64_t e = i < 100 ? rng() : rng() >> (rng() % 64);
      uint64_t expected = powmod_exact(b, e, p);
      ASSERT_EQ(powmod64(b, e, p), expected) << b << "^" << e << " mod " << p;
      ASSERT_EQ(powmod64_sse2(b, e, p), expected) << b << "^" << e << " mod " << p;
    }
    for (uint64_t b : u64_list{0, 1, 2, p - 1}) {
      for (uint64_t e : u64_list{0, 1, 2, 3, p - 1, p - 2, ~0ull}) {
        uint64_t expected = powmod_exact(b, e, p);
        ASSERT_EQ(powmod64(b, e, p), expected) << b << "^" << e << " mod " << p;
        ASSERT_EQ(powmod64_sse2(b, e, p), expected) << b << "^" << e << " mod " << p;
      }
    }
    mulmod_fini(mode);
  }
}

TEST_F(MulmodTest, SmallPowers) {
  const uint64_t p = 1000003;
  uint16_t mode = mulmod_init_sse2(p);
  EXPECT_EQ(powmod64(5, 0, p), 1u);
  EXPECT_EQ(powmod64_sse2(5, 0, p), 1u);
  EXPECT_EQ(powmod64(12345, 1, p), 12345u);
  EXPECT_EQ(powmod64_sse2(12345, 1, p), 12345u);
  EXPECT_EQ(powmod64(0, 7, p), 0u);
  EXPECT_EQ(powmod64_sse2(0, 7, p), 0u);
  EXPECT_EQ(powmod64(3, p - 1, p), 1u);  // Fermat
  EXPECT_EQ(powmod64_sse2(3, p - 1, p), 1u);
  mulmod_fini(mode);
}

TEST_F(MulmodTest, SseContextBroadcastsTheModulus) {
  const uint64_t p = P_MAX;
  uint16_t mode = mulmod_init_sse2(p);
  EXPECT_EQ(mulmod_p, p);
  EXPECT_EQ(mulmod_p_sse2[0], p);
  EXPECT_EQ(mulmod_p_sse2[1], p);
  EXPECT_EQ(mulmod_p_high_sse2[0], p >> 32);
  EXPECT_EQ(mulmod_p_high_sse2[1], p >> 32);
  EXPECT_EQ((uintptr_t)mulmod_p_sse2 % 16, 0u);
  EXPECT_EQ((uintptr_t)mulmod_p_high_sse2 % 16, 0u);
  mulmod_fini(mode);
}

TEST_F(MulmodTest, ContextSetsAndRestoresTheMode) {
  // Start from 53-bit precision and rounding up, with infinity control
  // (bit 12) clear, so every mode bit has to change.
  const uint16_t before = (uint16_t)((initial_word & 0xE0FF) | 0x0A00);
  set_control_word(before);
  uint16_t saved = mulmod_init(1000003);
  EXPECT_EQ(saved, before);
  EXPECT_EQ(control_word(), before | 0x0F00);
  // Under the context fistp truncates: 7/2 becomes 3, not 4.
  EXPECT_EQ(truncate_to_u64(to_long_double(7) / 2), 3u);
  // A bit outside 8-11 changed while the context was open stays changed.
  set_control_word(control_word() | 0x1000);
  mulmod_fini(saved);
  EXPECT_EQ(control_word(), (uint16_t)(before | 0x1000));
}

TEST_F(MulmodTest, SseContextSetsAndRestoresTheMode) {
  const uint16_t before = (uint16_t)((initial_word & 0xF0FF) | 0x0400);  // round down, 24 bits
  set_control_word(before);
  uint16_t saved = mulmod_init_sse2(P_MAX);
  EXPECT_EQ(saved, before);
  EXPECT_EQ(control_word(), before | 0x0F00);
  mulmod_fini(saved);
  EXPECT_EQ(control_word(), before);
}

// The reciprocal comes out rounded toward zero even when the caller's mode
// rounds up: with inv = m * 2^-k (m the 64-bit significand),
// m * p <= 2^k < (m + 1) * p.
TEST_F(MulmodTest, ReciprocalIsRoundedTowardZero) {
  set_control_word((uint16_t)((initial_word & 0xF0FF) | 0x0B00));  // 64 bits, round up
  std::mt19937_64 rng(3);
  for (uint64_t p : test_primes(rng, 1)) {
    uint16_t saved = mulmod_init(p);
    unsigned char bytes[10];
    memcpy(bytes, &mulmod_inv, 10);
    uint64_t m;
    memcpy(&m, bytes, 8);
    int exponent = (bytes[8] | bytes[9] << 8) & 0x7FFF;
    int k = 16383 + 63 - exponent;
    ASSERT_GE(k, 64);
    ASSERT_LT(k, 128);
    u128 power = (u128)1 << k;
    EXPECT_LE((u128)m * p, power) << p;
    EXPECT_GT((u128)(m + 1) * p, power) << p;
    mulmod_fini(saved);
  }
}

// verify_factor opens and closes a context for the prime the engine's
// context is already open for: the outer mode, reciprocal and results stay.
TEST_F(MulmodTest, NestedContextForTheSameModulus) {
  std::mt19937_64 rng(5);
  for (uint64_t p : u64_list{4294967291, (1ull << 61) - 1, P_MAX}) {
    const uint16_t before = control_word();
    uint16_t outer = mulmod_init_sse2(p);
    long double inv = mulmod_inv;
    uint64_t b = p - 3;
    long double s = mulmod_scale(b);
    std::vector<uint64_t> operands, results;
    for (int i = 0; i < 100; i++) {
      operands.push_back(test_operand(rng, p));
      results.push_back(mulmod64_pre(operands.back(), b, s));
    }
    uint16_t inner = mulmod_init(p);
    EXPECT_EQ(inner, before | 0x0F00);
    EXPECT_EQ(mulmod64(p - 1, p - 1), 1u);
    EXPECT_EQ(powmod64(b, p - 1, p), 1u);
    mulmod_fini(inner);
    EXPECT_EQ(control_word(), before | 0x0F00);
    EXPECT_EQ(mulmod_p, p);
    EXPECT_EQ(memcmp(&inv, &mulmod_inv, 10), 0);
    for (int i = 0; i < 100; i++) {
      ASSERT_EQ(mulmod64_pre(operands[i], b, s), results[i]);
      ASSERT_EQ(results[i], mulmod_exact(operands[i], b, p));
      ASSERT_EQ(mulmod64(operands[i], b), results[i]);
    }
    EXPECT_EQ(powmod64_sse2(b, p - 2, p), powmod_exact(b, p - 2, p));
    mulmod_fini(outer);
    EXPECT_EQ(control_word(), before);
  }
}

TEST(Gcd32, Cases) {
  struct {
    uint32_t a, b, gcd;
  } cases[] = {{0, 0, 0},          {12, 0, 12},   {0, 12, 12},           {1, 1, 1},
               {720, 360, 360},    {360, 720, 360}, {17, 5, 1},          {4294967295u, 65535, 65535},
               {4294967295u, 4294967291u, 1}, {2147483648u, 1024, 1024}, {462, 1071, 21}};
  for (const auto &c : cases) EXPECT_EQ(gcd32(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

}  // namespace

// The small modular helpers of arith/small_mod.h against exact arithmetic:
// gcd32, the negated inverse of a small number, and the remainders of 32-
// and 64-bit numbers through reciprocals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "arith/small_mod.h"
#include "reference.h"

namespace {

TEST(Gcd32, Cases) {
  struct {
    uint32_t a, b, gcd;
  } cases[] = {{0, 0, 0},          {12, 0, 12},   {0, 12, 12},           {1, 1, 1},
               {720, 360, 360},    {360, 720, 360}, {17, 5, 1},          {4294967295u, 65535, 65535},
               {4294967295u, 4294967291u, 1}, {2147483648u, 1024, 1024}, {462, 1071, 21}};
  for (const auto &c : cases) EXPECT_EQ(gcd32(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

TEST(NegInverse, AgainstExactInverse) {
  std::mt19937_64 rng(31337);
  int checked = 0;
  for (int trial = 0; trial < 4000; trial++) {
    int bits = 3 + trial % 60;
    uint64_t p = next_prime((rng() >> (64 - bits)) | (UINT64_C(1) << (bits - 1)) | 1);
    if (p >= UINT64_C(1) << 62) continue;
    uint64_t limit = std::min<uint64_t>(p - 1, UINT32_MAX);
    if (limit < 2) continue;
    uint32_t a = (uint32_t)(2 + rng() % (limit - 1));
    // Quotients above 9 after the first step: a just above a multiple of p mod a.
    if (trial % 5 == 0 && p > 1000) a = (uint32_t)std::min<uint64_t>(limit, 1000 + rng() % 50);
    for (int32_t c : {-1, +1}) {
      uint64_t v = neg_inverse(a, c, p);
      ASSERT_LT(v, p);
      uint64_t product = mulmod_exact(v, a, p);
      ASSERT_EQ(product, c < 0 ? 1 : p - 1) << "a " << a << " p " << p << " c " << c;
    }
    checked++;
  }
  EXPECT_GT(checked, 3000);
}

// The remainder by a Legendre table length through its reciprocal, on
// random operands and on the extremes: d = 1 (whose reciprocal wraps to 0),
// d and x near 2^32, x a multiple of d and one below.
TEST(ModByReciprocal, EqualsTheRemainder) {
  std::mt19937_64 rng(7);
  std::vector<std::pair<uint32_t, uint32_t>> cases = {
      {0, 1}, {UINT32_MAX, 1}, {UINT32_MAX, UINT32_MAX}, {UINT32_MAX - 1, UINT32_MAX},
      {UINT32_MAX, 2}, {UINT32_MAX, 0x80000000u}, {0x7FFFFFFFu, 0x80000000u}, {360 * 7, 360},
      {360 * 7 - 1, 360}};
  for (int i = 0; i < 100000; i++) {
    const uint32_t d = std::max<uint32_t>(1, (uint32_t)(rng() >> (32 + rng() % 32)));
    cases.push_back({(uint32_t)rng(), d});
    cases.push_back({(uint32_t)(rng() % 8) * d, d});
  }
  for (const auto &[x, d] : cases)
    ASSERT_EQ(mod_by_reciprocal(x, d, reciprocal_32(d)), x % d) << x << " " << d;
}

TEST(NegInverse, EdgeCases) {
  const uint64_t big = (UINT64_C(1) << 62) - 57;
  for (uint64_t p : {UINT64_C(7), UINT64_C(11), UINT64_C(1000003), big}) {
    EXPECT_EQ(mulmod_exact(neg_inverse(5, -1, p), 5, p), 1u) << p;
    EXPECT_EQ(neg_inverse(2, -1, p), (p + 1) / 2) << p;
  }
  // p mod a = 1: the first division settles it.
  uint64_t p = 1000003;  // 1000003 = 6*166667 + 1
  EXPECT_EQ(neg_inverse(6, +1, p), p / 6);
  EXPECT_EQ(neg_inverse(6, -1, p), p - p / 6);
  // a above p: the first quotient is 0.
  EXPECT_EQ(mulmod_exact(neg_inverse(100, -1, 7), 100 % 7, 7), 1u);
  EXPECT_EQ(mulmod_exact(neg_inverse(4000000000u, +1, big), 4000000000u, big), big - 1);
  // Fibonacci neighbours make every quotient 1; a long run of them.
  EXPECT_EQ(mulmod_exact(neg_inverse(2971215073u, -1, big), 2971215073u, big), 1u);
}

// The remainder of a 64-bit number through a 32-bit reciprocal, as the
// Legendre groups take it per prime: random operands across every size of
// d, and the extremes (d = 1, d near 2^32, n near 2^64, n a multiple of d
// and one below, where the estimate is most often one short).
TEST(ModByReciprocal64, EqualsTheRemainder) {
  std::mt19937_64 rng(5);
  std::vector<std::pair<uint64_t, uint32_t>> cases = {
      {0, 1},          {UINT64_MAX, 1},          {UINT64_MAX, UINT32_MAX},
      {UINT64_MAX, 2}, {UINT64_MAX - 1, 3},      {(UINT64_C(1) << 61) - 1, 360},
      {UINT64_MAX / UINT32_MAX * UINT32_MAX, UINT32_MAX},
      {UINT64_MAX / UINT32_MAX * UINT32_MAX - 1, UINT32_MAX}};
  for (int i = 0; i < 100000; i++) {
    const uint32_t d = std::max<uint32_t>(1, (uint32_t)(rng() >> (32 + rng() % 32)));
    const uint64_t n = rng() >> rng() % 64;
    cases.push_back({n, d});
    cases.push_back({n / d * d, d});
    if (n >= d) cases.push_back({n / d * d - 1, d});
  }
  for (const auto &[n, d] : cases)
    ASSERT_EQ(mod_64_by_reciprocal(n, d, reciprocal_64(d)), n % d) << n << " " << d;
}

}  // namespace

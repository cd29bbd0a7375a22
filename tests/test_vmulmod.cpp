// The batch routines of both code paths against exact 128-bit products:
// values, the exact number of elements each count processes (what is
// written and what is left alone), and the in-place and src + chunk forms.
#include "arith/vmulmod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "arith/mulmod.h"
#include "reference.h"

namespace {

typedef void (*batch_fn_t)(const uint64_t *, uint64_t *, int32_t, long double);

int32_t round_up(int32_t n, int32_t multiple) { return (n + multiple - 1) / multiple * multiple; }

// Elements processed for a count n.
int32_t even_count(int32_t n) { return n <= 2 ? 2 : round_up(n, 2); }
int32_t count_of_8(int32_t n) { return n <= 2 ? 2 : n <= 4 ? 4 : round_up(n, 4); }
int32_t quad_count(int32_t n) { return n <= 4 ? 4 : round_up(n, 4); }

struct routine_t {
  batch_fn_t function;
  const char *name;
  bool sse2;          // its multiplier comes from vmul_set_sse2
  int32_t chunk;      // the offset of the src + chunk form
  int32_t (*processed)(int32_t n);
  bool aligned_src, aligned_dst;
};

void PrintTo(const routine_t &r, std::ostream *os) { *os << r.name; }

const routine_t ROUTINES[] = {
    {vmulmod_2, "vmulmod_2", false, 2, even_count, false, false},
    {vmulmod_4, "vmulmod_4", false, 4, even_count, false, false},
    {vmulmod_8, "vmulmod_8", false, 8, count_of_8, false, false},
    {vmulmod_sse2_2, "vmulmod_sse2_2", true, 2, even_count, false, false},
    {vmulmod_sse2_4, "vmulmod_sse2_4", true, 4, quad_count, true, false},
    {vmulmod_sse2_8, "vmulmod_sse2_8", true, 8, quad_count, true, true},
    {vmulmod_sse2_16, "vmulmod_sse2_16", true, 16, quad_count, true, true},
};

const uint64_t UNTOUCHED = 0xDEADBEEFDEADBEEFull;
const int SPACE = 256;

const uint64_t PRIMES[] = {3, 65537, 4294967291, 4294967311, 1000000000000000003,
                           (1ull << 61) - 1, (1ull << 62) - 57};

class VmulmodTest : public ::testing::TestWithParam<routine_t> {
 protected:
  long double set_multiplier(uint64_t b) {
    return GetParam().sse2 ? vmul_set_sse2(b) : vmul_set(b);
  }
  uint16_t open(uint64_t p) { return mulmod_init_sse2(p); }
  // An unaligned routine gets 8-byte but not 16-byte aligned arrays, so a
  // stray 128-bit access would fault.
  int offset(bool aligned) { return aligned ? 0 : 1; }
  std::mt19937_64 rng{12345};
};

TEST_P(VmulmodTest, SeparateDestination) {
  const routine_t &r = GetParam();
  alignas(64) uint64_t src[SPACE], dst[SPACE];
  for (uint64_t p : PRIMES) {
    uint16_t mode = open(p);
    for (int32_t n = -3; n <= 70; n++) {
      uint64_t b = n == 0 ? p - 1 : rng() % p;
      uint64_t *s_base = src + offset(r.aligned_src), *d_base = dst + offset(r.aligned_dst);
      for (int i = 0; i < SPACE - 1; i++) s_base[i] = i < 4 ? p - 1 - i % 2 : rng() % p;
      for (int i = 0; i < SPACE - 1; i++) d_base[i] = UNTOUCHED;
      std::vector<uint64_t> before(s_base, s_base + SPACE - 1);
      long double s = set_multiplier(b);
      r.function(s_base, d_base, n, s);
      int32_t k = r.processed(n);
      for (int i = 0; i < k; i++)
        ASSERT_EQ(d_base[i], mulmod_exact(before[i], b, p)) << r.name << " n=" << n << " i=" << i << " p=" << p;
      for (int i = k; i < SPACE - 1; i++)
        ASSERT_EQ(d_base[i], UNTOUCHED) << r.name << " n=" << n << " wrote element " << i;
      ASSERT_TRUE(std::equal(before.begin(), before.end(), s_base)) << r.name << " changed src";
    }
    mulmod_fini(mode);
  }
}

// The giant steps multiply the targets in place.
TEST_P(VmulmodTest, InPlace) {
  const routine_t &r = GetParam();
  alignas(64) uint64_t a[SPACE];
  for (uint64_t p : PRIMES) {
    uint16_t mode = open(p);
    for (int32_t n = -1; n <= 70; n++) {
      uint64_t b = rng() % p;
      uint64_t *base = a + offset(r.aligned_src);
      for (int i = 0; i < SPACE - 1; i++) base[i] = rng() % p;
      std::vector<uint64_t> before(base, base + SPACE - 1);
      long double s = set_multiplier(b);
      r.function(base, base, n, s);
      int32_t k = r.processed(n);
      for (int i = 0; i < k; i++)
        ASSERT_EQ(base[i], mulmod_exact(before[i], b, p)) << r.name << " n=" << n << " i=" << i;
      for (int i = k; i < SPACE - 1; i++) ASSERT_EQ(base[i], before[i]) << r.name << " n=" << n << " i=" << i;
    }
    mulmod_fini(mode);
  }
}

// The baby steps and ladders call a routine with dst = src + chunk: every
// chunk reads what the previous one wrote, which extends the progression.
TEST_P(VmulmodTest, ExtendsAProgression) {
  const routine_t &r = GetParam();
  alignas(64) uint64_t a[SPACE];
  for (uint64_t p : PRIMES) {
    uint16_t mode = open(p);
    for (int32_t n = -2; n <= 70; n++) {
      uint64_t b = rng() % p;
      for (int i = 0; i < SPACE; i++) a[i] = UNTOUCHED;
      for (int i = 0; i < r.chunk; i++) a[i] = rng() % p;
      long double s = set_multiplier(b);
      r.function(a, a + r.chunk, n, s);
      int32_t k = r.processed(n);
      for (int i = r.chunk; i < r.chunk + k; i++)
        ASSERT_EQ(a[i], mulmod_exact(a[i - r.chunk], b, p)) << r.name << " n=" << n << " i=" << i;
      for (int i = r.chunk + k; i < SPACE; i++) ASSERT_EQ(a[i], UNTOUCHED) << r.name << " n=" << n << " i=" << i;
    }
    mulmod_fini(mode);
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, VmulmodTest, ::testing::ValuesIn(ROUTINES),
                         [](const ::testing::TestParamInfo<routine_t> &info) {
                           return std::string(info.param.name);
                         });

// The ladder cases: with Q = 60 the 8-wide x87 routine gets n = 52 and the
// 16-wide SSE2 routine n = 44 (from T + 17, 16-byte aligned when T + 1 is);
// nothing past T[60] may change.
TEST(VmulmodLadder, WritesExactlyUpToQ) {
  const uint64_t p = (1ull << 62) - 57, b = 123456789012345ull;
  alignas(64) uint64_t t[80];
  uint16_t mode = mulmod_init_sse2(p);
  struct {
    batch_fn_t function;
    bool sse2;
    int width;
  } cases[] = {{vmulmod_8, false, 8}, {vmulmod_sse2_16, true, 16}, {vmulmod_sse2_8, true, 8}};
  for (const auto &c : cases) {
    uint64_t *ladder = t + 1;  // ladder + 1 is 16-byte aligned
    for (int i = 0; i < 79; i++) ladder[i] = UNTOUCHED;
    ladder[0] = 1;
    for (int i = 1; i <= c.width; i++) ladder[i] = mulmod_exact(ladder[i - 1], b, p);
    long double s = c.sse2 ? vmul_set_sse2(ladder[c.width]) : vmul_set(ladder[c.width]);
    c.function(ladder + 1, ladder + 1 + c.width, 60 - c.width, s);
    for (int i = 1; i <= 60; i++) ASSERT_EQ(ladder[i], mulmod_exact(ladder[i - 1], b, p)) << i;
    for (int i = 61; i < 79; i++) ASSERT_EQ(ladder[i], UNTOUCHED) << i;
  }
  mulmod_fini(mode);
}

TEST(VmulSet, X87SetterWritesOnlyTheLowLane) {
  const uint64_t p = 1000000007, b = 999999999;
  uint16_t mode = mulmod_init_sse2(p);
  vmul_b_sse2[1] = 11;
  vmul_b_high_sse2[0] = vmul_b_high_sse2[1] = 22;
  long double s = vmul_set(b);
  long double expected = mulmod_scale(b);
  EXPECT_EQ(memcmp(&s, &expected, 10), 0);
  EXPECT_EQ(vmul_b_sse2[0], b);
  EXPECT_EQ(vmul_b_sse2[1], 11u);
  EXPECT_EQ(vmul_b_high_sse2[0], 22u);
  EXPECT_EQ(vmul_b_high_sse2[1], 22u);
  mulmod_fini(mode);
}

TEST(VmulSet, Sse2SetterBroadcasts) {
  const uint64_t p = (1ull << 62) - 57, b = p - 2;
  uint16_t mode = mulmod_init_sse2(p);
  long double s = vmul_set_sse2(b);
  long double expected = mulmod_scale(b);
  EXPECT_EQ(memcmp(&s, &expected, 10), 0);
  EXPECT_EQ(vmul_b_sse2[0], b);
  EXPECT_EQ(vmul_b_sse2[1], b);
  EXPECT_EQ(vmul_b_high_sse2[0], b >> 32);
  EXPECT_EQ(vmul_b_high_sse2[1], b >> 32);
  EXPECT_EQ((uintptr_t)vmul_b_sse2 % 16, 0u);
  EXPECT_EQ((uintptr_t)vmul_b_high_sse2 % 16, 0u);
  mulmod_fini(mode);
}

// The x87 routines read only the low lane of the multiplier and the plain
// modulus, so they also run in the x87 context after vmul_set.
TEST(VmulSet, X87RoutinesRunInTheX87Context) {
  const uint64_t p = 4294967311ull, b = 4294967310ull;
  uint64_t a[8] = {1, 2, 3, 4, 5, 6, 7, p - 1}, d[8];
  uint16_t mode = mulmod_init(p);
  long double s = vmul_set(b);
  vmulmod_8(a, d, 8, s);
  for (int i = 0; i < 8; i++) EXPECT_EQ(d[i], mulmod_exact(a[i], b, p));
  mulmod_fini(mode);
}

}  // namespace

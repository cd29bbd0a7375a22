// The batch routines of both code paths against exact 128-bit products:
// values, the exact number of elements each count processes (what is
// written and what is left alone), and the in-place and src + chunk forms.
#include "arith/vmulmod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "arith/mulmod.h"
#include "arith_cases.h"
#include "reference.h"

namespace {

// Every routine as one type: the multiplier b made the routine's way.
typedef void (*batch_fn_t)(const mulmod_sse2_t &ctx, uint64_t b, const uint64_t *src,
                           uint64_t *dst, int32_t n);

template <vmulmod_x87_routine_t *F>
void x87_routine(const mulmod_sse2_t &ctx, uint64_t b, const uint64_t *src, uint64_t *dst, int32_t n) {
  F(ctx.x87, mulmod_scale(ctx.x87, b), src, dst, n);
}
template <vmulmod_sse2_routine_t *F>
void sse2_routine(const mulmod_sse2_t &ctx, uint64_t b, const uint64_t *src, uint64_t *dst, int32_t n) {
  F(ctx, vmul_set_sse2(ctx, b), src, dst, n);
}

int32_t round_up(int32_t n, int32_t multiple) { return (n + multiple - 1) / multiple * multiple; }

// Elements processed for a count n.
int32_t even_count(int32_t n) { return n <= 2 ? 2 : round_up(n, 2); }
int32_t count_of_8(int32_t n) { return n <= 2 ? 2 : n <= 4 ? 4 : round_up(n, 4); }
int32_t quad_count(int32_t n) { return n <= 4 ? 4 : round_up(n, 4); }

struct routine_t {
  batch_fn_t function;
  const char *name;
  int32_t chunk;      // the offset of the src + chunk form
  int32_t (*processed)(int32_t n);
  bool aligned_src, aligned_dst;
};

void PrintTo(const routine_t &r, std::ostream *os) { *os << r.name; }

const routine_t ROUTINES[] = {
    {x87_routine<vmulmod_2>, "vmulmod_2", 2, even_count, false, false},
    {x87_routine<vmulmod_4>, "vmulmod_4", 4, even_count, false, false},
    {x87_routine<vmulmod_8>, "vmulmod_8", 8, count_of_8, false, false},
    {sse2_routine<vmulmod_sse2_2>, "vmulmod_sse2_2", 2, even_count, false, false},
    {sse2_routine<vmulmod_sse2_4>, "vmulmod_sse2_4", 4, quad_count, true, false},
    {sse2_routine<vmulmod_sse2_8>, "vmulmod_sse2_8", 8, quad_count, true, true},
    {sse2_routine<vmulmod_sse2_16>, "vmulmod_sse2_16", 16, quad_count, true, true},
};

const uint64_t UNTOUCHED = 0xDEADBEEFDEADBEEFull;

// Where dst lies: a separate array, on src (in place, the giant steps), or
// at src + chunk (the baby steps and ladders: a geometric progression).
enum layout_t { SEPARATE, IN_PLACE, PROGRESSION };

class VmulmodTest : public ::testing::TestWithParam<routine_t> {
 protected:
  // Every count from -3 to 70 on the extremes and primes near 10^18: the
  // processed elements, and only those, hold the products. An unaligned
  // routine gets 8-byte but not 16-byte aligned arrays, so that a stray
  // 128-bit access would fault.
  void check_layout(layout_t layout) {
    const routine_t &r = GetParam();
    std::mt19937_64 rng(12345);
    std::vector<uint64_t> primes = extreme_primes();
    primes.push_back(1000000000000000003);
    for (uint64_t p : primes) {
      mulmod_sse2_t ctx;
      mulmod_init_sse2(&ctx, p);
      for (int32_t n = -3; n <= 70; n++) {
        const uint64_t b = n == 0 ? p - 1 : rng() % p;
        const size_t half = 128, src = r.aligned_src ? 0 : 1;
        const size_t dst = layout == SEPARATE      ? half + (r.aligned_dst ? 0 : 1)
                           : layout == IN_PLACE ? src
                                                : src + r.chunk;
        std::vector<uint64_t> mem(2 * half, UNTOUCHED);
        if ((uintptr_t)mem.data() % 16 != 0) ADD_FAILURE() << "memory not 16-byte aligned";
        if (HasFailure()) break;
        for (size_t i = 0; i < half; i++) mem[i] = i < 4 ? p - 1 - i % 2 : rng() % p;
        expect_batch(mem, src, dst, r.processed(n), b, p,
                     [&](const uint64_t *s, uint64_t *d) { r.function(ctx, b, s, d, n); });
        if (HasFailure()) break;
      }
      mulmod_fini(&ctx.x87);
      if (HasFailure()) return;
    }
  }
};

TEST_P(VmulmodTest, SeparateDestination) { check_layout(SEPARATE); }
// The giant steps multiply the targets in place.
TEST_P(VmulmodTest, InPlace) { check_layout(IN_PLACE); }
// Every chunk reads what the previous one wrote, which extends the
// progression.
TEST_P(VmulmodTest, ExtendsAProgression) { check_layout(PROGRESSION); }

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
  mulmod_sse2_t ctx;
  mulmod_init_sse2(&ctx, p);
  struct {
    batch_fn_t function;
    int width;
  } cases[] = {{x87_routine<vmulmod_8>, 8}, {sse2_routine<vmulmod_sse2_16>, 16}, {sse2_routine<vmulmod_sse2_8>, 8}};
  for (const auto &c : cases) {
    uint64_t *ladder = t + 1;  // ladder + 1 is 16-byte aligned
    for (int i = 0; i < 79; i++) ladder[i] = UNTOUCHED;
    ladder[0] = 1;
    for (int i = 1; i <= c.width; i++) ladder[i] = mulmod_exact(ladder[i - 1], b, p);
    c.function(ctx, ladder[c.width], ladder + 1, ladder + 1 + c.width, 60 - c.width);
    for (int i = 1; i <= 60; i++) ASSERT_EQ(ladder[i], mulmod_exact(ladder[i - 1], b, p)) << i;
    for (int i = 61; i < 79; i++) ASSERT_EQ(ladder[i], UNTOUCHED) << i;
  }
  mulmod_fini(&ctx.x87);
}

TEST(VmulSet, Sse2MultiplierBroadcasts) {
  const uint64_t p = (1ull << 62) - 57, b = p - 2;
  mulmod_sse2_t ctx;
  mulmod_init_sse2(&ctx, p);
  const vmul_sse2_t m = vmul_set_sse2(ctx, b);
  long double expected = mulmod_scale(ctx.x87, b).s;
  EXPECT_EQ(memcmp(&m.s, &expected, 10), 0);
  EXPECT_EQ(lanes_of(m.b), (std::array<uint64_t, 2>{b, b}));
  EXPECT_EQ(lanes_of(m.b_high), (std::array<uint64_t, 2>{b >> 32, b >> 32}));
  mulmod_fini(&ctx.x87);
}

// The x87 routines read the plain modulus only, so they also run in the x87
// context alone.
TEST(VmulSet, X87RoutinesRunInTheX87Context) {
  const uint64_t p = 4294967311ull, b = 4294967310ull;
  uint64_t a[8] = {1, 2, 3, 4, 5, 6, 7, p - 1}, d[8];
  mulmod_t ctx;
  mulmod_init(&ctx, p);
  vmulmod_8(ctx, mulmod_scale(ctx, b), a, d, 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(d[i], mulmod_exact(a[i], b, p));
  mulmod_fini(&ctx);
}

}  // namespace

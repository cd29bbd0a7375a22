// The native batch routines (vmulmod_native.h) against exact 128-bit
// products: every routine, every count up to a few chunks and some longer
// ones, the in-place and src + width forms, and that exactly n elements
// are written. The AVX2 and FMA routines run only where the processor has
// them; the double-precision ones only for p < 2^50.
#include "arith/vmulmod_native.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arith/cpu_features.h"
#include "reference.h"

namespace {

struct routine_t {
  vmulmod_native_fn_t function;
  const char *name;
  uint32_t width;    // the chunk: dst = src + width is allowed
  bool vector;       // needs AVX2 and FMA
  bool below_2_50;   // double-precision: p < 2^50
};

void PrintTo(const routine_t &r, std::ostream *os) { *os << r.name; }

const routine_t ROUTINES[] = {
    {vmulmod_shoup_1, "shoup_1", 1, false, false}, {vmulmod_shoup_4, "shoup_4", 4, false, false},
    {vmulmod_avx2_8, "avx2_8", 8, true, false},    {vmulmod_avx2_16, "avx2_16", 16, true, false},
    {vmulmod_mix_12, "mix_12", 12, true, false},   {vmulmod_fma_8, "fma_8", 8, true, true},
    {vmulmod_fma_16, "fma_16", 16, true, true},    {vmulmod_fma_32, "fma_32", 32, true, true},
};

const uint64_t UNTOUCHED = 0xDEADBEEFDEADBEEFull;

// Small, both sides of 2^32 and of 2^50, large, and the largest below 2^62.
std::vector<uint64_t> batch_primes() {
  return {3,
          5,
          65537,
          4294967291,
          4294967311,
          1000000000039,
          previous_prime((1ull << 50) - 1),
          next_prime(1ull << 50),
          1000000000000000003,
          (1ull << 61) - 1,
          (1ull << 62) - 57};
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

class NativeBatchTest : public ::testing::TestWithParam<routine_t> {
 protected:
  void SetUp() override {
    if (GetParam().vector && !cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2 and FMA here";
  }
  std::vector<uint64_t> primes() {
    std::vector<uint64_t> all = batch_primes(), in_domain;
    for (uint64_t p : all)
      if (!GetParam().below_2_50 || p < (1ull << 50)) in_domain.push_back(p);
    return in_domain;
  }
};

std::vector<uint32_t> counts() {
  std::vector<uint32_t> n;
  for (uint32_t i = 0; i <= 50; i++) n.push_back(i);
  for (uint32_t i : {63u, 64u, 65u, 100u, 255u, 1001u, 4099u}) n.push_back(i);
  return n;
}

TEST_P(NativeBatchTest, SeparateArraysExactlyNElements) {
  const routine_t r = GetParam();
  std::mt19937_64 rng(42);
  for (uint64_t p : primes()) {
    native_mod_t m;
    native_mod_init(&m, p);
    for (uint32_t n : counts()) {
      const uint64_t b = operand(rng, p);
      const native_mul_t mb = native_multiplier(m, b);
      std::vector<uint64_t> src(n + 20), dst(n + 20, UNTOUCHED);
      for (uint64_t &x : src) x = operand(rng, p);
      const std::vector<uint64_t> before = src;
      r.function(m, mb, src.data(), dst.data(), n);
      ASSERT_EQ(src, before);
      for (uint32_t i = 0; i < n; i++)
        ASSERT_EQ(dst[i], mulmod_exact(src[i], b, p)) << i << " of " << n << " mod " << p;
      for (uint32_t i = n; i < n + 20; i++) ASSERT_EQ(dst[i], UNTOUCHED) << i << " of " << n;
    }
  }
}

TEST_P(NativeBatchTest, InPlace) {
  const routine_t r = GetParam();
  std::mt19937_64 rng(43);
  for (uint64_t p : primes()) {
    native_mod_t m;
    native_mod_init(&m, p);
    for (uint32_t n : counts()) {
      const uint64_t b = operand(rng, p);
      std::vector<uint64_t> d(n + 8, UNTOUCHED);
      for (uint32_t i = 0; i < n; i++) d[i] = operand(rng, p);
      const std::vector<uint64_t> before = d;
      r.function(m, native_multiplier(m, b), d.data(), d.data(), n);
      for (uint32_t i = 0; i < n; i++) ASSERT_EQ(d[i], mulmod_exact(before[i], b, p)) << i;
      for (uint32_t i = n; i < n + 8; i++) ASSERT_EQ(d[i], UNTOUCHED);
    }
  }
}

// dst = src + width: the run x[j + W] = x[j]*b extends a progression.
TEST_P(NativeBatchTest, GeometricProgression) {
  const routine_t r = GetParam();
  std::mt19937_64 rng(44);
  for (uint64_t p : primes()) {
    native_mod_t m;
    native_mod_init(&m, p);
    for (uint32_t n : counts()) {
      const uint32_t w = r.width;
      const uint64_t b = operand(rng, p);
      std::vector<uint64_t> x(w + n + 8, UNTOUCHED);
      for (uint32_t i = 0; i < w; i++) x[i] = operand(rng, p);
      r.function(m, native_multiplier(m, b), x.data(), x.data() + w, n);
      for (uint32_t i = 0; i < n; i++)
        ASSERT_EQ(x[i + w], mulmod_exact(x[i], b, p)) << i << " of " << n << " mod " << p;
      for (uint32_t i = w + n; i < w + n + 8; i++) ASSERT_EQ(x[i], UNTOUCHED);
    }
  }
}

// The double-precision powers against exact ones, on primes below 2^50
// and counts that leave every number of spare lanes.
TEST(NativePowerBatch, DoublePrecisionPowersEqualExact) {
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "no AVX2 and FMA here";
  std::mt19937_64 rng(45);
  for (uint64_t p : batch_primes()) {
    if (p >= (1ull << 50)) continue;
    native_mod_t m;
    native_mod_init(&m, p);
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 8u, 61u}) {
      const uint64_t e = n == 1 ? 0 : n == 2 ? 1 : n == 3 ? p - 1 : rng() % p;
      std::vector<uint64_t> b((n + 3) / 4 * 4), r(b.size()), expected(n);
      for (uint32_t i = 0; i < n; i++) {
        b[i] = operand(rng, p);
        expected[i] = powmod_exact(b[i], e, p);
      }
      native_powmod_batch_fma(m, b.data(), r.data(), n, e);
      for (uint32_t i = 0; i < n; i++) ASSERT_EQ(r[i], expected[i]) << i << " of " << n << " mod " << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, NativeBatchTest, ::testing::ValuesIn(ROUTINES),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

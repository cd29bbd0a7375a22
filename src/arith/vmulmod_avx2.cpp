// AVX2 and FMA batch routines of the native code path (contract in
// vmulmod_native.h), four 64-bit lanes per 256-bit register. Compiled for
// AVX2 and FMA function by function (the target pragma below, after every
// include, so that no inline function of a header gets a copy built for
// those extensions); called only when cpu_has_avx2_fma() holds. The build
// turns off floating contraction for this file: the rounding of every
// double operation below is the one written.
#include <immintrin.h>

#include <cstdint>

#include "arith/mulmod_native.h"
#include "arith/vmulmod_native.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

// Shoup products for every p < 2^62 with seven 32x32 -> 64 lane products
// where the exact high and low words took ten: the quotient estimate of the
// AVX-512 routines (vmulmod_avx512.cpp) from three products of 31-bit
// halves, w = floor(b*2^62/p) = quot >> 2, which is floor(a*b/p) or up to
// two below it, so that a*b - q*p lies in [0, 3p), below 2^64; and that
// difference from its low word alone. With x = x1*2^32 + x0 in 32-bit
// halves, x*y mod 2^64 = x0*y0 + (x1*y0 + x0*y1)*2^32, where the cross terms
// count only modulo 2^32: one 32-bit lane product of x by y with its halves
// swapped (vpmulld) gives x0*y1 in the low half of each lane and x1*y0 in the
// high one, and the two halves' sum lands in the high half of x + (x << 32).
struct shoup_lanes_t {
  __m256i b, b_swapped, w_lo, w_hi, p, p_swapped, p2;
};

inline __m256i swapped_halves(uint64_t x) {
  return _mm256_set1_epi64x((long long)(x >> 32 | x << 32));
}

inline shoup_lanes_t shoup_lanes(const native_mod_t &m, const native_mul_t &b) {
  const uint64_t w = b.quot >> 2;
  return {_mm256_set1_epi64x((long long)b.b),     swapped_halves(b.b),
          _mm256_set1_epi64x((long long)(w & 0x7FFFFFFF)), _mm256_set1_epi64x((long long)(w >> 31)),
          _mm256_set1_epi64x((long long)m.p),     swapped_halves(m.p),
          _mm256_set1_epi64x((long long)(2 * m.p))};
}

// t = a*b - q*p in [0, 3p); t - p and t - 2p lie in (-2^63, 2^63), so
// their sign bits pick the residue (p < 2^62), the two subtractions side
// by side.
inline __m256i shoup_mulmod(__m256i a, const shoup_lanes_t &c) {
  const __m256i a_hi = _mm256_srli_epi64(a, 31);
  const __m256i a_lo = _mm256_and_si256(a, _mm256_set1_epi64x(0x7FFFFFFF));
  const __m256i mid =
      _mm256_add_epi64(_mm256_mul_epu32(a_hi, c.w_lo), _mm256_mul_epu32(a_lo, c.w_hi));
  const __m256i q = _mm256_add_epi64(_mm256_mul_epu32(a_hi, c.w_hi), _mm256_srli_epi64(mid, 31));
  const __m256i low = _mm256_sub_epi64(_mm256_mul_epu32(a, c.b), _mm256_mul_epu32(q, c.p));
  const __m256i cross =
      _mm256_sub_epi32(_mm256_mullo_epi32(a, c.b_swapped), _mm256_mullo_epi32(q, c.p_swapped));
  const __m256i high = _mm256_blend_epi32(_mm256_setzero_si256(),
                                          _mm256_add_epi32(cross, _mm256_slli_epi64(cross, 32)), 0xAA);
  const __m256i t = _mm256_add_epi64(low, high);
  const __m256d t1 = _mm256_castsi256_pd(_mm256_sub_epi64(t, c.p));
  const __m256d t2 = _mm256_castsi256_pd(_mm256_sub_epi64(t, c.p2));
  const __m256d r = _mm256_blendv_pd(t1, _mm256_castsi256_pd(t), t1);
  return _mm256_castpd_si256(_mm256_blendv_pd(t2, r, t2));
}

// Below 2^50 the same integer difference with the quotient from doubles,
// where four lane products and no quotient of 31-bit halves suffice: the
// estimate of native_fma_quotient, floor(a*b/p) or one above, comes as the
// significand of a*scaled + 2^52 (below 2^53, as q <= p < 2^50), so a*b -
// q*p lies in [-p, p), its low word exact as above; a negative difference,
// picked by its sign, gets p back.
struct quotient_lanes_t {
  __m256i b, b_swapped, p, p_swapped;
  __m256d scaled;
};

inline quotient_lanes_t quotient_lanes(const native_mod_t &m, const native_mul_t &b) {
  return {_mm256_set1_epi64x((long long)b.b), swapped_halves(b.b), _mm256_set1_epi64x((long long)m.p),
          swapped_halves(m.p), _mm256_set1_pd(b.scaled)};
}

inline __m256i quotient_mulmod(__m256i a, const quotient_lanes_t &c) {
  const __m256d two52 = _mm256_set1_pd(0x1p52);
  const __m256i two52_bits = _mm256_castpd_si256(two52);
  const __m256d x = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(a, two52_bits)), two52);
  const __m256i q =
      _mm256_xor_si256(_mm256_castpd_si256(_mm256_fmadd_pd(x, c.scaled, two52)), two52_bits);
  const __m256i low = _mm256_sub_epi64(_mm256_mul_epu32(a, c.b), _mm256_mul_epu32(q, c.p));
  const __m256i cross =
      _mm256_sub_epi32(_mm256_mullo_epi32(a, c.b_swapped), _mm256_mullo_epi32(q, c.p_swapped));
  const __m256i high = _mm256_blend_epi32(_mm256_setzero_si256(),
                                          _mm256_add_epi32(cross, _mm256_slli_epi64(cross, 32)), 0xAA);
  const __m256d t = _mm256_castsi256_pd(_mm256_add_epi64(low, high));
  const __m256d u = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(t), c.p));
  return _mm256_castpd_si256(_mm256_blendv_pd(t, u, t));
}

// High 64 bits of a*w from the four partial products; the two middle ones
// go through 64-bit sums that cannot overflow ((2^32 - 1)^2 + 2^33 - 2 <
// 2^64), so the carries into the high word are exact.
inline __m256i mul_high64(__m256i a, __m256i a_hi, __m256i w, __m256i w_hi) {
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i ll = _mm256_mul_epu32(a, w);
  const __m256i hl = _mm256_mul_epu32(a_hi, w);
  const __m256i lh = _mm256_mul_epu32(a, w_hi);
  const __m256i hh = _mm256_mul_epu32(a_hi, w_hi);
  const __m256i t1 = _mm256_add_epi64(hl, _mm256_srli_epi64(ll, 32));
  const __m256i t2 = _mm256_add_epi64(lh, _mm256_and_si256(t1, low32));
  return _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(t1, 32)),
                          _mm256_srli_epi64(t2, 32));
}

// Low 64 bits of a*w: the high-by-high product only reaches bit 64 and up.
inline __m256i mul_low64(__m256i a, __m256i a_hi, __m256i w, __m256i w_hi) {
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(a_hi, w), _mm256_mul_epu32(a, w_hi));
  return _mm256_add_epi64(_mm256_mul_epu32(a, w), _mm256_slli_epi64(cross, 32));
}

inline __m256i load4(const uint64_t *x) { return _mm256_loadu_si256((const __m256i *)x); }
inline void store4(uint64_t *x, __m256i v) { _mm256_storeu_si256((__m256i *)x, v); }

// Double-precision products for p < 2^50. A residue x < 2^52 becomes a
// double by placing it in the significand of 2^52 and subtracting 2^52,
// and back the same way. With h = fl(a*b) and l = a*b - h (exact by the
// fused multiply-subtract), q from native_fma_quotient is floor(a*b/p) or
// one above, so a*b - q*p lies in [-p, p): h - q*p and then + l are
// integers below 2^51 in magnitude, computed exactly, and a negative result
// gets p back (the sign bit selects it; the sums are never -0).
struct fma_lanes_t {
  __m256d b, scaled, p;
};

inline fma_lanes_t fma_lanes(const native_mod_t &m, const native_mul_t &b) {
  return {_mm256_set1_pd(b.b_double), _mm256_set1_pd(b.scaled), _mm256_set1_pd(m.p_double)};
}

inline __m256i fma_mulmod(__m256i a, const fma_lanes_t &c) {
  const __m256d two52 = _mm256_set1_pd(0x1p52);
  const __m256i two52_bits = _mm256_castpd_si256(two52);
  const __m256d x = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(a, two52_bits)), two52);
  const __m256d h = _mm256_mul_pd(x, c.b);
  const __m256d l = _mm256_fmsub_pd(x, c.b, h);
  const __m256d q = _mm256_sub_pd(_mm256_fmadd_pd(x, c.scaled, two52), two52);
  __m256d r = _mm256_add_pd(_mm256_fnmadd_pd(q, c.p, h), l);
  r = _mm256_blendv_pd(r, _mm256_add_pd(r, c.p), r);
  return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(r, two52)), two52_bits);
}

// Chunks of 4*K lanes with every load ahead of every store, then chunks of
// 4, then the scalar Shoup product for the last few.
template <int K, class Lanes, __m256i (*MUL)(__m256i, const Lanes &)>
inline void batch_lanes(const native_mod_t &m, const native_mul_t &b, const Lanes &c,
                        const uint64_t *src, uint64_t *dst, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 * K <= n; i += 4 * K) {
    __m256i x[K];
    for (int k = 0; k < K; k++) x[k] = load4(src + i + 4 * k);
    for (int k = 0; k < K; k++) x[k] = MUL(x[k], c);
    for (int k = 0; k < K; k++) store4(dst + i + 4 * k, x[k]);
  }
  for (; i + 4 <= n; i += 4) store4(dst + i, MUL(load4(src + i), c));
  for (; i < n; i++) dst[i] = native_mulmod_shoup(m, src[i], b);
}

// Montgomery products of two variable residues a, b < p < 2^62 with R =
// 2^64 in 64-bit lanes, each 64-bit multiply built from 32x32 -> 64 lane
// products, in the subtracting form of the AVX-512 batch powers: u = (a*b
// mod R)*p^-1 mod R makes u*p agree with a*b in the low word, so (a*b -
// u*p)/R is exactly the difference of the two high words. With a*b < p^2 <
// p*R and 0 <= u*p < p*R it lies in (-p, p): a negative difference has its
// sign bit set (|r| < 2^62), and p added to it gives the residue. So every
// product is fully reduced, a*b*R^-1 mod p, and chains need no correction.
struct mont_lanes_t {
  __m256i p, p_hi, p_inv, p_inv_hi;
};

inline mont_lanes_t mont_lanes(const native_mod_t &m) {
  const uint64_t p_inv = 0 - m.mont_neg_inv;
  return {_mm256_set1_epi64x((long long)m.p), _mm256_set1_epi64x((long long)(m.p >> 32)),
          _mm256_set1_epi64x((long long)p_inv), _mm256_set1_epi64x((long long)(p_inv >> 32))};
}

// The 128-bit product hi*2^64 + lo of a and b from the partial products ll,
// hl, lh, hh of their 32-bit halves: t1 = hl + (ll >> 32) and t2 = lh + (t1
// mod 2^32) are each at most (2^32 - 1)^2 + 2^32 - 1 < 2^64, and a*b =
// (ll mod 2^32) + t2*2^32 + (hh + (t1 >> 32))*2^64, so lo takes the low
// half of ll and of t2, and hi the rest with exact carries. hl == lh for a
// square, which SQUARE saves.
template <bool SQUARE>
inline void mul_wide(__m256i a, __m256i b, __m256i *hi, __m256i *lo) {
  const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i a_hi = _mm256_srli_epi64(a, 32), b_hi = SQUARE ? a_hi : _mm256_srli_epi64(b, 32);
  const __m256i ll = _mm256_mul_epu32(a, b);
  const __m256i hl = _mm256_mul_epu32(a_hi, b);
  const __m256i lh = SQUARE ? hl : _mm256_mul_epu32(a, b_hi);
  const __m256i hh = _mm256_mul_epu32(a_hi, b_hi);
  const __m256i t1 = _mm256_add_epi64(hl, _mm256_srli_epi64(ll, 32));
  const __m256i t2 = _mm256_add_epi64(lh, _mm256_and_si256(t1, low32));
  *hi = _mm256_add_epi64(_mm256_add_epi64(hh, _mm256_srli_epi64(t1, 32)),
                         _mm256_srli_epi64(t2, 32));
  *lo = _mm256_blend_epi32(ll, _mm256_slli_epi64(t2, 32), 0xAA);
}

template <bool SQUARE>
inline __m256i mont_mulmod(__m256i a, __m256i b, const mont_lanes_t &c) {
  __m256i hi, lo;
  mul_wide<SQUARE>(a, b, &hi, &lo);
  const __m256i u = mul_low64(lo, _mm256_srli_epi64(lo, 32), c.p_inv, c.p_inv_hi);
  const __m256i r = _mm256_sub_epi64(hi, mul_high64(u, _mm256_srli_epi64(u, 32), c.p, c.p_hi));
  const __m256d s = _mm256_castsi256_pd(r);
  return _mm256_castpd_si256(
      _mm256_blendv_pd(s, _mm256_castsi256_pd(_mm256_add_epi64(r, c.p)), s));
}

}  // namespace

// The AVX2 Shoup routines: below 2^50 with the quotient from doubles.
void vmulmod_avx2_8(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                    uint64_t *dst, uint32_t n) {
  if (m.p < NATIVE_FMA_LIMIT)
    batch_lanes<2, quotient_lanes_t, quotient_mulmod>(m, b, quotient_lanes(m, b), src, dst, n);
  else
    batch_lanes<2, shoup_lanes_t, shoup_mulmod>(m, b, shoup_lanes(m, b), src, dst, n);
}

void vmulmod_avx2_16(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                     uint64_t *dst, uint32_t n) {
  if (m.p < NATIVE_FMA_LIMIT)
    batch_lanes<4, quotient_lanes_t, quotient_mulmod>(m, b, quotient_lanes(m, b), src, dst, n);
  else
    batch_lanes<4, shoup_lanes_t, shoup_mulmod>(m, b, shoup_lanes(m, b), src, dst, n);
}

// Eight lanes and four scalar products per chunk: the scalar ones use the
// integer multiplier, which the lanes leave idle.
void vmulmod_mix_12(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                    uint64_t *dst, uint32_t n) {
  const shoup_lanes_t c = shoup_lanes(m, b);
  uint32_t i = 0;
  for (; i + 12 <= n; i += 12) {
    const __m256i x0 = load4(src + i), x1 = load4(src + i + 4);
    const uint64_t y0 = src[i + 8], y1 = src[i + 9], y2 = src[i + 10], y3 = src[i + 11];
    const __m256i z0 = shoup_mulmod(x0, c), z1 = shoup_mulmod(x1, c);
    const uint64_t w0 = native_mulmod_shoup(m, y0, b), w1 = native_mulmod_shoup(m, y1, b);
    const uint64_t w2 = native_mulmod_shoup(m, y2, b), w3 = native_mulmod_shoup(m, y3, b);
    store4(dst + i, z0);
    store4(dst + i + 4, z1);
    dst[i + 8] = w0;
    dst[i + 9] = w1;
    dst[i + 10] = w2;
    dst[i + 11] = w3;
  }
  batch_lanes<1, shoup_lanes_t, shoup_mulmod>(m, b, c, src + i, dst + i, n - i);
}

void vmulmod_fma_8(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                   uint64_t *dst, uint32_t n) {
  batch_lanes<2, fma_lanes_t, fma_mulmod>(m, b, fma_lanes(m, b), src, dst, n);
}

void vmulmod_fma_16(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                    uint64_t *dst, uint32_t n) {
  batch_lanes<4, fma_lanes_t, fma_mulmod>(m, b, fma_lanes(m, b), src, dst, n);
}

void vmulmod_fma_32(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                    uint64_t *dst, uint32_t n) {
  batch_lanes<8, fma_lanes_t, fma_mulmod>(m, b, fma_lanes(m, b), src, dst, n);
}

// Product of two variable residues a, b < p < 2^50 in double lanes (a, b
// and the result as doubles): as fma_mulmod, with the estimate
// fl(a*b)*inv_double + 2^52 in one fused rounding. Its error before the
// rounding is below (a*b/p)*(3*2^-54 + 2^-64 + 2^-53) < 1/2 (inv_double
// and the rounded product), so the estimate is floor(a*b/p) or one above.
static inline __m256d fma_mulmod_variable(__m256d a, __m256d b, __m256d inv, __m256d p) {
  const __m256d two52 = _mm256_set1_pd(0x1p52);
  const __m256d h = _mm256_mul_pd(a, b);
  const __m256d l = _mm256_fmsub_pd(a, b, h);
  const __m256d q = _mm256_sub_pd(_mm256_fmadd_pd(h, inv, two52), two52);
  const __m256d r = _mm256_add_pd(_mm256_fnmadd_pd(q, p, h), l);
  return _mm256_blendv_pd(r, _mm256_add_pd(r, p), r);
}

static inline __m256d to_double_lanes(__m256i x) {
  const __m256d two52 = _mm256_set1_pd(0x1p52);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, _mm256_castpd_si256(two52))), two52);
}

static inline __m256i to_integer_lanes(__m256d x) {
  const __m256d two52 = _mm256_set1_pd(0x1p52);
  return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(x, two52)), _mm256_castpd_si256(two52));
}

void native_powmod_batch_fma(const native_mod_t &m, uint64_t *b, uint64_t *r, uint32_t n,
                             uint64_t e) {
  const uint32_t groups = (n + 3) / 4;
  for (uint32_t i = n; i < 4 * groups; i++) b[i] = 0;
  __m256d *const x = (__m256d *)b, *const y = (__m256d *)r;
  const __m256d inv = _mm256_set1_pd(m.inv_double), p = _mm256_set1_pd(m.p_double);
  for (uint32_t g = 0; g < groups; g++) {
    _mm256_storeu_pd((double *)(x + g), to_double_lanes(load4(b + 4 * g)));
    _mm256_storeu_pd((double *)(y + g), _mm256_set1_pd(1.0));
  }
  for (; e != 0; e >>= 1) {
    for (uint32_t g = 0; g < groups; g++) {
      const __m256d xg = _mm256_loadu_pd((const double *)(x + g));
      if (e & 1)
        _mm256_storeu_pd((double *)(y + g),
                         fma_mulmod_variable(_mm256_loadu_pd((const double *)(y + g)), xg, inv, p));
      _mm256_storeu_pd((double *)(x + g), fma_mulmod_variable(xg, xg, inv, p));
    }
  }
  for (uint32_t g = 0; g < groups; g++)
    store4(r + 4 * g, to_integer_lanes(_mm256_loadu_pd((const double *)(y + g))));
}

// Chunks of eight bases: one group of four lanes and four scalar chains
// (native_mont_mul, residues in [0, 2p)), so that the vector unit and the
// scalar multiplier work at once; alone, either runs slower than the pair
// does. The bases past the last whole chunk take vector groups, the spare
// lanes of the last one raising 0 (b has room for n rounded up to 4, and
// chunks end on multiples of 4). b holds the powers of the bases, r the
// partial results, both in Montgomery form.
void native_powmod_batch_avx2(const native_mod_t &m, uint64_t *b, uint64_t *r, uint32_t n,
                              uint64_t e) {
  const uint32_t chunks = n / 8, vector_end = n / 8 * 8 + (n % 8 + 3) / 4 * 4;
  for (uint32_t i = n; i < vector_end; i++) b[i] = 0;
  const mont_lanes_t c = mont_lanes(m);
  const __m256i square = _mm256_set1_epi64x((long long)m.mont_square);
  const __m256i one = _mm256_set1_epi64x((long long)m.mont_one);
  const __m256i unit = _mm256_set1_epi64x(1);
  const auto group_start = [&](uint32_t i) {
    store4(b + i, mont_mulmod<false>(load4(b + i), square, c));
    store4(r + i, one);
  };
  const auto group_step = [&](uint32_t i, bool bit) {
    const __m256i x = load4(b + i);
    if (bit) store4(r + i, mont_mulmod<false>(load4(r + i), x, c));
    store4(b + i, mont_mulmod<true>(x, x, c));
  };
  for (uint32_t k = 0; k < chunks; k++) {
    group_start(8 * k);
    for (uint32_t i = 8 * k + 4; i < 8 * k + 8; i++) {
      b[i] = native_to_mont(m, b[i]);
      r[i] = m.mont_one;
    }
  }
  for (uint32_t i = 8 * chunks; i < vector_end; i += 4) group_start(i);
  for (; e != 0; e >>= 1) {
    const bool bit = e & 1;
    for (uint32_t k = 0; k < chunks; k++) {
      uint64_t *const bs = b + 8 * k + 4, *const rs = r + 8 * k + 4;
      group_step(8 * k, bit);
      if (bit)
        for (uint32_t i = 0; i < 4; i++) rs[i] = native_mont_mul(m, rs[i], bs[i]);
      for (uint32_t i = 0; i < 4; i++) bs[i] = native_mont_mul(m, bs[i], bs[i]);
    }
    for (uint32_t i = 8 * chunks; i < vector_end; i += 4) group_step(i, bit);
  }
  for (uint32_t k = 0; k < chunks; k++) {
    store4(r + 8 * k, mont_mulmod<false>(load4(r + 8 * k), unit, c));
    for (uint32_t i = 8 * k + 4; i < 8 * k + 8; i++) r[i] = native_from_mont(m, r[i]);
  }
  for (uint32_t i = 8 * chunks; i < vector_end; i += 4)
    store4(r + i, mont_mulmod<false>(load4(r + i), unit, c));
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

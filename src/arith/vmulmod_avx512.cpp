// AVX-512 batch routines of the native code path (contract in
// vmulmod_native.h), eight 64-bit lanes per 512-bit register. Compiled for
// AVX-512 function by function (the target pragma below, after every
// include, as in vmulmod_avx2.cpp); called only when cpu_has() holds for
// the features of their rows. The build turns off floating contraction for
// this file: the rounding of every double operation below is the one
// written.
#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "arith/mulmod_native.h"
#include "arith/target_run.h"
#include "arith/vmulmod_native.h"

#if defined(__clang__)  // clang reads no GCC target pragma
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512ifma"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512ifma")
// The intrinsics' header fills the unused merge operand of each unmasked
// instruction with a value initialised from itself, which GCC reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

inline __m512i load8(const uint64_t *x) { return _mm512_loadu_si512((const void *)x); }
inline void store8(uint64_t *x, __m512i v) { _mm512_storeu_si512((void *)x, v); }

// t in [0, 2p) to t mod p: t - p wraps to above every residue exactly
// where t < p, so the unsigned minimum is the residue.
inline __m512i reduce_once(__m512i t, __m512i p) {
  return _mm512_min_epu64(t, _mm512_sub_epi64(t, p));
}

// Shoup products in 52-bit integer lanes, for p < 2^51. The multiplier's
// quotient scaled to 52 bits, w = floor(b*2^52/p) = quot >> 12 (the floor
// of a floor), is below 2^52, as a is; q = floor(a*w/2^52), the high half
// of one 52-bit product, satisfies a*w/2^52 > a*b/p - a/2^52 > a*b/p - 1,
// so q is floor(a*b/p) or one below it and a*b - q*p lies in [0, 2p),
// below 2^52. It is therefore its own value modulo 2^52: the low halves of
// a*b and of q*(2^52 - p), added and masked to 52 bits, give it exactly,
// and one conditional subtraction of p corrects it.
struct ifma_lanes_t {
  __m512i b, w, p, p_neg52;
};

inline ifma_lanes_t ifma_lanes(const native_mod_t &m, const native_mul_t &b) {
  return {_mm512_set1_epi64((long long)b.b), _mm512_set1_epi64((long long)(b.quot >> 12)),
          _mm512_set1_epi64((long long)m.p), _mm512_set1_epi64((long long)((1ull << 52) - m.p))};
}

inline __m512i ifma_mulmod(__m512i a, const ifma_lanes_t &c) {
  const __m512i zero = _mm512_setzero_si512(), low52 = _mm512_set1_epi64((1ll << 52) - 1);
  const __m512i q = _mm512_madd52hi_epu64(zero, a, c.w);
  const __m512i t = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, a, c.b), q, c.p_neg52);
  return reduce_once(_mm512_and_si512(t, low52), c.p);
}

// Double-precision products for p < 2^50, the 256-bit fma_mulmod of
// vmulmod_avx2.cpp in eight lanes: the same conversions through the
// significand of 2^52, the same estimate (native_fma_quotient, floor(a*b/p)
// or one above), so a*b - q*p lies in [-p, p) and a negative result, picked
// by its sign bit, gets p back.
struct fma_lanes_t {
  __m512d b, scaled, p;
};

inline fma_lanes_t fma_lanes(const native_mod_t &m, const native_mul_t &b) {
  return {_mm512_set1_pd(b.b_double), _mm512_set1_pd(b.scaled), _mm512_set1_pd(m.p_double)};
}

inline __m512i fma_mulmod(__m512i a, const fma_lanes_t &c) {
  const __m512d two52 = _mm512_set1_pd(0x1p52);
  const __m512i two52_bits = _mm512_castpd_si512(two52);
  const __m512d x = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(a, two52_bits)), two52);
  const __m512d h = _mm512_mul_pd(x, c.b);
  const __m512d l = _mm512_fmsub_pd(x, c.b, h);
  const __m512d q = _mm512_sub_pd(_mm512_fmadd_pd(x, c.scaled, two52), two52);
  __m512d r = _mm512_add_pd(_mm512_fnmadd_pd(q, c.p, h), l);
  r = _mm512_mask_add_pd(r, _mm512_movepi64_mask(_mm512_castpd_si512(r)), r, c.p);
  return _mm512_xor_si512(_mm512_castpd_si512(_mm512_add_pd(r, two52)), two52_bits);
}

// Shoup products for every p < 2^62, with the quotient estimate from
// three 32x32 -> 64 lane products in place of the four of an exact high
// word. With a < p < 2^62 and w = floor(b*2^62/p) = quot >> 2 (the floor
// of a floor), both split into 31-bit halves, a = a1*2^31 + a0 and w =
// w1*2^31 + w0:
//   a*w/2^62 = a1*w1 + (a1*w0 + a0*w1)/2^31 + a0*w0/2^62,
// where the middle sum is below 2^63 and the last term below 1, so
// q = a1*w1 + floor((a1*w0 + a0*w1)/2^31) is floor(a*w/2^62) or one
// below it. And a*w/2^62 > a*b/p - a/2^62 > a*b/p - 1, so floor(a*w/2^62)
// is floor(a*b/p) or one below: q is at most two below floor(a*b/p) and
// never above it. a*b - q*p therefore lies in [0, 3p), below 2^64: the
// low words of the two 64-bit lane products give it exactly. Of t, t - p
// and t - 2p, those that go negative wrap to above every residue, so the
// unsigned minimum of the three is the residue; the two subtractions are
// independent, which keeps a progression's chain short.
struct shoup_lanes_t {
  __m512i b, w_lo, w_hi, p, p2;
};

inline shoup_lanes_t shoup_lanes(const native_mod_t &m, const native_mul_t &b) {
  const uint64_t w = b.quot >> 2;
  return {_mm512_set1_epi64((long long)b.b), _mm512_set1_epi64((long long)(w & 0x7FFFFFFF)),
          _mm512_set1_epi64((long long)(w >> 31)), _mm512_set1_epi64((long long)m.p),
          _mm512_set1_epi64((long long)(2 * m.p))};
}

inline __m512i shoup_mulmod(__m512i a, const shoup_lanes_t &c) {
  const __m512i a_hi = _mm512_srli_epi64(a, 31);
  const __m512i a_lo = _mm512_and_si512(a, _mm512_set1_epi64(0x7FFFFFFF));
  const __m512i mid =
      _mm512_add_epi64(_mm512_mul_epu32(a_hi, c.w_lo), _mm512_mul_epu32(a_lo, c.w_hi));
  const __m512i q = _mm512_add_epi64(_mm512_mul_epu32(a_hi, c.w_hi), _mm512_srli_epi64(mid, 31));
  const __m512i t = _mm512_sub_epi64(_mm512_mullo_epi64(a, c.b), _mm512_mullo_epi64(q, c.p));
  return _mm512_min_epu64(_mm512_min_epu64(t, _mm512_sub_epi64(t, c.p)), _mm512_sub_epi64(t, c.p2));
}

// Montgomery products of two variable residues a, b < p < 2^62 with R =
// 2^64, in the form that subtracts: u = (a*b mod R)*p^-1 mod R makes u*p
// agree with a*b in the low word, so (a*b - u*p)/R, an integer, is the
// difference of the two high words with no borrow to find. As a*b < p^2 <
// p*R and 0 <= u*p < p*R, it lies in (-p, p); a negative difference wraps
// to above 2^63, where adding p brings it back below p, and the unsigned
// minimum of the two picks the residue. So the result is a*b*R^-1 mod p,
// fully reduced, and chains of products need no other correction.
struct mont_lanes_t {
  __m512i p, p_hi, p_inv;
};

inline mont_lanes_t mont_lanes(const native_mod_t &m) {
  return {_mm512_set1_epi64((long long)m.p), _mm512_set1_epi64((long long)(m.p >> 32)),
          _mm512_set1_epi64((long long)(0 - m.mont_neg_inv))};
}

// High word of x*y for x < 2^64 and y < 2^62 (y_hi = y >> 32 < 2^30) from
// four 32x32 -> 64 lane products: t1 = hl + (ll >> 32) is at most (2^32 -
// 1)^2 + 2^32 - 1 < 2^64 and t2 = lh + (t1 mod 2^32) is below 2^63, so the
// carries into the high word are exact.
inline __m512i mul_high64(__m512i x, __m512i y, __m512i y_hi) {
  const __m512i low32 = _mm512_set1_epi64(0xFFFFFFFF);
  const __m512i x_hi = _mm512_srli_epi64(x, 32);
  const __m512i t1 =
      _mm512_add_epi64(_mm512_mul_epu32(x_hi, y), _mm512_srli_epi64(_mm512_mul_epu32(x, y), 32));
  const __m512i t2 = _mm512_add_epi64(_mm512_mul_epu32(x, y_hi), _mm512_and_si512(t1, low32));
  return _mm512_add_epi64(_mm512_add_epi64(_mm512_mul_epu32(x_hi, y_hi), _mm512_srli_epi64(t1, 32)),
                          _mm512_srli_epi64(t2, 32));
}

inline __m512i mont_mulmod(__m512i a, __m512i b, const mont_lanes_t &c) {
  const __m512i u = _mm512_mullo_epi64(_mm512_mullo_epi64(a, b), c.p_inv);
  const __m512i r =
      _mm512_sub_epi64(mul_high64(a, b, _mm512_srli_epi64(b, 32)), mul_high64(u, c.p, c.p_hi));
  return _mm512_min_epu64(r, _mm512_add_epi64(r, c.p));
}

// Montgomery products with R = 2^52 in 52-bit integer lanes, for p < 2^51
// and a, b < p, in the form that subtracts: with a*b = hi*2^52 + lo and u =
// lo*p^-1 mod 2^52, u*p agrees with a*b in its low 52 bits, so (a*b -
// u*p)/2^52 is hi - floor(u*p/2^52) with no borrow to find: four
// multiply-adds on the chain, none for a carry. As a*b < p^2 < p*2^52 and
// 0 <= u*p < p*2^52, it lies in (-p, p), and the unsigned minimum with its
// sum with p picks the residue, fully reduced.
struct ifma_mont_lanes_t {
  __m512i p, p_inv52;
};

inline ifma_mont_lanes_t ifma_mont_lanes(const native_mod_t &m) {
  return {_mm512_set1_epi64((long long)m.p),
          _mm512_set1_epi64((long long)((0 - m.mont_neg_inv) & ((1ull << 52) - 1)))};
}

inline __m512i ifma_mont_mulmod(__m512i a, __m512i b, const ifma_mont_lanes_t &c) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lo = _mm512_madd52lo_epu64(zero, a, b);
  const __m512i hi = _mm512_madd52hi_epu64(zero, a, b);
  const __m512i u = _mm512_madd52lo_epu64(zero, lo, c.p_inv52);
  const __m512i r = _mm512_sub_epi64(hi, _mm512_madd52hi_epu64(zero, u, c.p));
  return _mm512_min_epu64(r, _mm512_add_epi64(r, c.p));
}

// b[0 ... count - 1]^e into r, count <= 8*K, K vectors carried through the
// whole exponent in registers, so that their K squarings and K products per
// bit overlap; lanes past count are masked off. MUL is a Montgomery
// product, fully reduced, whose R mod p is one and R^2 mod p square.
template <int K, class Lanes, __m512i (*MUL)(__m512i, __m512i, const Lanes &)>
inline void powmod_lanes(const Lanes &c, uint64_t one, uint64_t square, const uint64_t *b,
                         uint64_t *r, uint32_t count, uint64_t e) {
  __mmask8 lanes[K];
  __m512i x[K], y[K];
  const __m512i square_lanes = _mm512_set1_epi64((long long)square);
  for (int k = 0; k < K; k++) {
    const uint32_t first = 8 * k, left = count > first ? count - first : 0;
    lanes[k] = (__mmask8)((1u << (left < 8 ? left : 8)) - 1);
    x[k] = MUL(_mm512_maskz_loadu_epi64(lanes[k], b + first), square_lanes, c);
    y[k] = _mm512_set1_epi64((long long)one);
  }
  for (; e != 0; e >>= 1) {
    if (e & 1)
      for (int k = 0; k < K; k++) y[k] = MUL(y[k], x[k], c);
    if (e > 1)
      for (int k = 0; k < K; k++) x[k] = MUL(x[k], x[k], c);
  }
  for (int k = 0; k < K; k++)
    _mm512_mask_storeu_epi64(r + 8 * k, lanes[k], MUL(y[k], _mm512_set1_epi64(1), c));
}

// The pair b^e1, b^e2 of count <= 8*K bases as powmod_lanes raises one
// power: one squaring per bit of the longer exponent for both.
template <int K, class Lanes, __m512i (*MUL)(__m512i, __m512i, const Lanes &)>
inline void powmod2_lanes(const Lanes &c, uint64_t one, uint64_t square, const uint64_t *b,
                          uint64_t *r1, uint64_t e1, uint64_t *r2, uint64_t e2, uint32_t count) {
  __mmask8 lanes[K];
  __m512i x[K], y1[K], y2[K];
  const __m512i square_lanes = _mm512_set1_epi64((long long)square);
  for (int k = 0; k < K; k++) {
    const uint32_t first = 8 * k, left = count > first ? count - first : 0;
    lanes[k] = (__mmask8)((1u << (left < 8 ? left : 8)) - 1);
    x[k] = MUL(_mm512_maskz_loadu_epi64(lanes[k], b + first), square_lanes, c);
    y1[k] = y2[k] = _mm512_set1_epi64((long long)one);
  }
  for (; (e1 | e2) != 0; e1 >>= 1, e2 >>= 1) {
    if (e1 & 1)
      for (int k = 0; k < K; k++) y1[k] = MUL(y1[k], x[k], c);
    if (e2 & 1)
      for (int k = 0; k < K; k++) y2[k] = MUL(y2[k], x[k], c);
    if ((e1 | e2) > 1)
      for (int k = 0; k < K; k++) x[k] = MUL(x[k], x[k], c);
  }
  const __m512i unit = _mm512_set1_epi64(1);
  for (int k = 0; k < K; k++) {
    _mm512_mask_storeu_epi64(r1 + 8 * k, lanes[k], MUL(y1[k], unit, c));
    _mm512_mask_storeu_epi64(r2 + 8 * k, lanes[k], MUL(y2[k], unit, c));
  }
}

// Groups of 8*G lanes, then one of as many vectors as the rest needs.
template <int G, class Lanes, __m512i (*MUL)(__m512i, __m512i, const Lanes &)>
inline void powmod_groups(const Lanes &c, uint64_t one, uint64_t square, const uint64_t *b,
                          uint64_t *r, uint32_t n, uint64_t e) {
  uint32_t i = 0;
  for (; i + 8 * G <= n; i += 8 * G)
    powmod_lanes<G, Lanes, MUL>(c, one, square, b + i, r + i, 8 * G, e);
  const uint32_t left = n - i;
  if (left == 0) return;
  [&]<int... K>(std::integer_sequence<int, K...>) {
    // The call whose K + 1 vectors hold the rest.
    ((left <= 8 * (K + 1) && left > 8 * K
          ? powmod_lanes<K + 1, Lanes, MUL>(c, one, square, b + i, r + i, left, e)
          : void()),
     ...);
  }(std::make_integer_sequence<int, G>());
}

// The powers of 8*K lanes and of s scalar chains (native_mont_mul,
// residues in [0, 2p)) carried through the exponent together, so that the
// vector unit and the integer multiplier work at once; the chains' bases
// and results in b[8*K ...] and r[8*K ...].
template <int K>
inline void powmod_lanes_mix(const native_mod_t &m, const mont_lanes_t &c, uint64_t *b,
                             uint64_t *r, uint32_t s, uint64_t e) {
  __m512i x[K], y[K];
  const __m512i square = _mm512_set1_epi64((long long)m.mont_square);
  for (int k = 0; k < K; k++) {
    x[k] = mont_mulmod(load8(b + 8 * k), square, c);
    y[k] = _mm512_set1_epi64((long long)m.mont_one);
  }
  uint64_t *const bs = b + 8 * K, *const rs = r + 8 * K;
  for (uint32_t i = 0; i < s; i++) {
    bs[i] = native_to_mont(m, bs[i]);
    rs[i] = m.mont_one;
  }
  for (; e != 0; e >>= 1) {
    if (e & 1) {
      for (int k = 0; k < K; k++) y[k] = mont_mulmod(y[k], x[k], c);
      for (uint32_t i = 0; i < s; i++) rs[i] = native_mont_mul(m, rs[i], bs[i]);
    }
    if (e > 1) {
      for (int k = 0; k < K; k++) x[k] = mont_mulmod(x[k], x[k], c);
      for (uint32_t i = 0; i < s; i++) bs[i] = native_mont_mul(m, bs[i], bs[i]);
    }
  }
  for (int k = 0; k < K; k++) store8(r + 8 * k, mont_mulmod(y[k], _mm512_set1_epi64(1), c));
  for (uint32_t i = 0; i < s; i++) rs[i] = native_from_mont(m, rs[i]);
}

// Chunks of 8*K lanes with every load ahead of every store, then chunks of
// 8, then the last few lanes under a mask (their loads, too, precede their
// stores).
template <int K, class Lanes, __m512i (*MUL)(__m512i, const Lanes &)>
inline void batch_lanes(const Lanes &c, const uint64_t *src, uint64_t *dst, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 * K <= n; i += 8 * K) {
    __m512i x[K];
    for (int k = 0; k < K; k++) x[k] = load8(src + i + 8 * k);
    for (int k = 0; k < K; k++) x[k] = MUL(x[k], c);
    for (int k = 0; k < K; k++) store8(dst + i + 8 * k, x[k]);
  }
  for (; i + 8 <= n; i += 8) store8(dst + i, MUL(load8(src + i), c));
  if (i < n) {
    const __mmask8 rest = (__mmask8)((1u << (n - i)) - 1);
    const __m512i x = MUL(_mm512_maskz_loadu_epi64(rest, src + i), c);
    _mm512_mask_storeu_epi64(dst + i, rest, x);
  }
}

// The target routines' pass (vmulmod_native.h) by a Montgomery MUL whose
// R is the routine's: eight targets at a time, the last few of a run under
// a mask, their lists' entries, indices and owners in 32-bit AVX2 lanes,
// w_d in double lanes (d*g exact, the product with 1/L within the rule's
// margin; none for the ladder's rule, g = 0), the factors gathered into
// 64-bit lanes. A gather reads only its lanes under the mask.
template <class Lanes, __m512i (*MUL)(__m512i, __m512i, const Lanes &)>
inline uint32_t target_lanes(const Lanes &c, const target_run_t *runs, uint32_t run_count,
                             const uint32_t *entries, const target_rule_t &rule,
                             const uint64_t *W, uint64_t *T, uint32_t *owner) {
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), Q = _mm256_set1_epi32((int)rule.q);
  const __m256i g = _mm256_set1_epi32((int)rule.g), L = _mm256_set1_epi32((int)rule.L);
  const __m256i step = _mm256_set1_epi32(rule.step);
  const __m512d half = _mm512_set1_pd(0.5), inverse_L = _mm512_set1_pd(rule.inverse_L);
  uint32_t t = 0;
  for (uint32_t r = 0; r < run_count; r++) {
    const uint32_t *const list = entries + runs[r].list;
    const uint32_t count = runs[r].count;
    const __m256i A = _mm256_set1_epi32((int)runs[r].offset);
    const __m512i v = _mm512_set1_epi64((long long)runs[r].v);
    for (uint32_t i = 0; i < count; i += 8) {
      const uint32_t left = count - i < 8 ? count - i : 8;
      const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32((int)left), iota);
      const __mmask8 k = (__mmask8)((1u << left) - 1);
      const __m256i e = _mm256_maskload_epi32((const int *)(list + i), lanes);
      const __m256i d = _mm256_srli_epi32(e, 16);
      __m256i index = d;
      if (rule.g != 0) {
        const __m256i n = _mm256_mullo_epi32(d, g);
        const __m256i w = _mm512_cvttpd_epi32(
            _mm512_mul_pd(_mm512_add_pd(_mm512_cvtepi32_pd(n), half), inverse_L));
        // carry is -1 where A < B_d, so w - carry counts it in.
        const __m256i carry =
            _mm256_cmpgt_epi32(_mm256_sub_epi32(n, _mm256_mullo_epi32(w, L)), A);
        index = _mm256_sub_epi32(_mm256_mullo_epi32(d, step),
                                 _mm256_mullo_epi32(_mm256_sub_epi32(w, carry), Q));
      }
      const __m512i f = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), k, index,
                                                    (const void *)W, 8);
      _mm512_mask_storeu_epi64(T + t + i, k, MUL(f, v, c));
      _mm256_maskstore_epi32((int *)(owner + t + i), lanes, _mm256_and_si256(e, low16));
    }
    t += count;
  }
  return t;
}

}  // namespace

uint32_t native_targets_ifma(const native_mod_t &m, const target_run_t *runs, uint32_t run_count,
                             const uint32_t *entries, const target_rule_t &rule,
                             const uint64_t *W, uint64_t *T, uint32_t *owner) {
  return target_lanes<ifma_mont_lanes_t, ifma_mont_mulmod>(ifma_mont_lanes(m), runs, run_count,
                                                           entries, rule, W, T, owner);
}

uint32_t native_targets_avx512(const native_mod_t &m, const target_run_t *runs,
                               uint32_t run_count, const uint32_t *entries,
                               const target_rule_t &rule, const uint64_t *W, uint64_t *T,
                               uint32_t *owner) {
  return target_lanes<mont_lanes_t, mont_mulmod>(mont_lanes(m), runs, run_count, entries, rule, W,
                                                 T, owner);
}

void vmulmod_ifma_32(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                     uint64_t *dst, uint32_t n) {
  batch_lanes<4, ifma_lanes_t, ifma_mulmod>(ifma_lanes(m, b), src, dst, n);
}

void vmulmod_fma512_32(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                       uint64_t *dst, uint32_t n) {
  batch_lanes<4, fma_lanes_t, fma_mulmod>(fma_lanes(m, b), src, dst, n);
}

void vmulmod_avx512_16(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                       uint64_t *dst, uint32_t n) {
  batch_lanes<2, shoup_lanes_t, shoup_mulmod>(shoup_lanes(m, b), src, dst, n);
}

void vmulmod_avx512_32(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                       uint64_t *dst, uint32_t n) {
  batch_lanes<4, shoup_lanes_t, shoup_mulmod>(shoup_lanes(m, b), src, dst, n);
}

void vmulmod_avx512_64(const native_mod_t &m, const native_mul_t &b, const uint64_t *src,
                       uint64_t *dst, uint32_t n) {
  batch_lanes<8, shoup_lanes_t, shoup_mulmod>(shoup_lanes(m, b), src, dst, n);
}


// One pass over the exponent for up to 55 bases: the whole vectors, up to
// six, beside a scalar chain for each of the last n mod 8, in place of a
// vector of spare lanes or a second pass; more bases take groups of 32
// lanes first.
void native_powmod_batch_avx512(const native_mod_t &m, uint64_t *b, uint64_t *r, uint32_t n,
                                uint64_t e) {
  const mont_lanes_t c = mont_lanes(m);
  const uint32_t i = n > 55 ? (n - 55 + 31) / 32 * 32 : 0;
  if (i != 0) powmod_groups<4, mont_lanes_t, mont_mulmod>(c, m.mont_one, m.mont_square, b, r, i, e);
  uint64_t *const bi = b + i, *const ri = r + i;
  const uint32_t left = n - i, s = left % 8;
  switch (left / 8) {
    case 0: native_powmod_batch(m, bi, ri, s, e); break;
    case 1: powmod_lanes_mix<1>(m, c, bi, ri, s, e); break;
    case 2: powmod_lanes_mix<2>(m, c, bi, ri, s, e); break;
    case 3: powmod_lanes_mix<3>(m, c, bi, ri, s, e); break;
    case 4: powmod_lanes_mix<4>(m, c, bi, ri, s, e); break;
    case 5: powmod_lanes_mix<5>(m, c, bi, ri, s, e); break;
    default: powmod_lanes_mix<6>(m, c, bi, ri, s, e); break;
  }
}

// R = 2^52, and R mod p and R^2 mod p through the context's reciprocal.
void native_powmod_batch_ifma(const native_mod_t &m, uint64_t *b, uint64_t *r, uint32_t n,
                              uint64_t e) {
  const uint64_t one = native_reduce(m, 0, 1ull << 52);
  powmod_groups<8, ifma_mont_lanes_t, ifma_mont_mulmod>(ifma_mont_lanes(m), one,
                                                        native_mulmod(m, one, one), b, r, n, e);
}

// Groups of 64 lanes, then one of as many vectors as the rest needs, as
// native_powmod_batch_ifma.
void native_powmod2_batch_ifma(const native_mod_t &m, const uint64_t *b, uint64_t *r1,
                               uint64_t e1, uint64_t *r2, uint64_t e2, uint32_t n) {
  const ifma_mont_lanes_t c = ifma_mont_lanes(m);
  const uint64_t one = native_reduce(m, 0, 1ull << 52), square = native_mulmod(m, one, one);
  constexpr uint32_t G = 8;
  uint32_t i = 0;
  for (; i + 8 * G <= n; i += 8 * G)
    powmod2_lanes<G, ifma_mont_lanes_t, ifma_mont_mulmod>(c, one, square, b + i, r1 + i, e1,
                                                          r2 + i, e2, 8 * G);
  const uint32_t left = n - i;
  if (left == 0) return;
  [&]<int... K>(std::integer_sequence<int, K...>) {
    // The call whose K + 1 vectors hold the rest.
    ((left <= 8 * (K + 1) && left > 8 * K
          ? powmod2_lanes<K + 1, ifma_mont_lanes_t, ifma_mont_mulmod>(c, one, square, b + i,
                                                                     r1 + i, e1, r2 + i, e2, left)
          : void()),
     ...);
  }(std::make_integer_sequence<int, G>());
}

// The simultaneous inversion of native_inverse_batch in eight chains, the
// lanes of one vector, with the Montgomery product of 52-bit lanes (R =
// 2^52, fully reduced), on the residues as they stand: F_v =
// F_(v-1)*a_v/R, F_(-1) = R, each lane's prefix kept in inv. Three levels
// of products across the lanes make one number T, inverted by
// native_inverse; as the inverse of a product N = A*B/R gives those of its
// factors, 1/A = (1/N)*B/R, the levels walked back give each lane 1/F; and
// going back along the vectors, 1/a_v = F_(v-1)*(1/F_v)/R and 1/F_(v-1) =
// (1/F_v)*a_v/R.
// Lanes past n hold R, which changes no product. For the 40 passing
// sequences of the realistic file near 10^12 it took 0.64 of the time of
// the scalar routine's four chains.
void native_inverse_batch_ifma(const native_mod_t &m, const uint64_t *a, uint64_t *inv,
                               uint32_t n) {
  if (n == 0) return;
  const ifma_mont_lanes_t c = ifma_mont_lanes(m);
  const __m512i one = _mm512_set1_epi64((long long)native_reduce(m, 0, 1ull << 52));
  const uint32_t vectors = (n + 7) / 8;
  const __mmask8 last = (__mmask8)(0xFFu >> (8 * vectors - n));
  __m512i f = one;
  for (uint32_t v = 0; v < vectors; v++) {
    const __mmask8 k = v + 1 == vectors ? last : (__mmask8)0xFF;
    f = ifma_mont_mulmod(f, _mm512_mask_loadu_epi64(one, k, a + 8 * v), c);
    _mm512_mask_storeu_epi64(inv + 8 * v, k, f);
  }
  // Neighbours, then pairs, then halves of the vector swapped: every lane
  // of n3 holds T.
  const __m512i g1 = _mm512_permutex_epi64(f, 0xB1);
  const __m512i n1 = ifma_mont_mulmod(f, g1, c);
  const __m512i g2 = _mm512_permutex_epi64(n1, 0x4E);
  const __m512i n2 = ifma_mont_mulmod(n1, g2, c);
  const __m512i g3 = _mm512_shuffle_i64x2(n2, n2, 0x4E);
  const __m512i n3 = ifma_mont_mulmod(n2, g3, c);
  const uint64_t t = (uint64_t)_mm_cvtsi128_si64(_mm512_castsi512_si128(n3));
  const __m512i u = _mm512_set1_epi64((long long)native_inverse(m, t));
  __m512i back = ifma_mont_mulmod(ifma_mont_mulmod(ifma_mont_mulmod(u, g3, c), g2, c), g1, c);
  for (uint32_t v = vectors; v-- > 0;) {
    const __mmask8 k = v + 1 == vectors ? last : (__mmask8)0xFF;
    const __m512i before = v == 0 ? one : load8(inv + 8 * (v - 1));
    _mm512_mask_storeu_epi64(inv + 8 * v, k, ifma_mont_mulmod(before, back, c));
    back = ifma_mont_mulmod(back, _mm512_mask_loadu_epi64(one, k, a + 8 * v), c);
  }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

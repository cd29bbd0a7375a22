// Batch routines of the SSE2 code path: the x87 unit forms the quotient
// estimates of a chunk (as in mulmod64_pre, mulmod.h) while the SSE2 unit
// forms the wrapped products and the branch-free correction two lanes at a
// time (mulmod_lanes_sse2, mulmod_sse2.h). Same contract as the x87
// routines: dst may be src or src + chunk, since a chunk reads everything
// before it writes.
#include "arith/vmulmod.h"

// How a chunk reaches memory: 64-bit halves, or aligned 128-bit values.
enum access_t { ACCESS_64, ACCESS_128 };

struct lane_constants_t {
  __m128i b, b_high, p, p_high;
};

// Copied first: the stores to dst could otherwise alias them.
static inline lane_constants_t lane_constants(const mulmod_sse2_t &ctx, const vmul_sse2_t &m) {
  return {m.b, m.b_high, ctx.p, ctx.p_high};
}

// The estimates leave the x87 unit as 64-bit stores; they are read back as
// 64-bit halves, since one 128-bit load over two fresh 64-bit stores stalls.
template <int K, access_t LOAD, access_t STORE>
static inline void vmul_chunk_sse2(const uint64_t *src, uint64_t *dst, long double s,
                                   const lane_constants_t &c) {
  uint64_t q[K];
  __m128i x[K / 2];
  for (int i = 0; i < K; i++) q[i] = mulmod_quotient_pre(src[i], s);
  for (int i = 0; i < K / 2; i++) {
    if (LOAD == ACCESS_128)
      x[i] = _mm_load_si128((const __m128i *)(src + 2 * i));
    else
      x[i] = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(src + 2 * i)),
                                _mm_loadl_epi64((const __m128i *)(src + 2 * i + 1)));
  }
  for (int i = 0; i < K / 2; i++) {
    __m128i qi = _mm_set_epi64x((int64_t)q[2 * i + 1], (int64_t)q[2 * i]);
    __m128i r = mulmod_lanes_sse2(x[i], c.b, c.b_high, qi, c.p, c.p_high);
    if (STORE == ACCESS_128) {
      _mm_store_si128((__m128i *)(dst + 2 * i), r);
    } else {
      _mm_storel_epi64((__m128i *)(dst + 2 * i), r);
      _mm_storel_epi64((__m128i *)(dst + 2 * i + 1), _mm_unpackhi_epi64(r, r));
    }
  }
}

// Widths 2 and 4 are the base: chunks to the end, so at least one. Wider
// ones take chunks of W while more than W - 4 elements are left and hand
// the rest, and any count of W - 4 or fewer, to the next narrower width, so
// that they too process a multiple of 4 elements, at least 4. LOAD and
// STORE follow the alignment each routine's contract grants.
template <int W, access_t LOAD, access_t STORE>
static inline void vmul_run_sse2(const mulmod_sse2_t &ctx, const vmul_sse2_t &m,
                                 const uint64_t *src, uint64_t *dst, int32_t n) {
  if constexpr (W > 4) {
    if (n <= W - 4) {
      vmul_run_sse2<W / 2, LOAD, STORE>(ctx, m, src, dst, n);
      return;
    }
  }
  const long double s = m.s;
  const lane_constants_t c = lane_constants(ctx, m);
  int32_t done = 0;
  do {
    vmul_chunk_sse2<W, LOAD, STORE>(src + done, dst + done, s, c);
    done += W;
  } while (done < n - (W > 4 ? W - 4 : 0));
  if constexpr (W > 4) {
    if (done < n) vmul_run_sse2<W / 2, LOAD, STORE>(ctx, m, src + done, dst + done, n - done);
  }
}

// src and dst 8-byte aligned.
void vmulmod_sse2_2(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                    uint64_t *dst, int32_t n) {
  vmul_run_sse2<2, ACCESS_64, ACCESS_64>(ctx, m, src, dst, n);
}

// src 16-byte aligned, dst 8-byte aligned.
void vmulmod_sse2_4(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                    uint64_t *dst, int32_t n) {
  vmul_run_sse2<4, ACCESS_128, ACCESS_64>(ctx, m, src, dst, n);
}

// src and dst 16-byte aligned.
void vmulmod_sse2_8(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                    uint64_t *dst, int32_t n) {
  vmul_run_sse2<8, ACCESS_128, ACCESS_128>(ctx, m, src, dst, n);
}

// src and dst 16-byte aligned.
void vmulmod_sse2_16(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                     uint64_t *dst, int32_t n) {
  vmul_run_sse2<16, ACCESS_128, ACCESS_128>(ctx, m, src, dst, n);
}

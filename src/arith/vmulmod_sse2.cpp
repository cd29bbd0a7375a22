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

// src and dst 8-byte aligned.
void vmulmod_sse2_2(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                    uint64_t *dst, int32_t n) {
  const long double s = m.s;
  const lane_constants_t c = lane_constants(ctx, m);
  do {
    vmul_chunk_sse2<2, ACCESS_64, ACCESS_64>(src, dst, s, c);
    src += 2;
    dst += 2;
    n -= 2;
  } while (n > 0);
}

// src 16-byte aligned, dst 8-byte aligned.
void vmulmod_sse2_4(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                    uint64_t *dst, int32_t n) {
  const long double s = m.s;
  const lane_constants_t c = lane_constants(ctx, m);
  do {
    vmul_chunk_sse2<4, ACCESS_128, ACCESS_64>(src, dst, s, c);
    src += 4;
    dst += 4;
    n -= 4;
  } while (n > 0);
}

// src and dst 16-byte aligned.
void vmulmod_sse2_8(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                    uint64_t *dst, int32_t n) {
  const long double s = m.s;
  if (n <= 4) {
    vmulmod_sse2_4(ctx, m, src, dst, n);
    return;
  }
  const lane_constants_t c = lane_constants(ctx, m);
  int32_t done = 0;
  do {
    vmul_chunk_sse2<8, ACCESS_128, ACCESS_128>(src + done, dst + done, s, c);
    done += 8;
  } while (done < n - 4);
  if (done < n) vmul_chunk_sse2<4, ACCESS_128, ACCESS_128>(src + done, dst + done, s, c);
}

// src and dst 16-byte aligned.
void vmulmod_sse2_16(const mulmod_sse2_t &ctx, const vmul_sse2_t &m, const uint64_t *src,
                     uint64_t *dst, int32_t n) {
  const long double s = m.s;
  if (n <= 12) {
    vmulmod_sse2_8(ctx, m, src, dst, n);
    return;
  }
  const lane_constants_t c = lane_constants(ctx, m);
  int32_t done = 0;
  do {
    vmul_chunk_sse2<16, ACCESS_128, ACCESS_128>(src + done, dst + done, s, c);
    done += 16;
  } while (done < n - 12);
  if (done < n) vmulmod_sse2_8(ctx, m, src + done, dst + done, n - done);
}

// Batch routines of the x87 code path: dst[i] = src[i]*b mod p over a run of
// elements with one fixed multiplier b, for the giant steps (in place) and
// the baby steps and ladders (dst = src + chunk, a geometric progression).
// Each element takes the steps of mulmod64_pre (mulmod.h); a chunk forms all
// its estimates and wrapped products before any correction, so that the
// floating and integer multiplies of independent elements overlap.
#include "arith/vmulmod.h"

// All reads of the chunk happen before its first write: dst may be src or
// src + W.
template <int W>
static inline void vmul_chunk(const uint64_t *src, uint64_t *dst, long double s, uint64_t b,
                              uint64_t p) {
  uint64_t q[W], x[W];
  for (int i = 0; i < W; i++) {
    q[i] = mulmod_quotient_pre(src[i], s);
    x[i] = src[i] * b;
  }
  for (int i = 0; i < W; i++) dst[i] = mulmod_correct(x[i] - q[i] * p, p);
}

// At least one chunk, so n <= 2 processes 2 elements. The multiplier and
// modulus are copied first: the stores to dst could otherwise alias them.
void vmulmod_2(const mulmod_t &ctx, const mulmod_pre_t &m, const uint64_t *src, uint64_t *dst,
               int32_t n) {
  const uint64_t b = m.b, p = ctx.p;
  const long double s = m.s;
  int32_t done = 0;
  do {
    vmul_chunk<2>(src + done, dst + done, s, b, p);
    done += 2;
  } while (done < n);
}

void vmulmod_4(const mulmod_t &ctx, const mulmod_pre_t &m, const uint64_t *src, uint64_t *dst,
               int32_t n) {
  if (n <= 2) {
    vmulmod_2(ctx, m, src, dst, n);
    return;
  }
  const uint64_t b = m.b, p = ctx.p;
  const long double s = m.s;
  int32_t done = 0;
  do {
    vmul_chunk<4>(src + done, dst + done, s, b, p);
    done += 4;
  } while (done < n - 2);
  if (done < n) vmul_chunk<2>(src + done, dst + done, s, b, p);
}

void vmulmod_8(const mulmod_t &ctx, const mulmod_pre_t &m, const uint64_t *src, uint64_t *dst,
               int32_t n) {
  if (n <= 4) {
    vmulmod_4(ctx, m, src, dst, n);
    return;
  }
  const uint64_t b = m.b, p = ctx.p;
  const long double s = m.s;
  int32_t done = 0;
  do {
    vmul_chunk<8>(src + done, dst + done, s, b, p);
    done += 8;
  } while (done < n - 4);
  if (done < n) vmul_chunk<4>(src + done, dst + done, s, b, p);
}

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

// At least one chunk of W, then chunks of W while more than W/2 elements are
// left and one chunk of W/2 for the rest, so the count processed is that of
// vmulmod.h; a count that a chunk of W would overshoot goes to the next
// narrower width. Width 2 is the base: chunks of 2 to the end. The
// multiplier and modulus are copied first: the stores to dst could
// otherwise alias them.
template <int W>
static inline void vmul_run(const mulmod_t &ctx, const mulmod_pre_t &m, const uint64_t *src,
                            uint64_t *dst, int32_t n) {
  constexpr int32_t TAIL = W == 2 ? 0 : W / 2;
  if constexpr (TAIL != 0) {
    if (n <= TAIL) {
      vmul_run<TAIL>(ctx, m, src, dst, n);
      return;
    }
  }
  const uint64_t b = m.b, p = ctx.p;
  const long double s = m.s;
  int32_t done = 0;
  do {
    vmul_chunk<W>(src + done, dst + done, s, b, p);
    done += W;
  } while (done < n - TAIL);
  if constexpr (TAIL != 0) {
    if (done < n) vmul_chunk<TAIL>(src + done, dst + done, s, b, p);
  }
}

void vmulmod_2(const mulmod_t &ctx, const mulmod_pre_t &m, const uint64_t *src, uint64_t *dst,
               int32_t n) {
  vmul_run<2>(ctx, m, src, dst, n);
}

void vmulmod_4(const mulmod_t &ctx, const mulmod_pre_t &m, const uint64_t *src, uint64_t *dst,
               int32_t n) {
  vmul_run<4>(ctx, m, src, dst, n);
}

void vmulmod_8(const mulmod_t &ctx, const mulmod_pre_t &m, const uint64_t *src, uint64_t *dst,
               int32_t n) {
  vmul_run<8>(ctx, m, src, dst, n);
}

// The gen and add kernels, written once over the code path (x87_path or
// sse2_path of bsgs/engine.h) and instantiated under their own names in
// kernels_x87.cpp and kernels_sse2.cpp; also the baby-step insertion and
// the giant-step loop that the SSE2 kernels share. Contracts are in
// kernels.h. The products are the forms of arith/mulmod.h written inline;
// a batch routine separates the quotient estimates of a chunk from its
// integer work, which is where the gen/W kernels win over gen/1.
//
// Only kernels_x87.cpp and kernels_sse2.cpp include this file.
#pragma once
#include <cstdint>

#include "arith/mulmod.h"
#include "arith/vmulmod.h"
#include "bsgs/engine.h"
#include "bsgs/hashtable.h"
#include "primes/factors.h"
#include "subseq/subseq.h"

typedef long double (*vmul_set_fn_t)(uint64_t b);
typedef void (*vmulmod_fn_t)(const uint64_t *src, uint64_t *dst, int32_t n, long double s);

template <uint32_t W>
constexpr vmulmod_fn_t X87_BATCH = W == 2 ? vmulmod_2 : W == 4 ? vmulmod_4 : vmulmod_8;

// Baby steps L[0 ... m - 1] are written and L[m] may hold overrun: the end
// mark r2 at L[m] stops the insertion at the first repeat of r2 or at m,
// whichever comes first, with no bound test in the loop.
inline uint32_t baby_insert_run(uint64_t *L, uint32_t m, uint64_t r2) {
  L[m] = r2;
  hashtable_clear();
  const uint32_t mask = hashtable_mask;
  uint32_t j = 0;
  do {
    hash_insert(mask, j, L[j]);
    j++;
  } while (L[j] != r2);
  return j < m ? j : 0;
}

// Ratio r1 = B^E1 = 5^Q mod p and first value r2 = r1^E2 of the baby steps.
template <class Path> inline uint64_t baby_ratio(uint64_t p) {
  const engine_t &e = Path::engine();
  return Path::powmod(e.pow5_small, e.pow5_small_reps, p);
}

template <class Path> uint32_t baby_gen_1_of(uint64_t p) {
  const uint64_t r1 = baby_ratio<Path>(p);
  const uint64_t r2 = Path::powmod(r1, Path::engine().mmin, p);
  const uint32_t m = Path::engine().baby_count;
  uint64_t *L = baby_steps;
  hashtable_clear();
  const uint32_t mask = hashtable_mask;
  const long double s = mulmod_scale(r1);
  uint64_t x = r2;
  for (uint32_t j = 0; j < m; j++) {
    L[j] = x;
    hash_insert(mask, j, x);
    x = mulmod64_pre(x, r1, s);
    if (x == r2) return j + 1;
  }
  return 0;
}

// Width W: L[1 ... W - 1] one product at a time, then the batch routine
// extends the run with stride factor r1^W, two elements at least.
template <class Path, uint32_t W> uint32_t baby_gen_of(uint64_t p) {
  const uint64_t r1 = baby_ratio<Path>(p);
  const uint64_t r2 = Path::powmod(r1, Path::engine().mmin, p);
  const uint32_t m = Path::engine().baby_count;
  uint64_t *L = baby_steps;
  L[0] = r2;
  uint64_t f;
  if constexpr (W == 2) {
    L[1] = mulmod64(r1, r2);
    f = sqrmod64(r1);
  } else {
    const long double s1 = mulmod_scale(r1);
    for (uint32_t k = 0; k < W - 1; k++) L[k + 1] = mulmod64_pre(L[k], r1, s1);
    f = Path::powmod(r1, W, p);
  }
  const long double s = vmul_set(f);
  X87_BATCH<W>(L, L + W, (int32_t)m - (int32_t)W, s);
  return baby_insert_run(L, m, r2);
}

// Giant factor giant_base^m = 5^(-Q*m).
template <class Path> inline uint64_t giant_factor(uint64_t p) {
  const engine_t &e = Path::engine();
  return Path::powmod(e.giant_base, e.baby_count, p);
}

template <class Path> void giant_gen_1_of(uint64_t p, uint32_t count) {
  const engine_t &e = Path::engine();
  const uint32_t m = e.baby_count, steps = e.giant_count;
  uint64_t *D = e.targets;
  const uint32_t *owner = e.target_subseq;
  uint32_t x = e.mmin;
  const uint64_t g = giant_factor<Path>(p);
  const long double s = mulmod_scale(g);
  const uint32_t mask = hashtable_mask;
  for (uint32_t i = 1; i < steps; i++) {
    x += m;
    for (uint32_t c = 0; c < count; c++) {
      const uint64_t v = mulmod64_pre(D[c], g, s);
      D[c] = v;
      const uint32_t j = hash_lookup(mask, v);
      if (j != HASH_NONE) report_factor(owner[c], x + j, p);
    }
  }
}

// Batched giant steps: all targets in place per step, then their lookups.
// The multiplier set before the first step serves every step: nothing a
// report does touches it.
template <class Path, vmul_set_fn_t SET, vmulmod_fn_t MUL>
void giant_batched_of(uint64_t p, uint32_t count) {
  const engine_t &e = Path::engine();
  const uint32_t m = e.baby_count, steps = e.giant_count;
  uint64_t *D = e.targets;
  const uint32_t *owner = e.target_subseq;
  uint32_t x = e.mmin;
  const long double s = SET(giant_factor<Path>(p));
  const uint32_t mask = hashtable_mask;
  for (uint32_t i = 1; i < steps; i++) {
    x += m;
    MUL(D, D, (int32_t)count, s);
    for (uint32_t c = 0; c < count; c++) {
      const uint32_t j = hash_lookup(mask, D[c]);
      if (j != HASH_NONE) report_factor(owner[c], x + j, p);
    }
  }
}

template <class Path, uint32_t W> void giant_gen_of(uint64_t p, uint32_t count) {
  giant_batched_of<Path, vmul_set, X87_BATCH<W>>(p, count);
}

// The ladders read no engine value but Q; they are instantiated per code
// path so that each table names its own kernels.
template <class Path> uint64_t ladder_gen_1_of(uint64_t *T, uint64_t b, uint64_t) {
  const uint32_t q = subseq_q;
  T[0] = 1;
  T[1] = b;
  const long double s = mulmod_scale(b);
  uint64_t x = b;
  for (uint32_t k = 1; k < q; k++) {
    x = mulmod64_pre(x, b, s);
    T[k + 1] = x;
  }
  return T[q];
}

// T[1 ... W] one product at a time, then T[W + 1 ... Q] by the batch
// routine with multiplier T[W]. Q is a multiple of 4, so the routine's
// rounding of Q - W adds nothing and T[Q] is the last element written.
template <class Path, uint32_t W> uint64_t ladder_gen_of(uint64_t *T, uint64_t b, uint64_t) {
  const uint32_t q = subseq_q;
  T[0] = 1;
  T[1] = b;
  if constexpr (W == 2) {
    T[2] = sqrmod64(b);
  } else {
    const long double sb = mulmod_scale(b);
    for (uint32_t k = 1; k < W; k++) T[k + 1] = mulmod64_pre(T[k], b, sb);
  }
  const long double s = vmul_set(T[W]);
  X87_BATCH<W>(T + 1, T + W + 1, (int32_t)(q - W), s);
  return T[q];
}

// One product per increment d of the addition chain: T[i + d] = T[i]*T[d],
// d never above i, the chain ending at Q. Elements off the chain stay as
// they were.
template <class Path> uint64_t ladder_add_1_of(uint64_t *T, uint64_t b, uint64_t) {
  const uint32_t *chain = Path::engine().addition_chain;
  T[0] = 1;
  T[1] = b;
  T[2] = sqrmod64(b);
  uint32_t i = 2;
  for (uint32_t d; (d = *chain) != 0; chain++) {
    T[i + d] = mulmod64(T[i], T[d]);
    i += d;
  }
  return T[subseq_q];
}

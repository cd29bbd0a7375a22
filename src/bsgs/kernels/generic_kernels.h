// The baby-step, giant-step and ladder kernels of the BSGS test, written
// once over the code path and listed in each path's registry (the gen and
// add methods, whose rows are made below); also the baby-step insertion and
// the giant-step loop that a path's own batched kernels share. The products
// are those of the path (path_contract.h); a batch routine separates the quotient estimates of a
// chunk from its integer work, which is where the gen/W kernels win over
// gen/1.
//
// Every kernel works on one worker, whose context is open for p, and leaves
// the context as it found it.
//
// Baby steps (m = baby_count, B^E1 = 5^Q, E2 = mmin of the split; in a
// strided search B^E1 = 5^(Q*stride) and E2 = stride_start):
// baby_steps[j] = r2*r1^j for j < m with r1 = B^E1 and r2 = r1^E2 mod p,
// each entered into the hash table. Returns the order d of r1 when the run
// repeats within the m steps (the table then holds d entries), else 0; the
// batched kernels find only d < m, width 1 also d = m. A kernel of width W
// writes baby_steps up to index max(m + 2, W + 3).
//
// Giant steps: for i = 1 ... giant_count - 1 every target is multiplied by
// giant_base^m and looked up; a match with baby index j is reported as
// report_hit(target_subseq[c], i*m + E2 + j, p), steps in order, targets
// in order. The batched kernels multiply up to 3 spare targets past count.
//
// Ladder: T[d] = b^d for d = 0 ... Q, returns T[Q] and writes nothing past
// it; add/1 computes T[0], T[1], T[2] and the exponents its addition chain
// reaches.
//
// The gen methods need the path's batch<W>(ctx, m, src, dst, n) for W = 2,
// 4, 8: dst[i] = src[i]*m, with the element counts of vmulmod_2/4/8
// (arith/vmulmod.h) or fewer, dst = src or src + W.
//
// Only the *_methods.cpp files of the paths include this file.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "arith/modulus_limit.h"
#include "bsgs/engine/records.h"
#include "bsgs/tables/hashtable.h"

// Baby steps L[0 ... m - 1] are written and L[m] may hold overrun: the end
// mark r2 at L[m] stops the insertion at the first repeat of r2 or at m,
// whichever comes first, with no bound test in the loop.
inline uint32_t baby_insert_run(const hashtable_t &h, uint32_t m, uint64_t r2) {
  uint64_t *const L = h.baby_steps;
  L[m] = r2;
  hashtable_clear(h);
  const uint32_t mask = h.mask;
  uint32_t j = 0;
  do {
    hash_insert(h, mask, j, L[j]);
    j++;
  } while (L[j] != r2);
  return j < m ? j : 0;
}

// Ratio r1 = B^E1 = 5^Q mod p of the baby steps, 5^(Q*stride) in a
// strided search.
template <class Path> inline uint64_t baby_ratio(const path_worker_t<Path> &w) {
  if (w.stride > 1) return w.baby_base;
  return Path::pow(w.ctx, w.engine->pow5_small, w.engine->pow5_small_reps);
}

template <class Path> uint32_t baby_gen_1(path_worker_t<Path> &w) {
  const auto &ctx = w.ctx;
  const uint64_t r1 = baby_ratio(w);
  const uint64_t r2 = Path::pow(ctx, r1, baby_first_exponent(w));
  const uint32_t m = w.baby_count;
  const hashtable_t &h = w.table;
  uint64_t *const L = h.baby_steps;
  hashtable_clear(h);
  const uint32_t mask = h.mask;
  const typename Path::multiplier_t s = Path::multiplier(ctx, r1);
  uint64_t x = r2;
  for (uint32_t j = 0; j < m; j++) {
    L[j] = x;
    hash_insert(h, mask, j, x);
    x = Path::mul_pre(ctx, x, s);
    if (x == r2) return j + 1;
  }
  return 0;
}

// Width W: L[1 ... W - 1] one product at a time, then the batch routine
// extends the run with stride factor r1^W, two elements at least.
template <class Path, uint32_t W> uint32_t baby_gen(path_worker_t<Path> &w) {
  const auto &ctx = w.ctx;
  const uint64_t r1 = baby_ratio(w);
  const uint64_t r2 = Path::pow(ctx, r1, baby_first_exponent(w));
  const uint32_t m = w.baby_count;
  uint64_t *const L = w.table.baby_steps;
  L[0] = r2;
  uint64_t f;
  if constexpr (W == 2) {
    L[1] = Path::mul(ctx, r1, r2);
    f = Path::sqr(ctx, r1);
  } else {
    const typename Path::multiplier_t s1 = Path::multiplier(ctx, r1);
    for (uint32_t k = 0; k < W - 1; k++) L[k + 1] = Path::mul_pre(ctx, L[k], s1);
    f = Path::pow(ctx, r1, W);
  }
  Path::template batch<W>(ctx, Path::multiplier(ctx, f), L, L + W, (int32_t)m - (int32_t)W);
  return baby_insert_run(w.table, m, r2);
}

// Giant factor giant_base^m = 5^(-Q*m).
template <class Path> inline uint64_t giant_factor(const path_worker_t<Path> &w) {
  return Path::pow(w.ctx, w.giant_base, w.baby_count);
}

template <class Path> void giant_gen_1(path_worker_t<Path> &w, uint32_t count) {
  const auto &ctx = w.ctx;
  const uint64_t p = Path::modulus(ctx);
  const uint32_t m = w.baby_count, steps = w.giant_count;
  uint64_t *const D = w.targets;
  const uint32_t *const owner = w.target_subseq;
  const hashtable_t &h = w.table;
  uint32_t x = w.split.mmin;
  const typename Path::multiplier_t s = Path::multiplier(ctx, giant_factor(w));
  const uint32_t mask = h.mask;
  for (uint32_t i = 1; i < steps; i++) {
    x += m;
    for (uint32_t c = 0; c < count; c++) {
      const uint64_t v = Path::mul_pre(ctx, D[c], s);
      D[c] = v;
      const uint32_t j = hash_lookup(h, mask, v);
      if (j != HASH_NONE) report_hit(w, owner[c], x + j, p);
    }
  }
}

// Batched giant steps: all targets in place per step by MUL(ctx, s, D, D,
// count), then their lookups. The multiplier made before the first step
// serves every step.
template <class Path, class S, class MUL>
void giant_batched(path_worker_t<Path> &w, uint32_t count, const S &s, MUL mul) {
  const uint64_t p = Path::modulus(w.ctx);
  const uint32_t m = w.baby_count, steps = w.giant_count;
  uint64_t *const D = w.targets;
  const uint32_t *const owner = w.target_subseq;
  const hashtable_t &h = w.table;
  uint32_t x = w.split.mmin;
  const uint32_t mask = h.mask;
  for (uint32_t i = 1; i < steps; i++) {
    x += m;
    mul(w.ctx, s, D, D, (int32_t)count);
    for (uint32_t c = 0; c < count; c++) {
      const uint32_t j = hash_lookup(h, mask, D[c]);
      if (j != HASH_NONE) report_hit(w, owner[c], x + j, p);
    }
  }
}

template <class Path, uint32_t W> void giant_gen(path_worker_t<Path> &w, uint32_t count) {
  giant_batched(w, count, Path::multiplier(w.ctx, giant_factor(w)),
                [](const auto &ctx, const auto &s, const uint64_t *src, uint64_t *dst, int32_t n) {
                  Path::template batch<W>(ctx, s, src, dst, n);
                });
}

template <class Path> uint64_t ladder_gen_1(path_worker_t<Path> &w, uint64_t *T, uint64_t b) {
  const auto &ctx = w.ctx;
  const uint32_t q = w.split.q;
  T[0] = 1;
  T[1] = b;
  const typename Path::multiplier_t s = Path::multiplier(ctx, b);
  uint64_t x = b;
  for (uint32_t k = 1; k < q; k++) {
    x = Path::mul_pre(ctx, x, s);
    T[k + 1] = x;
  }
  return T[q];
}

// T[1 ... W] one product at a time, then T[W + 1 ... Q] by the batch
// routine with multiplier T[W]. Q is a multiple of 4, so the routine's
// rounding of Q - W adds nothing and T[Q] is the last element written.
template <class Path, uint32_t W> uint64_t ladder_gen(path_worker_t<Path> &w, uint64_t *T, uint64_t b) {
  const auto &ctx = w.ctx;
  const uint32_t q = w.split.q;
  T[0] = 1;
  T[1] = b;
  if constexpr (W == 2) {
    T[2] = Path::sqr(ctx, b);
  } else {
    const typename Path::multiplier_t sb = Path::multiplier(ctx, b);
    for (uint32_t k = 1; k < W; k++) T[k + 1] = Path::mul_pre(ctx, T[k], sb);
  }
  Path::template batch<W>(ctx, Path::multiplier(ctx, T[W]), T + 1, T + W + 1, (int32_t)(q - W));
  return T[q];
}

// One product per increment d of the addition chain: T[i + d] = T[i]*T[d],
// d never above i, the chain ending at Q. Elements off the chain stay as
// they were.
template <class Path> uint64_t ladder_add_1(path_worker_t<Path> &w, uint64_t *T, uint64_t b) {
  const auto &ctx = w.ctx;
  const uint32_t *chain = w.engine->addition_chain;
  T[0] = 1;
  T[1] = b;
  T[2] = Path::sqr(ctx, b);
  uint32_t i = 2;
  for (uint32_t d; (d = *chain) != 0; chain++) {
    T[i + d] = Path::mul(ctx, T[i], T[d]);
    i += d;
  }
  return T[w.split.q];
}

// Registry rows: the gen methods of a path and add/1, for every prime.
template <class Path> constexpr std::array<method_t<Path>, 4> gen_methods() {
  return {{
      {"gen/1", 1, 0, MODULUS_LIMIT, baby_gen_1<Path>, giant_gen_1<Path>, ladder_gen_1<Path>},
      {"gen/2", 2, 0, MODULUS_LIMIT, baby_gen<Path, 2>, giant_gen<Path, 2>, ladder_gen<Path, 2>},
      {"gen/4", 4, 0, MODULUS_LIMIT, baby_gen<Path, 4>, giant_gen<Path, 4>, ladder_gen<Path, 4>},
      {"gen/8", 8, 0, MODULUS_LIMIT, baby_gen<Path, 8>, giant_gen<Path, 8>, ladder_gen<Path, 8>},
  }};
}

template <class Path> constexpr std::array<method_t<Path>, 1> add_method() {
  return {{{"add/1", 1, 0, MODULUS_LIMIT, nullptr, nullptr, ladder_add_1<Path>}}};
}

// A registry from its parts, in order.
template <class Path, size_t... N>
constexpr std::array<method_t<Path>, (N + ...)> join_methods(const std::array<method_t<Path>, N> &...parts) {
  std::array<method_t<Path>, (N + ...)> all{};
  size_t i = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + i), i += N), ...);
  return all;
}

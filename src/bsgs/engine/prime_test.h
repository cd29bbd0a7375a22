// The per-prime BSGS test, written once over the code path (engine_of,
// path_contract.h) and instantiated in each path's *_engine.cpp.
//
// A remaining term n = d + Q*x of a subsequence is divisible by p exactly
// when b^x = t (mod p) with b = 5^Q and t = -c * k^-1 * 5^-d. The filters
// drop the sequences and subsequences that cannot hold a solution, the
// targets t of the others are solved together: baby steps b^(mmin + j) in
// the hash table, giant steps multiplying every target by 5^(-Q*m). Where
// the power characters fix x modulo a stride L (subseq/power_characters.h),
// the search is for y in x = X + L*y, base b^L, over a window L times
// shorter.
//
// Per prime nothing is allocated and the only divisions are the
// power-residue exponent (not with characters, whose exponent comes from
// inverses mod 2^64) and neg_inverse's first (and rare later) ones; a
// prime at or below the largest k also reduces each k. The residues of the
// Legendre groups take reciprocals of their moduli, a sequence's table bit
// a reciprocal of its table length (in the AVX-512 filter, of its k's odd
// square-free part), a sequence without a table a reciprocal of its k's
// odd square-free part.
//
// Only the *_engine.cpp files of the paths include this file.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bsgs/tables/hashtable.h"
#include "arith/small_mod.h"
#include "bsgs/engine/path_contract.h"
#include "bsgs/engine/tiny_primes.h"
#include "base/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"
#include "subseq/legendre_filter.h"
#include "subseq/power_characters_gen.h"

// (p - 1)/2 per group modulus into residues, each by its reciprocal;
// modulus 0 is a multiple of 360, so its residue also picks the
// power-residue test, whose divisor code is returned.
inline int32_t legendre_residues_of(uint64_t p, uint32_t *residues) {
  const uint64_t half = p >> 1;
  for (uint32_t g = 0; g < legendre_group_count; g++)
    residues[g] = mod_64_by_reciprocal(half, legendre_moduli[g], legendre_reciprocals[g]);
  return DIVISOR_CODE[residues[0] % 360];
}

// Sequence i may hold a term that p divides: by its table, or without one
// (only when symbols is true) by its symbol for p, with r20 = ((p-1)/2)
// mod 20.
template <bool symbols>
inline bool passes_legendre(uint32_t i, const uint32_t *residues, uint64_t p, uint32_t r20) {
  if (symbols && seqs[i].legendre_len == 0) return passes_symbol(legendre_symbols[i], p, r20);
  return passes_table(legendre_lanes, i, residues);
}

// A sequence's k as the targets use it: k itself for a prime above every k;
// for a prime at or below the largest k (a sieve from small primes) k mod p,
// 0 when p divides k and so no term.
inline uint32_t reduced_k(uint32_t k, uint64_t p, bool small) {
  return small ? (uint32_t)(k % p) : k;
}

// The powers of 5^L of a strided search in stride_factors, W[j] =
// 5^(L*j) for j from -Q to Q (strided_factors): W at an odd place, where
// the ladders' SSE2 kernels find T + 1 aligned.
inline uint64_t *strided_powers(const worker_t &w) { return w.stride_factors + (w.split.q | 1); }

// The run of the x-th passing sequence when keep holds: its list in the
// class arena starts at class_starts[place]. Returns the count of runs
// with it, which an empty list leaves as it was. Without a branch: the run
// is written in any case, and only one that counts is kept, as whether a
// sequence has targets follows no pattern.
inline uint32_t add_run(worker_t &w, uint32_t runs, uint32_t x, uint32_t place, bool keep) {
  const uint32_t *const starts = w.engine->class_starts + place;
  const uint32_t list = starts[0], count = starts[1] - list;
  w.runs[runs] = {x, list, count, 0, 0};
  return runs + (keep & (count != 0));
}

// The targets of the runs, in their order. In a strided search, for a
// sequence with n*Q^-1 = A (mod L): its v*5^(-Q*A) from the tables of the
// digits of A (strided_digit_tables), and for each subsequence the factor
// of d and of the carry of its offset X = (A - B_d) mod L
// (strided_factors), without a branch on the carry, which is as likely one
// way as the other. Only A is kept: the hits, which are rare, make X from
// it (subseq_offset). Otherwise the factor of d is 5^-d from the ladder.
// Each run's multiplier -c/k (and offset) come in a pass of their own,
// where the runs' chains of products overlap, before the pass over their
// lists. A path with target routines gets each v in its routine's form and
// makes the targets there; the others multiply each run's in one batch.
template <class Path>
uint32_t add_run_targets(path_worker_t<Path> &w, uint32_t runs, bool strided,
                         const uint64_t *ladder) {
  const auto &ctx = w.ctx;
  const uint64_t p = Path::modulus(ctx);
  const bool small = p <= w.split.kmax;
  const prime_characters_t &c = *w.characters;
  target_run_t *const R = w.runs;
  uint64_t form = 0;
  if constexpr (Path::TARGET_ROUTINES) form = Path::target_form(w);
  for (uint32_t r = 0; r < runs; r++) {
    const uint32_t x = R[r].x;
    const seq_t &q = seqs[w.residue_seqs[x]];
    uint64_t v = Path::passing_target_base(w, x, q, reduced_k(q.k, p, small));
    if (strided) {
      uint32_t digits[MAX_STRIDE_PRIMES];
      const uint32_t A = stride_offset(c, w.character_residues + MAX_STRIDE_PRIMES * x, 0, digits);
      w.sequence_offset[w.residue_seqs[x]] = (uint16_t)A;
      for (uint32_t i = 0; i < c.used; i++) v = Path::mul_stored(ctx, v, c.powers[i][digits[i]]);
      R[r].offset = A;
    }
    if constexpr (Path::TARGET_ROUTINES) v = Path::mul_stored(ctx, v, form);
    R[r].v = v;
  }
  const uint64_t *const W = strided ? strided_powers(w) : ladder;
  if constexpr (Path::TARGET_ROUTINES) return Path::run_targets(w, runs, strided, W);
  uint64_t *const D = w.targets;
  uint32_t *const owner = w.target_subseq;
  const uint32_t *const entries = w.engine->class_entries;
  const uint16_t *const B = c.residue_of_d;
  const int16_t *const K = c.quotient_of_d;
  const int32_t Q = (int32_t)w.split.q;
  uint32_t targets = 0;
  for (uint32_t r = 0; r < runs; r++) {
    const uint32_t *const list = entries + R[r].list;
    const uint32_t count = R[r].count;
    uint64_t *const T = D + targets;
    uint32_t *const U = owner + targets;
    if (strided) {
      const uint32_t A = R[r].offset;
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t e = list[i], d = e >> 16;
        T[i] = W[K[d] - (Q & (0 - (int32_t)(A < B[d])))];
        U[i] = e & 0xFFFF;
      }
    } else {
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t e = list[i];
        T[i] = W[e >> 16];
        U[i] = e & 0xFFFF;
      }
    }
    Path::target_products(w, Path::multiplier(ctx, R[r].v), T, count);
    targets += count;
  }
  return targets;
}

// The tables of the digits of the offsets: powers[i][h] = 5^(-Q*partial[i]*h)
// for h < l_i in the path's stored form, over the characters' powers, which
// character_logs no longer needs; giant_base holds 5^-Q. Each table's base
// is the one before it times that table's last entry; returns the base
// after the last, 5^(-Q*L).
template <class Path> uint64_t strided_digit_tables(path_worker_t<Path> &w) {
  const auto &ctx = w.ctx;
  prime_characters_t &c = *w.characters;
  uint64_t base = w.giant_base;
  for (uint32_t i = 0; i < c.used; i++) {
    const uint32_t l = character_primes[c.dividing[c.used_place[i]]].l;
    power_progression<Path>(ctx, c.powers[i], Path::stored_one(ctx), base, l - 1);
    base = Path::mul_stored(ctx, base, c.powers[i][l - 1]);
  }
  return base;
}

// The factors of a strided search's targets, and its bases 5^(Q*L) and
// 5^(-Q*L), the latter given (strided_digit_tables), as is 5^L. The target
// of subsequence d of a sequence with n*Q^-1 = A (mod L) is v*5^(-d-Q*X)
// for its offset X = A - B_d + L*carry, carry = 1 when A < B_d; and -d -
// Q*X = -Q*A + L*k_d - Q*L*carry (stride_residues_of_d). So it is
// v*5^(-Q*A) times W[k_d - Q*carry], W[j] = 5^(L*j): where B_d is 0 (d a
// multiple of L, no carry) k_d = -d/L and W[k_d] = 5^-d is in the ladder;
// elsewhere k_d lies in [1, Q - 1] and k_d - Q in [1 - Q, -1]. W[0 ... Q]
// comes from the engine's full ladder, W[-Q ... -1] from W[0 ... Q - 1]
// times 5^(-Q*L) in one batch of the path's target products.
template <class Path>
void strided_factors(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint64_t giant_base,
                     uint64_t five_L) {
  const auto &ctx = w.ctx;
  prime_characters_t &c = *w.characters;
  const uint32_t q = w.split.q;
  // The target routines read B_1 and K_1 alone; the runs' own pass every
  // d < Q.
  stride_residues_of_d(c, q, Path::TARGET_ROUTINES ? 2 : q);
  uint64_t *const W = strided_powers(w);
  w.baby_base = e.full_ladder_method(w, W, five_L);
  w.giant_base = giant_base;
  uint64_t *const negative = W - q;
  memcpy(negative, W, q * sizeof(uint64_t));
  Path::target_products(w, Path::multiplier(ctx, giant_base), negative, q);
}

// The window of a strided search for w targets: y from floor(mmin/L) to
// floor(mmax/L), which holds every x = X + L*y of the window for any X <
// L; M = sqrt(window*baby_step_cost/w) to nearest and m = ceil(window/M),
// each from a reciprocal made at set-up, m within the table's maxm.
template <class Path>
void set_stride_window(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint32_t targets) {
  const prime_characters_t &c = *w.characters;
  const uint32_t start = over_stride(c, w.split.mmin);
  const uint32_t window = over_stride(c, w.split.mmax) - start + 1;
  uint32_t M = (uint32_t)(std::sqrt((float)window * e.count_reciprocals[targets]) + 0.5f);
  if (M < 1) M = 1;
  if (M >= e.giant_reciprocal_count) M = e.giant_reciprocal_count - 1;
  uint32_t m;
  for (;;) {
    m = (uint32_t)((double)window * e.giant_reciprocals[M]);
    while ((uint64_t)m * M < window) m++;
    while (m > 1 && (uint64_t)(m - 1) * M >= window) m--;
    if (m <= e.maxm || M + 1 == e.giant_reciprocal_count) break;
    M++;
  }
  w.baby_count = m;
  w.giant_count = M;
  w.stride = c.stride;
  w.stride_start = start;
}

// With e = gcd(p - 1, 720) > 2 and s = (p - 1)/e: k*5^n = -c is 5^-n = y
// with y = -c*k, and raising to the power s gives a^n = y^s with a = 5^-s,
// whose order r divides e. A y^s that is no power of a rules the sequence
// out; y^s = a^j leaves only the subsequences listed for n = j (mod r).
// The powers of a go to the bottom of the baby-step array, below the ladder.
// The n sequences that passed the Legendre test are in w.residue_seqs,
// their reduced k in w.residue_bases, where each k gives way to its y; a
// is raised in the same batch as the y, which it overwrites.
//
// With characters (find_character_primes found l dividing p - 1) the
// powers come from character_logs, which also rules sequences out and
// gives each the residues of its stride; with code 0 (no part of 720
// beyond 2) every subsequence of a sequence it keeps is a target.
template <class Path>
uint32_t power_residue_targets(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint32_t n,
                               int32_t code, uint64_t u5, const uint64_t *ladder,
                               bool characters) {
  const auto &ctx = w.ctx;
  const uint64_t p = Path::modulus(ctx);
  const uint32_t *const passed = w.residue_seqs;
  uint64_t *const t = w.residue_powers;
  for (uint32_t x = 0; x < n; x++)
    w.residue_bases[x] = minus_c_times(seqs[passed[x]].c, w.residue_bases[x], p);
  w.residue_bases[n] = u5;
  uint8_t *const residues = w.character_residues;
  prime_characters_t &pc = *w.characters;
  pc.stride = 1;
  if (characters) {
    const uint32_t E = code > 0 ? (uint32_t)code : code < 0 ? 1u << -code : 2;
    uint64_t *const z = w.character_powers;
    Path::pow_batch(ctx, w.residue_bases, z, n + 1, power_exponent(p, code, pc));
    character_logs<Path>(ctx, pc, E, z, t, z + ((n + 1 + 3) & ~3u), n, residues);
    if (pc.stride > 1) {
      // 5^L first: its chain of squarings, on which the ladder waits,
      // overlaps the independent products of the digit tables.
      const uint64_t five_L = Path::pow(ctx, 5, pc.stride);
      strided_factors(e, w, strided_digit_tables(w), five_L);
    }
  } else {
    Path::pow_batch(ctx, w.residue_bases, t, n + 1, code > 0 ? p / (uint32_t)code : p >> -code);
  }
  const bool strided = pc.stride > 1;
  const uint32_t *const class_base = w.engine->class_base;
  uint32_t runs = 0;
  if (code == 0) {
    for (uint32_t x = 0; x < n; x++)
      runs = add_run(w, runs, x, class_base[0] + passed[x],
                     residues[MAX_STRIDE_PRIMES * x] != NO_SOLUTION);
    return add_run_targets(w, runs, strided, ladder);
  }
  const uint64_t a = t[n];

  uint64_t *const P = w.table.baby_steps;
  P[0] = 1;
  P[1] = a;
  uint32_t r = 1;
  const typename Path::multiplier_t sa = Path::multiplier(ctx, a);
  while (P[r] != 1) {
    P[r + 1] = Path::mul_pre(ctx, P[r], sa);
    r++;
  }
  const uint32_t cls = DIVISOR_INDEX[r];
  const uint32_t *const starts = w.engine->class_starts + class_base[cls];
  const uint32_t *const entries = w.engine->class_entries;
  const bool compared = r >= 7 && Path::power_exponents(w, P, r, t, n);
  if (r >= 7 && !compared) Path::power_table_fill(w, P, r);

  // The exponent j of every y^s (r when it is none) in place of the power
  // (or as the path found it), with the start of the sequence's list for it
  // fetched ahead; then the lists themselves; then the runs. Each list lies
  // where its sequence and j put it in the class's block, and these short
  // passes wait for them side by side, not one by one; they fetch the first
  // list of a sequence without a j rather than branch on it.
  for (uint32_t x = 0; x < n; x++) {
    uint32_t j;
    if (r <= 6) {
      // The first power equal to t, r when none: every power compared, so
      // that the loop's branch goes the same way for every sequence.
      uint32_t equal = 1u << r;
      for (uint32_t i = 0; i < r; i++) equal |= (uint32_t)(P[i] == t[x]) << i;
      j = (uint32_t)__builtin_ctz(equal);
    } else if (compared) {
      j = (uint32_t)t[x];
    } else {
      j = Path::power_table_lookup(w, t[x]);
      if (j > r) j = r;
    }
    t[x] = j;
    __builtin_prefetch(&starts[passed[x] * r + (j < r ? j : 0)]);
  }
  for (uint32_t x = 0; x < n; x++)
    __builtin_prefetch(&entries[starts[passed[x] * r + (t[x] < r ? t[x] : 0)]]);
  for (uint32_t x = 0; x < n; x++) {
    const uint32_t j = (uint32_t)t[x];
    const bool keep = (j < r) & !(characters & (residues[MAX_STRIDE_PRIMES * x] == NO_SOLUTION));
    runs = add_run(w, runs, x, class_base[cls] + passed[x] * r + (keep ? j : 0), keep);
  }
  return add_run_targets(w, runs, strided, ladder);
}

// The sequences that pass the Legendre test for p into w.residue_seqs, their
// reduced k into w.residue_bases; returns their count. Without a branch on
// the outcome, as in the plain kernel (subseq/legendre_filter.h): every
// sequence is written, and only one that passes is kept.
template <bool symbols>
uint32_t legendre_filter_reducing(worker_t &w, uint64_t p, const uint32_t *residues, bool small,
                                  uint32_t r20) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    const uint32_t k = reduced_k(legendre_lanes.k[i], p, small);
    w.residue_seqs[n] = i;
    w.residue_bases[n] = k;
    n += passes_legendre<symbols>(i, residues, p, r20) & (k != 0);
  }
  return n;
}

// The same by the path's kernel where every sequence has a table and p lies
// above every k.
template <class Path>
uint32_t legendre_filter(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint64_t p,
                         const uint32_t *residues, bool small) {
  const uint32_t r20 = residues[0] % 20;  // group 0's modulus is a multiple of 360
  if (legendre_symbol_count != 0) return legendre_filter_reducing<true>(w, p, residues, small, r20);
  if (small) return legendre_filter_reducing<false>(w, p, residues, small, r20);
  return e.legendre_kernel(residues, r20, w.residue_seqs, w.residue_bases);
}

// The filters hold for every prime that divides neither 5 nor k, so also
// below the largest k once each k is reduced and those p divides are left
// out.
template <engine_path Path>
uint32_t engine_of<Path>::build_targets(const path_engine_t<Path> &e, path_worker_t<Path> &w,
                                        uint64_t p) {
  uint64_t *const ladder = w.table.baby_steps + LADDER_OFFSET;
  uint32_t *const residues = w.legendre_residues;
  const int32_t code = legendre_residues_of(p, residues);
  const bool small = p <= w.split.kmax;
  const uint32_t n = legendre_filter(e, w, p, residues, small);
  const uint64_t u5 = Path::invert_passing(w, n);
  w.giant_base = e.ladder_method(w, ladder, u5);

  w.stride = 1;
  const bool characters = e.strides && e.character_finder(p, *w.characters) != 0;
  uint32_t targets = 0;
  if (code == 0 && !characters) {
    uint32_t runs = 0;
    for (uint32_t x = 0; x < n; x++)
      runs = add_run(w, runs, x, e.class_base[0] + w.residue_seqs[x], true);
    targets = add_run_targets(w, runs, false, ladder);
  } else {
    targets = power_residue_targets(e, w, n, code, u5, ladder, characters);
  }
  if (targets != 0) {
    if (characters && w.characters->stride > 1) {
      set_stride_window(e, w, targets);
    } else {
      w.baby_count = e.bsgs_ranges[targets].baby_steps;
      w.giant_count = e.bsgs_ranges[targets].giant_steps;
    }
  }
  return targets;
}

// Reports follow the targets in the order built; without a period, giant
// step by giant step. A factor report checks the hit with a context of its
// own, which leaves this one's mode in force.
template <engine_path Path>
void engine_of<Path>::test_prime(const path_engine_t<Path> &e, path_worker_t<Path> &w, uint64_t p) {
  if (p < FIRST_ENGINE_PRIME) {
    check_tiny_prime(w, p);
    return;
  }
  Path::open(w.ctx, p);
  const uint32_t targets = build_targets(e, w, p);
  if (targets != 0) {
    const uint32_t d = e.baby_method(w);
    const uint32_t *const owner = w.target_subseq;
    const uint32_t mmin = w.split.mmin;
    if (d != 0) {
      // 5^Q has order d: the table holds one full period, and the hits of
      // a target recur every d exponents across the whole window.
      const uint32_t span = w.baby_count * w.giant_count;
      Path::lookup_targets(w, targets, [&](uint32_t i, uint32_t z) {
        if (z < span) report_periodic_hit(w, owner[i], mmin + z, d, mmin + span - 1, p);
      });
    } else {
      Path::lookup_targets(w, targets,
                           [&](uint32_t i, uint32_t j) { report_hit(w, owner[i], mmin + j, p); });
      if (w.giant_count >= 2) e.giant_method(w, targets);
    }
  }
  Path::close(w.ctx);
}

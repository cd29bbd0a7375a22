// The per-prime BSGS test, written once over the code path (x87_path or
// sse2_path of bsgs/engine.h) and instantiated as check_prime and
// build_targets in engine_x87.cpp, check_prime_sse2 and build_targets_sse2
// in engine_sse2.cpp.
//
// A remaining term n = d + Q*x of a subsequence is divisible by p exactly
// when b^x = t (mod p) with b = 5^Q and t = -c * k^-1 * 5^-d. The filters
// drop the sequences and subsequences that cannot hold a solution, the
// targets t of the others are solved together: baby steps b^(mmin + j) in
// the hash table, giant steps multiplying every target by 5^(-Q*m).
//
// Per prime nothing is allocated and the only divisions are one 64-by-32
// per Legendre group, one 32-bit per sequence for its table bit, the
// power-residue exponent, and neg_inverse's first (and rare later) ones.
//
// Only engine_x87.cpp and engine_sse2.cpp include this file.
#pragma once
#include <cstdint>

#include "arith/mulmod.h"
#include "bsgs/engine.h"
#include "bsgs/hashtable.h"
#include "bsgs/neg_inverse.h"
#include "bsgs/tiny_primes.h"
#include "primes/bitmap.h"
#include "primes/factors.h"
#include "sieve_file/sequences.h"
#include "subseq/legendre.h"
#include "subseq/subseq.h"

inline bool passes_legendre(const seq_t &q, const uint32_t *residues) {
  return bitmap_test(q.legendre_bits, residues[q.legendre_group] % q.legendre_len);
}

// Targets v * 5^-d for the listed subsequences of one sequence, v = -c/k.
inline uint32_t add_targets(const seq_t &q, const uint16_t *list, const uint64_t *ladder,
                            uint64_t p, uint64_t *D, uint32_t *owner, uint32_t w) {
  const uint64_t v = neg_inverse(q.k, q.c, p);
  const long double sv = mulmod_scale(v);
  for (; *list != RESIDUE_LIST_END; list++) {
    D[w] = mulmod64_pre(ladder[subseqs[*list].d], v, sv);
    owner[w++] = *list;
  }
  return w;
}

// The same for all subsequences of the sequence.
inline uint32_t add_all_targets(const seq_t &q, const uint64_t *ladder, uint64_t p, uint64_t *D,
                                uint32_t *owner, uint32_t w) {
  const uint64_t v = neg_inverse(q.k, q.c, p);
  const long double sv = mulmod_scale(v);
  for (uint32_t u = q.first_subseq; u <= q.last_subseq; u++) {
    D[w] = mulmod64_pre(ladder[subseqs[u].d], v, sv);
    owner[w++] = u;
  }
  return w;
}

// r[i] = b[i]^e mod p for i < n: the steps of powmod64 (arith/mulmod.h),
// a scaled multiplier per square, with the n chains interleaved. One chain
// is a run of dependent products; side by side their latencies overlap,
// which makes the power-residue powers about 2.5 times cheaper (measured
// near 10^12 with 60 sequences). b is overwritten.
inline void powmod_batch(uint64_t *b, uint64_t *r, uint32_t n, uint64_t e) {
  for (uint32_t i = 0; i < n; i++) r[i] = 1;
  for (; e != 0; e >>= 1) {
    if (e & 1) {
      for (uint32_t i = 0; i < n; i++) {
        const long double s = mulmod_scale(b[i]);
        r[i] = mulmod64_pre(r[i], b[i], s);
        b[i] = mulmod64_pre(b[i], b[i], s);
      }
    } else {
      for (uint32_t i = 0; i < n; i++) b[i] = mulmod64_pre(b[i], b[i], mulmod_scale(b[i]));
    }
  }
}

// With e = gcd(p - 1, 720) > 2 and s = (p - 1)/e: k*5^n = -c is 5^-n = y
// with y = -c*k, and raising to the power s gives a^n = y^s with a = 5^-s,
// whose order r divides e. A y^s that is no power of a rules the sequence
// out; y^s = a^j leaves only the subsequences listed for n = j (mod r).
// The powers of a go to the bottom of the baby-step array, below the ladder.
template <class Path>
uint32_t power_residue_targets(engine_t &e, uint64_t p, int32_t code, uint64_t u5,
                               const uint64_t *ladder) {
  const uint64_t s = code > 0 ? p / (uint32_t)code : p >> -code;
  const uint64_t a = Path::powmod(u5, s, p);
  uint64_t *const P = baby_steps;
  P[0] = 1;
  P[1] = a;
  uint32_t r = 1;
  const long double sa = mulmod_scale(a);
  while (P[r] != 1) {
    P[r + 1] = mulmod64_pre(P[r], a, sa);
    r++;
  }
  const uint32_t cls = divisor_index[r];
  if (r >= 7) {
    small_table_clear();
    for (uint32_t j = 0; j < r; j++) small_table_insert(j, P[j]);
  }

  // y^s for every sequence that passes the Legendre test, all at once.
  uint32_t *const passed = e.residue_seqs;
  uint64_t *const t = e.residue_powers;
  uint32_t n = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    const seq_t &q = seqs[i];
    if (!passes_legendre(q, e.legendre_residues)) continue;
    passed[n] = i;
    e.residue_bases[n++] = q.c < 0 ? q.k : p - q.k;
  }
  powmod_batch(e.residue_bases, t, n, s);

  uint32_t w = 0;
  for (uint32_t x = 0; x < n; x++) {
    uint32_t j;
    if (r <= 6) {
      P[r] = t[x];  // end mark of the scan: j = r when t is no power of a
      for (j = 0; P[j] != t[x]; j++) {
      }
    } else {
      j = small_table_lookup(t[x]);
    }
    if (j >= r) continue;
    const seq_t &q = seqs[passed[x]];
    const uint16_t *list = q.residue_lists[cls][j];
    if (list != nullptr) w = add_targets(q, list, ladder, p, e.targets, e.target_subseq, w);
  }
  return w;
}

template <class Path> uint32_t build_targets_of(uint64_t p) {
  engine_t &e = Path::engine();
  uint64_t *const ladder = baby_steps + LADDER_OFFSET;
  const uint64_t u5 = neg_inverse(5, -1, p);
  e.giant_base = e.ladder_method(ladder, u5, p);

  // (p - 1)/2 per group modulus; modulus 0 is a multiple of 360, so its
  // residue also picks the power-residue test.
  uint32_t *const residues = e.legendre_residues;
  const uint64_t half = p >> 1;
  for (uint32_t g = 0; g < legendre_group_count; g++)
    residues[g] = mod_64_32(half, legendre_moduli[g]);
  const int32_t code = divisor_code[residues[0] % 360];

  uint64_t *const D = e.targets;
  uint32_t *const owner = e.target_subseq;
  uint32_t w = 0;
  if (code == 0) {
    for (uint32_t i = 0; i < seq_count; i++)
      if (passes_legendre(seqs[i], residues))
        w = add_all_targets(seqs[i], ladder, p, D, owner, w);
  } else {
    w = power_residue_targets<Path>(e, p, code, u5, ladder);
  }
  if (w != 0) {
    e.baby_count = e.bsgs_ranges[w].baby_steps;
    e.giant_count = e.bsgs_ranges[w].giant_steps;
  }
  return w;
}

// Reports follow the targets in the order built; without a period, giant
// step by giant step.
template <class Path> void check_prime_of(uint64_t p) {
  if (p < FIRST_ENGINE_PRIME) {
    check_tiny_prime(p);
    return;
  }
  const engine_t &e = Path::engine();
  // report_factor may open a context of its own for p; it saves and
  // restores mulmod_mode around it.
  mulmod_mode = Path::init(p);
  const uint32_t w = Path::build_targets(p);
  if (w != 0) {
    const uint32_t d = e.baby_method(p);
    const uint64_t *const D = e.targets;
    const uint32_t *const owner = e.target_subseq;
    if (d != 0) {
      // 5^Q has order d: the table holds one full period, and the hits of
      // a target recur every d exponents across the whole window.
      const uint32_t span = e.baby_count * e.giant_count;
      for (uint32_t i = 0; i < w; i++)
        for (uint32_t z = hashtable_lookup(D[i]); z < span; z += d)
          report_factor(owner[i], e.mmin + z, p);
    } else {
      for (uint32_t i = 0; i < w; i++) {
        const uint32_t j = hashtable_lookup(D[i]);
        if (j != HASH_NONE) report_factor(owner[i], e.mmin + j, p);
      }
      if (e.giant_count >= 2) e.giant_method(p, w);
    }
  }
  mulmod_fini(mulmod_mode);
}

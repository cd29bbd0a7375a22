// The per-prime step of the stronger power-residue test that needs the
// code path's arithmetic (power_characters.h), written once over the path:
// from the powers z = y^u of the sequences and of 1/5, u = (p-1)/(E*F), the
// powers y^((p-1)/E) the test of 720 reads and, per l dividing p - 1, the
// character z^(E*F/l), its logarithm or the verdict that a sequence has no
// solution. The path supplies multiplier, mul_pre, pow_batch, pow_batch2,
// extend_progression and power_logs (bsgs/engine/path_contract.h).
#pragma once
#include <cstdint>
#include <cstring>

#include "subseq/power_characters.h"

// From this n on, a path's extend_progression may take a progression past
// its first PROGRESSION_CHUNK entries.
constexpr uint32_t PROGRESSION_LANES_FROM = 64;

// T[i] = first*b^i for i <= n, in four interleaved chains of products by
// b^4 from T[4] on, so that their latencies overlap; for n at least
// PROGRESSION_LANES_FROM only up to T[PROGRESSION_CHUNK - 1] where the
// path's extend_progression makes the rest. first may be a stored form,
// whose products stay stored forms.
template <class Path>
void power_progression(const typename Path::context_t &ctx, uint64_t *T, uint64_t first,
                       uint64_t b, uint32_t n) {
  T[0] = first;
  const typename Path::multiplier_t sb = Path::multiplier(ctx, b);
  for (uint32_t i = 1; i <= n && i < 4; i++) T[i] = Path::mul_pre(ctx, T[i - 1], sb);
  if (n < 4) return;
  const uint64_t b2 = Path::mul_pre(ctx, b, sb);
  const typename Path::multiplier_t s4 =
      Path::multiplier(ctx, Path::mul_pre(ctx, b2, Path::multiplier(ctx, b2)));
  const bool lanes = n >= PROGRESSION_LANES_FROM;
  const uint32_t last = lanes ? PROGRESSION_CHUNK - 1 : n;
  for (uint32_t i = 4; i <= last; i++) T[i] = Path::mul_pre(ctx, T[i - 4], s4);
  if (!lanes || Path::extend_progression(ctx, T, b, n)) return;
  for (uint32_t i = last + 1; i <= n; i++) T[i] = Path::mul_pre(ctx, T[i - 4], s4);
}

// r1 = z^e1 and r2 = z^e2 for the n entries of z by two of the path's
// batch powers from copies of z in work (room for n rounded up to a
// multiple of 4): a path's pow_batch2 where it has no pair routine.
template <class Path>
void pow_batch_pair(const typename Path::context_t &ctx, const uint64_t *z, uint64_t *work,
                    uint64_t *r1, uint64_t e1, uint64_t *r2, uint64_t e2, uint32_t n) {
  memcpy(work, z, n * sizeof(uint64_t));
  Path::pow_batch(ctx, work, r1, n, e1);
  memcpy(work, z, n * sizeof(uint64_t));
  Path::pow_batch(ctx, work, r2, n, e2);
}

// z[0 ... n]: z[x] = y_x^u for the n sequences and z[n] = (1/5)^u. Writes
// t[0 ... n] = z^F; residues[MAX_STRIDE_PRIMES*x + i] = n*Q^-1 mod l_i for
// the stride primes, or NO_SOLUTION in residues[MAX_STRIDE_PRIMES*x] for a
// sequence a character rules out; sets the stride and its Garner
// constants. E is the divisor of the test of 720; t has the room of z
// (n + 1 rounded up to a multiple of 4), scratch twice that. Returns the
// stride.
template <class Path>
uint32_t character_logs(const typename Path::context_t &ctx, prime_characters_t &c, uint32_t E,
                        const uint64_t *z, uint64_t *t, uint64_t *scratch, uint32_t n,
                        uint8_t *residues) {
  const uint32_t all = n + 1;
  // The characters land in chi, that of 1/5 last; pow_batch overwrites its
  // bases, so each power starts from a copy of z. The first character
  // comes in one pair of powers with z^F, whose squarings it shares.
  uint64_t *const chi = scratch + ((all + 3) & ~3u);
  if (c.count == 0) {
    memcpy(scratch, z, all * sizeof(uint64_t));
    Path::pow_batch(ctx, scratch, t, all, c.product);
  }
  for (uint32_t x = 0; x < n; x++) residues[MAX_STRIDE_PRIMES * x] = 0;
  c.used = 0;
  c.stride = 1;
  for (uint32_t k = 0; k < c.count; k++) {
    const character_prime_t &cp = character_primes[c.dividing[k]];
    const uint32_t l = cp.l;
    uint64_t cofactor = E;  // E*F/l, at most (p - 1)/l
    for (uint32_t j = 0; j < c.count; j++)
      if (j != k) cofactor *= character_primes[c.dividing[j]].l;
    if (k == 0) {
      Path::pow_batch2(ctx, z, scratch, t, c.product, chi, cofactor, all);
    } else {
      memcpy(scratch, z, all * sizeof(uint64_t));
      Path::pow_batch(ctx, scratch, chi, all, cofactor);
    }
    const uint64_t g = chi[n];
    if (g == 1) {
      // 5 is an l-th power residue, so is every 5^-n: y must be one.
      for (uint32_t x = 0; x < n; x++)
        if (chi[x] != 1) residues[MAX_STRIDE_PRIMES * x] = NO_SOLUTION;
      continue;
    }
    if (c.used == MAX_STRIDE_PRIMES || (uint64_t)c.stride * l > MAX_STRIDE) continue;
    const uint32_t i = c.used++;
    c.used_place[i] = (uint8_t)k;
    c.partial[i] = c.stride;
    c.garner[i] = cp.inverses[mod_by_reciprocal(c.stride, l, cp.reciprocal)];
    c.stride *= l;
    // g has order l: its powers are all l-th roots of unity, and chi(y) =
    // g^n is one of them.
    uint64_t *const P = c.powers[i];
    power_progression<Path>(ctx, P, 1, g, l - 1);
    // The logs in the first bytes of scratch, free until the next power.
    uint8_t *const logs = (uint8_t *)scratch;
    Path::power_logs(c, i, l, chi, n, logs);
    // Without a branch on the log, which follows no pattern: the residue
    // written in any case (that of a sequence ruled out is never read),
    // then the verdict.
    for (uint32_t x = 0; x < n; x++) {
      const uint32_t e = logs[x];
      uint8_t *const r = residues + MAX_STRIDE_PRIMES * x;
      const uint8_t first = r[0];
      r[i] = cp.logs_of_n[e];
      r[0] = e == l || first == NO_SOLUTION ? NO_SOLUTION : r[0];
    }
  }
  return c.stride;
}

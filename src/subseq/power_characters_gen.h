// The per-prime step of the stronger power-residue test that needs the
// code path's arithmetic (power_characters.h), written once over the path:
// from the powers z = y^u of the sequences and of 1/5, u = (p-1)/(E*F), the
// powers y^((p-1)/E) the test of 720 reads and, per l dividing p - 1, the
// character z^(E*F/l), its logarithm or the verdict that a sequence has no
// solution. The path supplies multiplier, mul_pre, pow_batch and
// power_logs (bsgs/engine/path_contract.h).
#pragma once
#include <cstdint>
#include <cstring>

#include "subseq/power_characters.h"

// T[i] = first*b^i for i <= n, in four interleaved chains of products by
// b^4 from T[4] on, so that their latencies overlap; first may be a
// stored form, whose products stay stored forms.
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
  for (uint32_t i = 4; i <= n; i++) T[i] = Path::mul_pre(ctx, T[i - 4], s4);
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
  // bases, so each power starts from a copy of z.
  uint64_t *const chi = scratch + ((all + 3) & ~3u);
  memcpy(scratch, z, all * sizeof(uint64_t));
  Path::pow_batch(ctx, scratch, t, all, c.product);
  for (uint32_t x = 0; x < n; x++) residues[MAX_STRIDE_PRIMES * x] = 0;
  c.used = 0;
  c.stride = 1;
  for (uint32_t k = 0; k < c.count; k++) {
    const character_prime_t &cp = character_primes[c.dividing[k]];
    const uint32_t l = cp.l;
    uint64_t cofactor = E;  // E*F/l, at most (p - 1)/l
    for (uint32_t j = 0; j < c.count; j++)
      if (j != k) cofactor *= character_primes[c.dividing[j]].l;
    memcpy(scratch, z, all * sizeof(uint64_t));
    Path::pow_batch(ctx, scratch, chi, all, cofactor);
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
    for (uint32_t x = 0; x < n; x++) {
      const uint32_t e = logs[x];
      if (e == l)
        residues[MAX_STRIDE_PRIMES * x] = NO_SOLUTION;
      else if (residues[MAX_STRIDE_PRIMES * x] != NO_SOLUTION || i != 0)
        residues[MAX_STRIDE_PRIMES * x + i] = cp.logs_of_n[e];
    }
  }
  return c.stride;
}

// The stronger power-residue test against the definitions and a brute-force
// search: which l divide p - 1 and the exponent (p-1)/(E*F); on primes
// whose p - 1 has many small factors, the residue of every known exponent
// mod each stride prime and of x mod the stride, the residues d*Q^-1 mod
// the stride with their quotients, the powers the test of
// 720 reads, and exactly the sequences a character rules out; on primes
// where 5 has a small order, every y of the group of 5 and others, against
// the full list of its exponents. The kernels of the logs against a
// search of the powers; the native path's progressions, whose long ones
// its batch routines extend, against the powers.
#include "subseq/power_characters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "reference.h"
#include "subseq/power_characters_gen.h"
#include "arith/divisors_720.h"
#include "subseq/character_log_kernels.h"
#include "bsgs/paths/native_path.h"

namespace {

// The code path's interface over the reference arithmetic.
struct reference_path {
  typedef uint64_t context_t;  // p
  typedef uint64_t multiplier_t;
  static multiplier_t multiplier(const context_t &, uint64_t b) { return b; }
  static uint64_t mul_pre(const context_t &p, uint64_t a, uint64_t m) {
    return mulmod_exact(a, m, p);
  }
  static void pow_batch(const context_t &p, uint64_t *b, uint64_t *r, uint32_t n, uint64_t e) {
    for (uint32_t i = 0; i < n; i++) r[i] = powmod_exact(b[i], e, p);
    for (uint32_t i = 0; i < n; i++) b[i] = 0;  // the bases are spent
  }
  static void power_logs(prime_characters_t &c, uint32_t i, uint32_t l, const uint64_t *chi,
                         uint32_t n, uint8_t *logs) {
    character_logs_hashed(c, i, l, chi, n, logs);
  }
  static void pow_batch2(const context_t &p, const uint64_t *z, uint64_t *work, uint64_t *r1,
                         uint64_t e1, uint64_t *r2, uint64_t e2, uint32_t n) {
    pow_batch_pair<reference_path>(p, z, work, r1, e1, r2, e2, n);
  }
  static bool extend_progression(const context_t &, uint64_t *, uint64_t, uint32_t) {
    return false;
  }
};

// E as the test of 720 takes it from its divisor code.
uint32_t divisor_of_720_test(uint64_t p, int32_t *code) {
  *code = DIVISOR_CODE[((p - 1) / 2) % 360];
  return *code > 0 ? (uint32_t)*code : *code < 0 ? 1u << -*code : 2;
}

std::vector<uint64_t> prime_factors(uint64_t n) {
  std::vector<uint64_t> f;
  for (uint64_t q = 2; q * q <= n; q++)
    if (n % q == 0) {
      f.push_back(q);
      while (n % q == 0) n /= q;
    }
  if (n > 1) f.push_back(n);
  return f;
}

uint64_t order_of_5(uint64_t p) {
  uint64_t order = p - 1;
  for (uint64_t q : prime_factors(p - 1))
    while (order % q == 0 && powmod_exact(5, order / q, p) == 1) order /= q;
  return order;
}

struct outcome_t {
  prime_characters_t c;
  std::vector<uint64_t> t;
  std::vector<uint8_t> residues;
  uint32_t E;
};

// The whole per-prime step for the values y (5^-n for a sequence of n).
outcome_t run(uint64_t p, const std::vector<uint64_t> &ys) {
  outcome_t o;
  int32_t code;
  o.E = divisor_of_720_test(p, &code);
  find_character_primes(p, o.c);
  const uint32_t n = (uint32_t)ys.size();
  const uint64_t u = power_exponent(p, code, o.c);
  EXPECT_EQ(u, (p - 1) / (o.E * o.c.product)) << p;
  std::vector<uint64_t> z(n + 4), bases(ys), scratch(2 * (n + 4));
  bases.push_back(inverse_exact(5, p));
  reference_path::pow_batch(p, bases.data(), z.data(), n + 1, u);
  o.t.assign(n + 4, 0);
  o.residues.assign(MAX_STRIDE_PRIMES * n + 1, 0);
  character_logs<reference_path>(p, o.c, o.E, z.data(), o.t.data(), scratch.data(), n,
                                 o.residues.data());
  return o;
}

const character_prime_t &stride_prime(const prime_characters_t &c, uint32_t i) {
  return character_primes[c.dividing[c.used_place[i]]];
}

class PowerCharacters : public ::testing::Test {
 protected:
  void SetUp() override {
    character_primes_init(MAX_CHARACTER_BOUND, 60);
  }
};

// Every finder this processor serves, with the full bound and with lower
// ones, whose lanes past the last prime must divide nothing.
TEST_F(PowerCharacters, DividingPrimesAndTheirProduct) {
  ASSERT_EQ(character_prime_count, MAX_CHARACTER_PRIMES);
  // Random odd p, and p - 1 with the most l there can be below 2^62
  // (MAX_DIVIDING, 7 to 53) or the largest ones.
  const uint64_t all_to_53 = 2ull * 7 * 11 * 13 * 17 * 19 * 23 * 29 * 31 * 37 * 41 * 43 * 47 * 53;
  const uint64_t extremes[] = {all_to_53 + 1, 3 * all_to_53 + 1, 2ull * 241 * 251 * 239 * 233 + 1,
                               8ull * 7 * 11 * 13 * 17 * 19 * 23 * 29 * 31 * 37 * 41 * 43 + 1};
  for (const uint32_t bound : {MAX_CHARACTER_BOUND, 61u, 6u}) {
    character_primes_init(bound, 60);
    for (const character_finder_entry_t &finder : CHARACTER_FINDERS) {
      if (!cpu_has(finder.features)) continue;
      std::mt19937_64 rng(7);
      for (int i = 0; i < 2004; i++) {
        uint64_t p = i < 4 ? extremes[i] : (rng() >> 2) | 1;
        prime_characters_t c;
        finder.function(p, c);
        uint64_t product = 1;
        uint32_t count = 0;
        for (uint32_t l = 7; l <= bound; l++)
          if (is_prime(l) && (p - 1) % l == 0) {
            ASSERT_LT(count, c.count) << finder.name << " " << p;
            EXPECT_EQ(character_primes[c.dividing[count++]].l, l) << finder.name << " " << p;
            product *= l;
          }
        EXPECT_EQ(c.count, count) << finder.name << " " << p << " bound " << bound;
        EXPECT_EQ(c.product, product) << finder.name << " " << p << " bound " << bound;
        if (i < 2 && bound == MAX_CHARACTER_BOUND) {
          EXPECT_EQ(c.count, MAX_DIVIDING) << finder.name << " " << p;
        }
      }
    }
  }
}

// p - 1 with many factors from 7 on: the stride takes the first of them
// where 5 is no power residue, up to MAX_STRIDE.
TEST_F(PowerCharacters, KnownExponentsOnPrimesWithManySmallFactors) {
  std::mt19937_64 rng(11);
  const uint64_t smooth[] = {2ull * 3 * 5 * 7 * 11 * 13, 4ull * 7 * 11 * 13 * 17 * 19 * 23,
                             8ull * 9 * 5 * 7 * 29 * 31 * 37 * 41, 2ull * 43 * 47 * 53 * 59 * 61,
                             16ull * 3 * 7 * 11 * 13 * 17 * 19 * 23 * 29 * 31, 2ull * 241 * 251 * 233};
  uint32_t strided = 0, ruled_out = 0;
  for (uint64_t base : smooth) {
    for (uint64_t m = 1, found = 0; found < 6; m++) {
      const uint64_t p = base * m + 1;
      if (p >= (1ull << 62) || !is_prime(p)) continue;
      found++;
      // Sequences with a known exponent n, and random y.
      std::vector<uint64_t> ys, ns;
      const uint64_t inv5 = inverse_exact(5, p);
      for (int i = 0; i < 20; i++) {
        ns.push_back(rng() >> 32);
        ys.push_back(powmod_exact(inv5, ns.back(), p));
      }
      for (int i = 0; i < 20; i++) ys.push_back(rng() % (p - 1) + 1);
      outcome_t o = run(p, ys);
      const prime_characters_t &c = o.c;
      if (c.stride > 1) strided++;
      uint32_t L = 1;
      for (uint32_t i = 0; i < c.used; i++) L *= stride_prime(c, i).l;
      ASSERT_EQ(c.stride, L);
      ASSERT_LE(L, MAX_STRIDE);
      if (L > 1) {
        // The offsets' steps: B_d = d*Q^-1 mod L, (Q*B_d - d)/L.
        stride_residues_of_d(o.c, 60, 60);
        for (uint32_t d = 0; d < 60; d++) {
          const uint32_t b = c.residue_of_d[d];
          ASSERT_LT(b, L) << p;
          EXPECT_EQ(b * 60 % L, d % L) << p << " d " << d;
          EXPECT_EQ((int64_t)c.quotient_of_d[d] * L, (int64_t)b * 60 - d) << p << " d " << d;
          EXPECT_EQ(stride_residue_of(c, d), b) << p << " d " << d;
        }
        // What the native path fills, B_1 and K_1, gives the same.
        prime_characters_t ones = o.c;
        std::fill(std::begin(ones.residue_of_d), std::end(ones.residue_of_d), 0xFFFF);
        stride_residues_of_d(ones, 60, 2);
        EXPECT_EQ(ones.residue_of_d[1], c.residue_of_d[1]) << p;
        EXPECT_EQ(ones.quotient_of_d[1], c.quotient_of_d[1]) << p;
        for (uint32_t d = 0; d < 60; d++)
          EXPECT_EQ(stride_residue_of(ones, d), c.residue_of_d[d]) << p << " d " << d;
      }
      for (size_t x = 0; x < ys.size(); x++) {
        EXPECT_EQ(o.t[x], powmod_exact(ys[x], (p - 1) / o.E, p)) << p;
        // Ruled out exactly when y is no l-th power residue for an l where 5 is one.
        bool none = false;
        for (uint32_t k = 0; k < c.count; k++) {
          const uint64_t l = character_primes[c.dividing[k]].l;
          none |=
              powmod_exact(5, (p - 1) / l, p) == 1 && powmod_exact(ys[x], (p - 1) / l, p) != 1;
        }
        const uint8_t *res = &o.residues[MAX_STRIDE_PRIMES * x];
        EXPECT_EQ(res[0] == NO_SOLUTION, none) << p << " y " << ys[x];
        ruled_out += none;
        if (x >= ns.size() || none) continue;
        const uint64_t n = ns[x];
        for (uint32_t i = 0; i < c.used; i++) {
          const uint32_t l = stride_prime(c, i).l;
          EXPECT_EQ(res[i] * 60 % l, n % l) << p << " l " << l;
        }
        uint32_t digits[MAX_STRIDE_PRIMES];
        const uint32_t offset = stride_offset(c, res, (uint32_t)(n % 60), digits);
        EXPECT_EQ(offset, (n / 60) % L) << p << " n " << n;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < c.used; i++) {
          EXPECT_LT(digits[i], stride_prime(c, i).l);
          sum += c.partial[i] * digits[i];
        }
        EXPECT_EQ(sum, offset);
      }
    }
  }
  EXPECT_GT(strided, 20u);
  EXPECT_GT(ruled_out, 20u);
}

// Small orders of 5: every member of the group of 5 (the y of sequences
// with terms p divides) and as many others; a y's exponents are all n <
// order with 5^-n = y, and each must agree with the residues.
TEST_F(PowerCharacters, SmallOrdersOf5AgainstEveryExponent) {
  std::mt19937_64 rng(13);
  uint32_t primes_seen = 0, with_silent = 0;
  for (uint64_t p = 100003; primes_seen < 12 && p < 400000000; p += 2) {
    if ((p - 1) % 7 != 0 && (p - 1) % 11 != 0 && (p - 1) % 13 != 0) continue;
    if (!is_prime(p)) continue;
    const uint64_t order = order_of_5(p);
    if (order > 3000) continue;
    prime_characters_t probe;
    if (find_character_primes(p, probe) == 0) continue;
    primes_seen++;
    const uint64_t inv5 = inverse_exact(5, p);
    std::vector<uint64_t> ys;
    for (uint64_t n = 0; n < order; n++) ys.push_back(powmod_exact(inv5, n, p));
    for (uint64_t i = 0; i < order; i++) ys.push_back(rng() % (p - 1) + 1);
    outcome_t o = run(p, ys);
    const prime_characters_t &c = o.c;
    for (uint32_t k = 0; k < c.count; k++)
      with_silent += powmod_exact(5, (p - 1) / character_primes[c.dividing[k]].l, p) == 1;
    for (size_t x = 0; x < ys.size(); x++) {
      std::vector<uint64_t> exponents;
      for (uint64_t n = 0, v = 1; n < order; n++, v = mulmod_exact(v, inv5, p))
        if (v == ys[x]) exponents.push_back(n);
      const uint8_t *res = &o.residues[MAX_STRIDE_PRIMES * x];
      if (res[0] == NO_SOLUTION) {
        EXPECT_TRUE(exponents.empty()) << p << " y " << ys[x];
        continue;
      }
      // Every exponent n + j*order of the sequence: the residues hold for all.
      for (uint64_t n0 : exponents)
        for (uint64_t n = n0; n < n0 + 5 * order; n += order) {
          for (uint32_t i = 0; i < c.used; i++) {
            const uint32_t l = stride_prime(c, i).l;
            EXPECT_EQ(res[i] * 60 % l, n % l) << p << " l " << l;
          }
          uint32_t digits[MAX_STRIDE_PRIMES];
          EXPECT_EQ(stride_offset(c, res, (uint32_t)(n % 60), digits), (n / 60) % c.stride) << p;
        }
    }
  }
  EXPECT_EQ(primes_seen, 12u);
  EXPECT_GT(with_silent, 0u);
}

// Every kernel this processor serves, and the seed paths' hash, on the
// powers of an element of order l for primes below and above 2^32, near
// 2^52 and 2^62: characters that are powers, values that are none (one
// that differs from a power in its high word only, 0, p - 1), and every
// count of characters around the vectors' widths.
TEST_F(PowerCharacters, LogKernelsFindEveryPowerAndNothingElse) {
  std::mt19937_64 rng(17);
  const uint64_t moduli[] = {1000000007, 1099511627791ull, 4503599627370449ull,
                             4611686018427387847ull};
  const uint32_t ls[] = {2, 7, 13, 61, 251, 255};
  const uint32_t counts[] = {0, 1, 7, 8, 9, 40, 63, 64, 65, 81};
  for (const uint64_t p : moduli) {
    ASSERT_TRUE(is_prime(p));
    for (const uint32_t l : ls) {
      // Distinct powers, as an element of order l gives: here random
      // residues stand for them, a search of each set says which e is whose.
      std::vector<uint64_t> P;
      while (P.size() < l) {
        const uint64_t v = rng() % p;
        bool seen = false;
        for (uint64_t u : P) seen |= u == v;
        if (!seen) P.push_back(v);
      }
      for (const uint32_t n : counts) {
        std::vector<uint64_t> chi(n);
        for (uint32_t x = 0; x < n; x++) {
          const uint64_t e = P[rng() % l];
          switch (rng() % 5) {
            case 0: chi[x] = e ^ (1ull << (32 + rng() % 29)); break;
            case 1: chi[x] = rng() % 2 ? 0 : p - 1; break;
            default: chi[x] = e;
          }
          if (chi[x] >= p) chi[x] = e;
        }
        std::vector<uint8_t> expected(n);
        for (uint32_t x = 0; x < n; x++) {
          expected[x] = (uint8_t)l;
          for (uint32_t e = 0; e < l; e++)
            if (P[e] == chi[x]) expected[x] = (uint8_t)e;
        }
        std::vector<uint8_t> logs(n + 1, 0xAA);
        if (l <= MAX_CHARACTER_BOUND) {
          prime_characters_t c;
          std::copy(P.begin(), P.end(), c.powers[1]);
          character_logs_hashed(c, 1, l, chi.data(), n, logs.data());
          for (uint32_t x = 0; x < n; x++) EXPECT_EQ(logs[x], expected[x]) << "hash " << l;
        }
        for (const character_log_kernel_entry_t &k : CHARACTER_LOG_KERNELS) {
          if (!cpu_has(k.features)) continue;
          std::fill(logs.begin(), logs.end(), 0xAA);
          k.function(P.data(), l, chi.data(), n, logs.data());
          for (uint32_t x = 0; x < n; x++)
            EXPECT_EQ(logs[x], expected[x]) << k.name << " p " << p << " l " << l << " n " << n;
          EXPECT_EQ(logs[n], 0xAA) << k.name << " wrote past " << n;
        }
      }
    }
  }
}

// The native progressions on both sides of the batch routines' threshold
// and of their chunks, for primes below and above 2^32, near 2^50, on both
// sides of 2^51 (where the routine changes), near 2^52 and 2^62, from 1 and
// from a stored form.
TEST(PowerProgression, NativeAgainstThePowers) {
  std::mt19937_64 rng(19);
  const uint64_t moduli[] = {1000000007, 1099511627791ull, next_prime((1ull << 50) - 1000),
                             next_prime((1ull << 51) - 1000), next_prime(1ull << 51),
                             next_prime((1ull << 52) + 1000), 4611686018427387847ull};
  const uint32_t lengths[] = {0, 3, 4, 31, 32, PROGRESSION_LANES_FROM - 1, PROGRESSION_LANES_FROM,
                              PROGRESSION_LANES_FROM + 1, 95, 96, 250};
  for (const uint64_t p : moduli) {
    native_mod_t ctx;
    native_path::open(ctx, p);
    for (const uint32_t n : lengths)
      for (const uint64_t first : {uint64_t{1}, native_path::stored_one(ctx), rng() % p}) {
        const uint64_t b = rng() % (p - 2) + 2;
        std::vector<uint64_t> T(n + 2, 0xAAAA);
        power_progression<native_path>(ctx, T.data(), first, b, n);
        for (uint32_t i = 0; i <= n; i++)
          ASSERT_EQ(T[i], mulmod_exact(first, powmod_exact(b, i, p), p))
              << "p " << p << " n " << n << " i " << i;
        EXPECT_EQ(T[n + 1], 0xAAAAu) << "p " << p << " n " << n;
      }
  }
}

}  // namespace

// Square-free part, Jacobi symbol, the Legendre symbol tables and the
// per-prime symbol against their definition, each other and trial division
// of the terms, the tables' budget, the group moduli, the tables' signs and
// the filter kernels.
#include <random>

#include "arith/small_mod.h"
#include "base/bitmap.h"
#include "base/cpu_features.h"
#include "subseq/legendre_filter.h"
#include "subseq_fixture.h"
#include "reference.h"

using legendre_test = sequence_test;
using legendre_death_test = sequence_test;

// Square-free part by full factorisation.
static uint32_t reference_square_free(uint32_t n) {
  uint64_t r = 1;
  for (uint64_t f = 2; f * f <= n; f++) {
    uint32_t times = 0;
    while (n % f == 0) {
      n /= f;
      times++;
    }
    if (times % 2)
      r *= f;
  }
  return (uint32_t)(r * n);
}

// For p < 2^16, where 64-bit products cannot overflow.
// Legendre symbol by Euler's criterion.
static int euler(int64_t a, uint64_t p) {
  uint64_t r = (uint64_t)((a % (int64_t)p + (int64_t)p) % (int64_t)p);
  if (r == 0)
    return 0;
  return powmod_exact(r, (p - 1) / 2, p) == 1 ? 1 : -1;
}

// The table's definition, one or two Jacobi symbols per bit.
static bool defined_bit(int32_t c, uint32_t s, uint32_t parity, uint64_t i) {
  int32_t a0 = -c * (int32_t)s, a1 = -5 * c * (int32_t)s;
  uint64_t b = 2 * i + 1;
  if (parity == 0)
    return jacobi(a0, b) == 1;
  if (parity == 1)
    return jacobi(a1, b) == 1;
  return jacobi(a0, b) == 1 || jacobi(a1, b) == 1;
}

TEST(square_free_part, matches_factorisation) {
  const std::pair<uint32_t, uint32_t> known[] = {
      {1, 1},           {2, 2},          {4, 1},          {8, 2},
      {12, 3},          {18, 2},         {50, 2},         {1234, 1234},
      {4294967295u, 4294967295u},        {4294967294u, 4294967294u},
      {2147483648u, 2}, {4293001441u, 1},  // 65521^2
      {1717986916, 429496729},           {3u * 3 * 5 * 5 * 7 * 7 * 11, 11}};
  for (auto [n, s] : known)
    EXPECT_EQ(square_free_part(n), s) << n;

  std::mt19937 rng(7);
  for (int i = 0; i < 3000; i++) {
    uint32_t n;
    switch (i % 3) {
      case 0: n = 1 + rng() % 4294967295u; break;
      case 1: n = 1 + rng() % 100000; break;
      default: {  // a square times a small part
        uint32_t root = 1 + rng() % 65535, rest = 1 + rng() % 60;
        n = (uint64_t)root * root * rest <= 4294967295u ? root * root * rest : root * root;
      }
    }
    ASSERT_EQ(square_free_part(n), reference_square_free(n)) << n;
  }
}

TEST(jacobi, matches_euler_for_primes_and_multiplies_over_composites) {
  std::mt19937_64 rng(11);
  std::vector<uint64_t> primes = {3, 5, 7, 11, 13, 4294967311ull, 8589934609ull};
  while (primes.size() < 40) {
    uint64_t p = (rng() % (1ull << 34)) | 1;
    if (is_prime(p))
      primes.push_back(p);
  }
  const int32_t edges[] = {0, 1, -1, 2, -2, 5, -5, INT32_MAX, INT32_MIN + 1, -2147483647};
  for (uint64_t p : primes) {
    for (int32_t a : edges)
      ASSERT_EQ(jacobi(a, p), euler(a, p)) << a << " " << p;
    for (int i = 0; i < 200; i++) {
      int32_t a = (int32_t)rng();
      ASSERT_EQ(jacobi(a, p), euler(a, p)) << a << " " << p;
    }
  }
  for (int i = 0; i < 2000; i++) {
    uint64_t p = primes[rng() % primes.size()], q = primes[rng() % 5];
    int32_t a = (int32_t)rng();
    ASSERT_EQ(jacobi(a, p * q), euler(a, p) * euler(a, q)) << a << " " << p << "*" << q;
  }
  EXPECT_EQ(jacobi(0, 1), 1);
  EXPECT_EQ(jacobi(-7, 1), 1);
  EXPECT_EQ(jacobi(3, 9), 0);
}

TEST(legendre_length, follows_argument_mod_4) {
  struct case_t {
    int32_t c;
    uint32_t s, parity, m;
  } const cases[] = {
      {-1, 2, 0, 4},  // a = 2
      {-1, 1, 0, 1},  // a = 1
      {1, 1, 0, 2},   // a = -1
      {1, 3, 0, 3},   // a = -3 = 1 (mod 4)
      {-1, 3, 0, 6},  // a = 3
      {-1, 1, 1, 5},  // a = 5
      {1, 1, 1, 10},  // a = -5
      {1, 7, 1, 35},  // a = -35 = 1 (mod 4)
      {-1, 7, 1, 70}, // a = 35 = 3 (mod 4)
      {1, 3, 1, 15},  // a = -15
      {1, 3, 2, 30},  {-1, 3, 2, 30}, {1, 2, 2, 20}, {-1, 429496728, 2, 4294967280u},
  };
  for (const case_t &t : cases)
    EXPECT_EQ(legendre_length(t.c, t.s, t.parity), t.m) << t.c << " " << t.s << " " << t.parity;
}

TEST(legendre_table, every_bit_matches_the_definition_for_small_s) {
  for (uint32_t s = 1; s <= 420; s++) {
    if (square_free_part(s) != s)
      continue;
    for (int32_t c : {1, -1})
      for (uint32_t parity = 0; parity < 3; parity++) {
        uint32_t m = legendre_length(c, s, parity);
        uint32_t *table = legendre_table_new(c, s, parity);
        for (uint32_t i = 0; i < m; i++)
          ASSERT_EQ(bitmap_test(table, i), defined_bit(c, s, parity, i))
              << "s " << s << " c " << c << " parity " << parity << " bit " << i;
        // Bits past m clear, then the sentinel word.
        uint32_t words = bitmap_words(m);
        for (uint32_t i = m; i < (words - 1) * 32; i++)
          ASSERT_FALSE(bitmap_test(table, i)) << "s " << s << " bit " << i;
        ASSERT_EQ(table[words - 1], 0xFFFFFFFFu);
        free(table);
      }
  }
}

// Large square-free parts: a prime, a product of three primes, and one whose
// table is longer than 2^31 bits (2i+1 beyond 32 bits).
TEST(legendre_table, sampled_bits_match_the_definition_for_large_s) {
  struct case_t {
    int32_t c;
    uint32_t s, parity;
  } const cases[] = {
      {1, 429496727, 0},  // 11 * 337 * 115861
      {1, 429496709, 0},  // prime
      {-1, 214748366, 2}, // 2 * 7 * 1901 * 8069, m = 2147483660
  };
  std::mt19937_64 rng(5);
  for (const case_t &t : cases) {
    uint32_t m = legendre_length(t.c, t.s, t.parity);
    uint32_t *table = legendre_table_new(t.c, t.s, t.parity);
    for (int k = 0; k < 20000; k++) {
      uint64_t i = k < 100 ? m - 1 - k : rng() % m;
      ASSERT_EQ(bitmap_test(table, (uint32_t)i), defined_bit(t.c, t.s, t.parity, i))
          << "s " << t.s << " bit " << i;
    }
    free(table);
  }
}

TEST_F(legendre_test, worked_examples) {
  add_sequence_terms(2, -1, {2, 4, 10});
  add_sequence_terms(4, -1, {2, 8});
  add_sequence_terms(4, 1, {0, 6});
  add_sequence_terms(6, 1, {0, 1});
  testing::internal::CaptureStdout();
  split = split_sequences(0);
  build_legendre_tables(nullptr);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Building Legendre symbol lookup table for 2*5^n-1 ...\n"),
            std::string::npos);

  // k = 2, c = -1: (2/p) = 1 for p = 1, 7 (mod 8): bits 0 and 3.
  EXPECT_EQ(seqs[0].legendre_len, 4u);
  EXPECT_EQ(seqs[0].legendre_bits[0], 0x9u);
  EXPECT_EQ(seqs[0].legendre_bits[1], 0xFFFFFFFFu);
  // k = 4, c = -1: a = 1, nothing excluded.
  EXPECT_EQ(seqs[1].legendre_len, 1u);
  EXPECT_EQ(seqs[1].legendre_bits[0], 0x1u);
  // k = 4, c = +1: a = -1, p = 3 (mod 4) excluded.
  EXPECT_EQ(seqs[2].legendre_len, 2u);
  EXPECT_EQ(seqs[2].legendre_bits[0], 0x1u);
  // Mixed parity: 10s.
  EXPECT_EQ(seqs[3].legendre_len, 60u);
}

TEST_F(legendre_test, small_lengths_share_group_0) {
  add_sequence_terms(2, -1, {2});    // m = 4
  add_sequence_terms(4, 1, {2});     // m = 2
  add_sequence_terms(6, 1, {2, 3});  // m = 60
  testing::internal::CaptureStdout();
  split = split_sequences(0);
  build_legendre_tables(nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(legendre_group_count, 1u);
  EXPECT_EQ(legendre_moduli[0], 360u);
  for (uint32_t s = 0; s < seq_count; s++)
    EXPECT_EQ(seqs[s].legendre_group, 0u);
}

TEST_F(legendre_test, lengths_beyond_32_bit_lcm_open_new_groups) {
  add_sequence_terms(2, -1, {2});              // m = 4
  add_sequence_terms(2 * 999983, 1, {2, 3});   // m = 19999660
  add_sequence_terms(2 * 1000003, 1, {2, 3});  // m = 20000060, taken first
  testing::internal::CaptureStdout();
  split = split_sequences(0);
  build_legendre_tables(nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(legendre_group_count, 2u);
  EXPECT_EQ(legendre_moduli[0], 360001080u);  // 360 * 1000003
  EXPECT_EQ(legendre_moduli[1], 19999660u);
  EXPECT_EQ(seqs[0].legendre_group, 0u);
  EXPECT_EQ(seqs[1].legendre_group, 1u);
  EXPECT_EQ(seqs[2].legendre_group, 0u);
}

// The tables fit the budget shortest first: a square-free part beyond the
// tables' limit and the longest table that does not fit go without, and
// their symbols are taken per prime.
TEST_F(legendre_test, sequences_beyond_the_budget_or_the_limit_get_no_table) {
  add_sequence_terms(2, -1, {2});                // m = 4
  add_sequence_terms(4 * 429496729u, 1, {2});    // s = 429496729: above the limit
  add_sequence_terms(2 * 19999999, 1, {2, 3});   // m = 399999980, 48 Mb
  add_sequence_terms(2 * 20000003, -1, {2, 3});  // m = 400000060: does not fit beside it
  add_sequence_terms(2 * 1000003, 1, {2, 3});    // m = 20000060
  add_sequence_terms(4294967294u, -1, {1});      // s = 4294967294
  testing::internal::CaptureStdout();
  split = split_sequences(0);
  build_legendre_tables(nullptr);
  std::string output = testing::internal::GetCapturedStdout();
  const uint32_t lengths[] = {4, 0, 399999980, 0, 20000060, 0};
  uint64_t bytes = 0;
  for (uint32_t s = 0; s < seq_count; s++) {
    EXPECT_EQ(seqs[s].legendre_len, lengths[s]) << s;
    EXPECT_EQ(seqs[s].legendre_bits == nullptr, lengths[s] == 0) << s;
    bytes += lengths[s] ? 4 * bitmap_words(lengths[s]) : 0;
    const std::string building =
        "Building Legendre symbol lookup table for " + std::string(sequence_name(s)) + " ...";
    EXPECT_EQ(output.find(building) != std::string::npos, lengths[s] != 0) << output;
  }
  EXPECT_LE(bytes, LEGENDRE_TABLE_BYTES);
  for (uint32_t s : {1u, 3u, 5u}) {
    const uint32_t sf = square_free_part(seqs[s].k);
    EXPECT_EQ(legendre_symbols[s].odd_part, sf % 2 ? sf : sf / 2) << s;
  }
  // The others share the groups as before.
  for (uint32_t s : {0u, 2u, 4u})
    EXPECT_EQ(legendre_moduli[seqs[s].legendre_group] % seqs[s].legendre_len, 0u) << s;
}

// Trial division of every remaining term: a prime that the lookup rules out
// for a sequence divides none of its terms.
TEST_F(legendre_test, excluded_primes_divide_no_term) {
  std::mt19937 rng(99);
  std::vector<uint32_t> primes;
  for (uint32_t p = 3; p < 40000; p += 2)
    if (is_prime(p))
      primes.push_back(p);
  uint64_t excluded = 0, divisors_seen = 0;
  for (int round = 0; round < 6; round++) {
    release_sequences();
    uint32_t count = 2 + rng() % 5;
    for (uint32_t s = 0; s < count; s++) {
      uint32_t root = 1 + rng() % 30, part = 2 * (1 + rng() % 3000);
      uint32_t k = root * root * part;
      uint32_t shape = rng() % 3;  // all even, all odd, mixed exponents
      std::vector<uint32_t> terms;
      for (uint32_t n = rng() % 40; n < 3000; n += 1 + rng() % 60) {
        uint32_t t = shape == 0 ? n & ~1u : shape == 1 ? n | 1 : n;
        if (terms.empty() || t > terms.back())
          terms.push_back(t);
      }
      add_sequence_terms(k, rng() % 2 ? 1 : -1, terms);
    }
    // And one whose square-free part is too large for a table.
    uint32_t large;
    do
      large = 2 * (214748364 + rng() % 1932735283u);
    while (square_free_part(large) <= MAX_SQUARE_FREE_PART);
    add_sequence_terms(large, rng() % 2 ? 1 : -1, {1, 2, 5, 100, 1001, 2998});
    testing::internal::CaptureStdout();
    split = split_sequences(0);
    build_legendre_tables(nullptr);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(legendre_moduli[0] % 360, 0u);
    ASSERT_EQ(seqs[seq_count - 1].legendre_len, 0u);
    for (uint32_t s = 0; s + 1 < seq_count; s++)
      ASSERT_EQ(legendre_moduli[seqs[s].legendre_group] % seqs[s].legendre_len, 0u);

    for (uint32_t p : primes)
      for (uint32_t s = 0; s < seq_count; s++) {
        const seq_t &q = seqs[s];
        uint32_t r = (uint32_t)((p - 1) / 2 % legendre_moduli[q.legendre_group]);
        bool candidate = q.legendre_len == 0
                             ? passes_symbol(legendre_symbols[s], p, (p - 1) / 2 % 20)
                             : bitmap_test(q.legendre_bits, r % q.legendre_len);
        excluded += !candidate;
        for (uint32_t u = q.first_subseq; u <= q.last_subseq; u++)
          for (uint32_t t = 0; t <= split.mmax - split.mmin; t++) {
            if (!bitmap_test(split.subseqs[u].bits, t))
              continue;
            uint32_t n = (split.mmin + t) * split.q + split.subseqs[u].d;
            uint64_t value = ((uint64_t)q.k % p * powmod_exact(5, n, p) + p + q.c) % p;
            if (value == 0) {
              divisors_seen++;
              ASSERT_TRUE(candidate) << p << " divides " << term_name(q.k, n, q.c);
            }
          }
      }
  }
  EXPECT_GT(excluded, 10000u);
  EXPECT_GT(divisors_seen, 1000u);
}

TEST(jacobi_binary, matches_euler_for_primes_and_multiplies_over_composites) {
  std::mt19937_64 rng(13);
  std::vector<uint32_t> primes = {3, 5, 7, 65521, 4294967291u};
  while (primes.size() < 40) {
    uint32_t p = (uint32_t)rng() | 1;
    if (is_prime(p)) primes.push_back(p);
  }
  for (uint32_t p : primes)
    for (int i = 0; i < 300; i++) {
      const uint32_t edges[] = {0, 1, p - 1};
      uint32_t x = i < 3 ? edges[i] : (uint32_t)(rng() % p);
      ASSERT_EQ(jacobi_binary(x, p), euler(x, p)) << x << " " << p;
    }
  for (int i = 0; i < 3000; i++) {
    uint32_t p, q;
    do {
      p = primes[rng() % primes.size()];
      q = primes[rng() % primes.size()];
    } while ((uint64_t)p * q > UINT32_MAX);
    uint32_t u = p * q, x = (uint32_t)(rng() % u);
    ASSERT_EQ(jacobi_binary(x, u), euler(x, p) * euler(x, q)) << x << " " << p << "*" << q;
  }
  EXPECT_EQ(jacobi_binary(0, 1), 1);
  EXPECT_EQ(jacobi_binary(0, 9), 0);
  EXPECT_EQ(jacobi_binary(6, 9), 0);
}

TEST(mod_by_barrett, matches_the_remainder) {
  std::mt19937_64 rng(17);
  for (int i = 0; i < 100000; i++) {
    const uint32_t edges[] = {1, 3, 0x80000001u, UINT32_MAX};
    uint32_t u = i < 4 ? edges[i] : (uint32_t)rng() | 1;
    uint64_t p = i % 3 == 0 ? (UINT64_C(1) << 62) - 1 - rng() % 1000 : rng() >> (i % 40 + 2);
    ASSERT_EQ(mod_by_barrett(p, u, UINT64_MAX / u), p % u) << p << " " << u;
  }
}

// Odd primes from 3 up, a few hundred up to 2^62, and the primes of s.
static std::vector<uint64_t> symbol_primes(std::mt19937_64 &rng, uint32_t s) {
  std::vector<uint64_t> primes;
  for (uint64_t p = 3; p < 600; p += 2)
    if (is_prime(p)) primes.push_back(p);
  while (primes.size() < 400) {
    uint64_t p = (rng() >> (rng() % 50 + 2)) | 1;
    if (is_prime(p)) primes.push_back(p);
  }
  for (uint32_t f = 3, rest = s % 2 ? s : s / 2; rest > 1; f += 2) {
    if ((uint64_t)f * f > rest) f = rest;
    if (rest % f == 0) primes.push_back(f);
    while (rest % f == 0) rest /= f;
  }
  return primes;
}

// Whether p may divide a term of the parity class, from Euler's criterion
// for a0 = -c*s and a1 = -5*c*s: a bit of the table by its definition.
static bool euler_passes(int32_t c, uint32_t s, uint32_t parity, uint64_t p) {
  const int64_t a0 = -(int64_t)c * s;
  bool even = euler(a0, p) == 1, odd = euler(5 * a0, p) == 1;
  return parity == 0 ? even : parity == 1 ? odd : even || odd;
}

// The per-prime symbol gives the table's answer for every square-free part
// the tables take (all up to 420, and a sample up to the limit) and
// Euler's criterion's for every one, up to 2^32 - 1, on primes up to 2^62.
TEST(legendre_symbol, agrees_with_the_table_and_euler) {
  std::mt19937_64 rng(19);
  std::vector<uint32_t> parts;
  for (uint32_t s = 1; s <= 420; s++)
    if (square_free_part(s) == s) parts.push_back(s);
  const size_t table_parts_end = parts.size() + 12;
  while (parts.size() < table_parts_end) {  // tables up to 40 Mb bits
    uint32_t s = (uint32_t)(1 + rng() % 4000000);
    if (square_free_part(s) == s) parts.push_back(s);
  }
  for (uint32_t s : {429496727u, 429496709u, 214748366u, 429496729u, 1717986917u, 4294967294u,
                     4294967295u, 4294967291u})
    parts.push_back(s);
  while (parts.size() < table_parts_end + 40) {
    uint32_t s = (uint32_t)(1 + rng() % UINT32_MAX);
    if (square_free_part(s) == s) parts.push_back(s);
  }
  for (size_t n = 0; n < parts.size(); n++) {
    const uint32_t s = parts[n];
    const std::vector<uint64_t> primes = symbol_primes(rng, s);
    for (int32_t c : {1, -1})
      for (uint32_t parity = 0; parity < 3; parity++) {
        const legendre_symbol_t symbol = legendre_symbol_new(c, s, parity);
        uint32_t *table = n < table_parts_end ? legendre_table_new(c, s, parity) : nullptr;
        const uint32_t m = table ? legendre_length(c, s, parity) : 0;
        for (uint64_t p : primes) {
          const uint64_t i = (p - 1) / 2;
          const bool passes = passes_symbol(symbol, p, i % 20);
          if (table) {
            ASSERT_EQ(passes, bitmap_test(table, i % m))
                << "s " << s << " c " << c << " parity " << parity << " p " << p;
          }
          if (table == nullptr || n % 8 == 0) {
            ASSERT_EQ(passes, euler_passes(c, s, parity, p))
                << "s " << s << " c " << c << " parity " << parity << " p " << p;
          }
        }
        free(table);
      }
  }
}

// The signs of a table give its bits back, by legendre_selects, for every i
// up to lcm(m, 20) where no prime of u divides 2i+1: all square-free parts
// up to 420 and a sample of large ones.
TEST(legendre_signs, select_every_bit_of_the_table) {
  std::vector<uint32_t> parts;
  for (uint32_t s = 1; s <= 420; s++)
    if (square_free_part(s) == s) parts.push_back(s);
  for (uint32_t s : {2u * 999983, 3u * 5 * 7 * 11 * 13 * 17, 2u * 5 * 65521})
    parts.push_back(s);
  for (uint32_t s : parts)
    for (int32_t c : {1, -1})
      for (uint32_t parity = 0; parity < 3; parity++) {
        const uint32_t m = legendre_length(c, s, parity), u = s % 2 ? s : s / 2;
        const legendre_symbol_t symbol = legendre_symbol_new(c, s, parity);
        uint32_t *table = legendre_table_new(c, s, parity);
        uint32_t *signs = legendre_signs_new(table, m, u, symbol.selected);
        const uint64_t span = (uint64_t)m / gcd32(m, 20) * 20;
        for (uint64_t i = 0; i < span; i += s < 1000 ? 1 : 1 + i % 997) {
          if (gcd32((uint32_t)((2 * i + 1) % u), u) != 1) continue;
          ASSERT_EQ(legendre_selects(symbol.selected, bitmap_test(signs, (uint32_t)(i % u)),
                                     (uint32_t)(i % 20)),
                    bitmap_test(table, (uint32_t)(i % m)))
              << "s " << s << " c " << c << " parity " << parity << " i " << i;
        }
        for (uint32_t x = u; x < (bitmap_words(u) - 1) * 32; x++)
          ASSERT_FALSE(bitmap_test(signs, x)) << "s " << s << " bit " << x;
        free(signs);
        free(table);
      }
}

// Every kernel of LEGENDRE_KERNELS that this processor serves lists the
// sequences that Euler's criterion lets p divide, with their k, in order:
// k of every parity class and sign, primes below and above 2^32 and near
// 2^50, 2^52 and 2^62.
TEST_F(legendre_test, filter_kernels_match_euler) {
  std::mt19937_64 rng(23);
  for (uint32_t s = 0; s < 37; s++) {
    const uint32_t k = s == 0 ? 2 : s == 1 ? 200000 : 2 * (1 + (uint32_t)(rng() % 100000));
    const uint32_t shape = s % 3;  // all even, all odd, mixed exponents
    std::vector<uint32_t> terms;
    for (uint32_t n = 100 + shape; n < 400; n += shape == 2 ? 1 + rng() % 5 : 2 * (1 + rng() % 3))
      terms.push_back(n);
    add_sequence_terms(k, s % 4 < 2 ? 1 : -1, terms);
  }
  testing::internal::CaptureStdout();
  split = split_sequences(0);
  build_legendre_tables(nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(legendre_symbol_count, 0u);

  std::vector<uint64_t> primes;
  for (uint64_t base : {UINT64_C(200003), UINT64_C(1) << 32, UINT64_C(1) << 50,
                        UINT64_C(1) << 52, (UINT64_C(1) << 62) - (UINT64_C(1) << 20)})
    for (uint64_t p = next_prime(base); primes.size() % 60 != 59; p = next_prime(p + 1))
      primes.push_back(p);
  while (primes.size() < 600) {
    const uint64_t p = next_prime(200003 + (rng() >> (rng() % 44 + 2)));
    if (p < (UINT64_C(1) << 62)) primes.push_back(p);
  }
  std::vector<uint32_t> residues(legendre_group_count), passed(legendre_lanes.count);
  std::vector<uint64_t> ks(legendre_lanes.count);
  uint32_t served = 0;
  for (const legendre_kernel_entry_t &kernel : LEGENDRE_KERNELS) {
    if (!cpu_has(kernel.features)) continue;
    served++;
    uint64_t passing = 0;
    for (uint64_t p : primes) {
      const uint64_t half = p / 2;
      for (uint32_t g = 0; g < legendre_group_count; g++)
        residues[g] = (uint32_t)(half % legendre_moduli[g]);
      const uint32_t n = kernel.function(residues.data(), (uint32_t)(half % 20), passed.data(),
                                         ks.data());
      uint32_t expected = 0;
      for (uint32_t s = 0; s < seq_count; s++) {
        const seq_t &q = seqs[s];
        const int64_t a0 = -(int64_t)q.c * q.k;
        const bool even = euler(a0, p) == 1, odd = euler(5 * a0, p) == 1;
        if (!(q.parity == 0 ? even : q.parity == 1 ? odd : even || odd)) continue;
        ASSERT_LT(expected, n) << kernel.name << " p " << p << " misses " << sequence_name(s);
        ASSERT_EQ(passed[expected], s) << kernel.name << " p " << p;
        ASSERT_EQ(ks[expected], q.k) << kernel.name << " p " << p;
        expected++;
      }
      ASSERT_EQ(n, expected) << kernel.name << " p " << p;
      passing += n;
    }
    EXPECT_GT(passing, primes.size() * seq_count / 4) << kernel.name;
    EXPECT_LT(passing, primes.size() * seq_count * 3 / 4) << kernel.name;
  }
  EXPECT_GE(served, 1u);
}

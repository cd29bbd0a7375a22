// Square-free part, Jacobi symbol, the Legendre symbol tables against their
// definition and against trial division of the terms, and the group moduli.
#include <random>

#include "primes/bitmap.h"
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
  split_sequences();
  build_legendre_tables(nullptr);
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Building Legendre symbol lookup table for 2*5^n-1 ...\r"),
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

TEST_F(legendre_test, small_lengths_share_group_0_doubled_to_2_pow_30) {
  add_sequence_terms(2, -1, {2});    // m = 4
  add_sequence_terms(4, 1, {2});     // m = 2
  add_sequence_terms(6, 1, {2, 3});  // m = 60
  testing::internal::CaptureStdout();
  split_sequences();
  build_legendre_tables(nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(legendre_group_count, 1u);
  EXPECT_EQ(legendre_moduli[0], 360u << 22);
  for (uint32_t s = 0; s < seq_count; s++)
    EXPECT_EQ(seqs[s].legendre_group, 0u);
}

TEST_F(legendre_test, lengths_beyond_32_bit_lcm_open_new_groups) {
  add_sequence_terms(2, -1, {2});              // m = 4
  add_sequence_terms(2 * 999983, 1, {2, 3});   // m = 19999660
  add_sequence_terms(2 * 1000003, 1, {2, 3});  // m = 20000060, taken first
  testing::internal::CaptureStdout();
  split_sequences();
  build_legendre_tables(nullptr);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(legendre_group_count, 2u);
  EXPECT_EQ(legendre_moduli[0], 1440004320u);  // 360 * 1000003 * 4
  EXPECT_EQ(legendre_moduli[1], 1279978240u);  // 19999660 * 64
  EXPECT_EQ(seqs[0].legendre_group, 0u);
  EXPECT_EQ(seqs[1].legendre_group, 1u);
  EXPECT_EQ(seqs[2].legendre_group, 0u);
}

TEST_F(legendre_death_test, square_free_part_of_429496729_is_refused_before_its_table) {
  add_sequence_terms(4 * 429496727u, 1, {2});  // just below the limit: accepted
  add_sequence_terms(4 * 429496729u, 1, {2});
  testing::internal::CaptureStdout();
  split_sequences();
  testing::internal::GetCapturedStdout();
  EXPECT_EXIT((console_to_stderr(), build_legendre_tables(nullptr)), testing::ExitedWithCode(1),
              literal("Building Legendre symbol lookup table for 1717986908*5^n+1 ...\r") +
                  " *\r?\n" +
                  error_line("1717986916*5^n+1: Square-free part of k is too large."));
}

TEST_F(legendre_death_test, large_even_square_free_part_is_refused) {
  add_sequence_terms(4294967294u, -1, {1});
  testing::internal::CaptureStdout();
  split_sequences();
  testing::internal::GetCapturedStdout();
  EXPECT_EXIT((console_to_stderr(), build_legendre_tables(nullptr)), testing::ExitedWithCode(1),
              error_line("4294967294*5^n-1: Square-free part of k is too large."));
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
    testing::internal::CaptureStdout();
    split_sequences();
    build_legendre_tables(nullptr);
    testing::internal::GetCapturedStdout();

    for (uint32_t g = 0; g < legendre_group_count; g++)
      ASSERT_GE(legendre_moduli[g], 1u << 30);
    ASSERT_EQ(legendre_moduli[0] % 360, 0u);
    for (uint32_t s = 0; s < seq_count; s++)
      ASSERT_EQ(legendre_moduli[seqs[s].legendre_group] % seqs[s].legendre_len, 0u);

    for (uint32_t p : primes)
      for (uint32_t s = 0; s < seq_count; s++) {
        const seq_t &q = seqs[s];
        uint32_t r = (uint32_t)((p - 1) / 2 % legendre_moduli[q.legendre_group]);
        bool candidate = bitmap_test(q.legendre_bits, r % q.legendre_len);
        excluded += !candidate;
        for (uint32_t u = q.first_subseq; u <= q.last_subseq; u++)
          for (uint32_t t = 0; t <= mmax - mmin; t++) {
            if (!bitmap_test(subseqs[u].bits, t))
              continue;
            uint32_t n = (mmin + t) * subseq_q + subseqs[u].d;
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

// Sequence checks, the choice of Q, the split into subsequences, the residue
// lists and the divisor tables.
#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "base/memory_limit.h"
#include "base/bitmap.h"
#include "run_quorvex.h"
#include "subseq_fixture.h"

using split_test = sequence_test;
using split_death_test = sequence_test;

struct seq_terms_t {
  uint32_t k;
  int32_t c;
  std::vector<uint32_t> terms;
};

static void add_all(const std::vector<seq_terms_t> &sequences) {
  for (const seq_terms_t &sequence : sequences)
    add_sequence_terms(sequence.k, sequence.c, sequence.terms);
}

// Sequence indices and terms n of all subsequences, from their bit arrays.
static std::map<uint32_t, std::set<uint32_t>> terms_by_sequence() {
  std::map<uint32_t, std::set<uint32_t>> found;
  for (uint32_t u = 0; u < split.subseq_count; u++)
    for (uint32_t t = 0; t <= split.mmax - split.mmin; t++)
      if (bitmap_test(split.subseqs[u].bits, t))
        found[split.subseqs[u].seq].insert((split.mmin + t) * split.q + split.subseqs[u].d);
  return found;
}

// q_option as -Q gives it, 0 for none.
static std::string split_output(uint32_t q_option = 0) {
  testing::internal::CaptureStdout();
  split = split_sequences(q_option);
  return testing::internal::GetCapturedStdout();
}

TEST_F(split_death_test, first_failing_check_of_first_bad_sequence_ends_the_run) {
  struct case_t {
    std::vector<seq_terms_t> sequences;
    const char *message;
  };
  const case_t cases[] = {
      {{{2, 1, {}}}, "2*5^n+1: Empty sequence."},
      {{{0, 1, {4}}}, "0*5^n+1: k in k*b^n+c must be positive."},
      {{{2, 3, {4}}}, "2*5^n+3: |c| in k*b^n+c must be 1."},
      {{{2, 0, {4}}}, "2*5^n+0: |c| in k*b^n+c must be 1."},
      {{{3, -1, {4}}}, "3*5^n-1: Every term is divisible by 2."},
      // Within one sequence the checks run in this order.
      {{{0, 3, {}}}, "0*5^n+3: Empty sequence."},
      {{{0, 3, {4}}}, "0*5^n+3: k in k*b^n+c must be positive."},
      {{{3, -2, {4}}}, "3*5^n-2: |c| in k*b^n+c must be 1."},
      // The first bad sequence in file order is the one reported.
      {{{2, 1, {4}}, {7, 1, {4}}, {0, 1, {4}}}, "7*5^n+1: Every term is divisible by 2."},
      {{{2, 1, {4}}, {4, -1, {}}, {3, 1, {4}}}, "4*5^n-1: Empty sequence."},
  };
  for (const case_t &test_case : cases) {
    release_sequences();
    add_all(test_case.sequences);
    EXPECT_EXIT((console_to_stderr(), split_sequences(0)), testing::ExitedWithCode(1),
                error_line(test_case.message))
        << test_case.message;
  }
}

TEST_F(split_test, single_term_gives_one_subsequence_of_q_60) {
  add_sequence_terms(1234, 1, {100});
  EXPECT_EQ(split_output(), "Split 1 base 5 sequence into 1 base 5^60 subsequence.\n");
  EXPECT_EQ(split.q, 60u);
  EXPECT_EQ(split.subseq_count, 1u);
  EXPECT_EQ(split.kmax, 1234u);
  EXPECT_EQ(split.nmin, 100u);
  EXPECT_EQ(split.nmax, 100u);
  EXPECT_EQ(split.mmin, 1u);
  EXPECT_EQ(split.mmax, 1u);
  EXPECT_EQ(split.subseqs[0].d, 40u);
  EXPECT_EQ(bitmap_first(split.subseqs[0].bits), 0u);
  EXPECT_EQ(bitmap_next(split.subseqs[0].bits, 1), 32u);  // the sentinel word
}

TEST_F(split_test, split_line_counts_in_plural) {
  add_sequence_terms(2, 1, {0, 1});
  add_sequence_terms(4, -1, {5});
  EXPECT_EQ(split_output(), "Split 2 base 5 sequences into 3 base 5^60 subsequences.\n");
}

TEST_F(split_test, terms_0_and_60_for_q_60_and_q_120) {
  add_sequence_terms(2, -1, {0, 60});
  split_output(60);
  ASSERT_EQ(split.subseq_count, 1u);
  EXPECT_EQ(split.subseqs[0].d, 0u);
  EXPECT_EQ(split.subseqs[0].bits[0], 0x3u);
  EXPECT_EQ(seqs[0].first_subseq, 0u);
  EXPECT_EQ(seqs[0].last_subseq, 0u);

  release_sequences();
  add_sequence_terms(2, -1, {0, 60});
  split_output(120);
  ASSERT_EQ(split.subseq_count, 2u);
  EXPECT_EQ(split.subseqs[0].d, 0u);
  EXPECT_EQ(split.subseqs[1].d, 60u);
  EXPECT_EQ(split.subseqs[0].bits[0], 0x1u);
  EXPECT_EQ(split.subseqs[1].bits[0], 0x1u);
  EXPECT_EQ(seqs[0].last_subseq, 1u);
}

// Expected choices worked out with exact rational arithmetic, independently
// of the program's floating-point evaluation.
TEST_F(split_test, cost_model_picks_known_q) {
  struct case_t {
    std::vector<seq_terms_t> sequences;
    uint32_t q, count;
  };
  std::vector<uint32_t> a;
  for (uint32_t i = 0; i < 12; i++)
    a.push_back(100 + 60 * i);
  a.push_back(2500000);
  const std::vector<uint32_t> b = {7, 13, 19, 1200007}, c = {30, 31, 32, 33, 34, 35};
  const case_t cases[] = {
      {{{2, 1, {5}}}, 60, 1},
      {{{2, 1, {0, 720000}}}, 120, 1},
      {{{2, 1, {7, 2016007}}}, 180, 1},
      {{{2, 1, {313, 2999833}}}, 240, 1},
      {{{2, 1, {0, 10000080}}}, 360, 1},
      {{{2, 1, {247, 278, 672, 29999472}}}, 720, 3},
      {{{2, 1, {0, 999999360}}}, 720, 1},
      {{{2, 1, a}}, 240, 4},
      {{{2, 1, b}, {4, 1, c}}, 180, 10},
      {{{2, 1, a}, {2, -1, b}, {6, 1, c}}, 240, 13},
  };
  for (const case_t &test_case : cases) {
    release_sequences();
    add_all(test_case.sequences);
    split_output();
    EXPECT_EQ(split.q, test_case.q) << test_case.sequences[0].terms.back();
    EXPECT_EQ(split.subseq_count, test_case.count) << test_case.sequences[0].terms.back();
  }
}

TEST_F(split_test, forced_q_is_taken_while_its_subsequences_fit) {
  add_sequence_terms(2, 1, {0, 999999360});  // 720 when automatic
  split_output(60);
  EXPECT_EQ(split.q, 60u);

  // 100 sequences with every class mod 720: Q = 720 would need 72000
  // subsequences, so forcing it gives the cheapest other candidate.
  for (uint32_t forced : {0u, 720u}) {
    release_sequences();
    for (uint32_t s = 0; s < 100; s++) {
      uint32_t index = add_sequence(2 * s + 2, 1);
      for (uint32_t n = 0; n < 720; n++)
        add_term(index, n);
    }
    split_output(forced);
    EXPECT_EQ(split.q, 60u) << forced;
    EXPECT_EQ(split.subseq_count, 6000u) << forced;
  }
}

TEST_F(split_death_test, more_than_65534_subsequences_end_the_run) {
  // 1093 sequences with 60 classes each need at least 65580 subsequences.
  for (uint32_t s = 0; s < 1093; s++) {
    uint32_t index = add_sequence(2 * s + 2, -1);
    for (uint32_t n = 0; n < 60; n++)
      add_term(index, n);
  }
  EXPECT_EXIT((console_to_stderr(), split_sequences(0)), testing::ExitedWithCode(1),
              "ERROR: 1093 sequences need 65580 base 5\\^60 subsequences, more than the "
              "65534 possible");
}

TEST_F(split_test, parity_of_the_remaining_exponents) {
  add_sequence_terms(2, 1, {0, 62, 124});
  add_sequence_terms(2, -1, {1, 63, 1001});
  add_sequence_terms(4, 1, {2, 3});
  split_output();
  EXPECT_EQ(seqs[0].parity, 0u);
  EXPECT_EQ(seqs[1].parity, 1u);
  EXPECT_EQ(seqs[2].parity, 2u);
}

// The reader accepts exponent differences that repeat or wrap; the bounds
// come from all terms, so every term still lands in its bit array.
TEST_F(split_test, unordered_and_repeated_terms_keep_their_bits) {
  const std::vector<uint32_t> terms = {100, 50, 100, 7000, 3};
  add_sequence_terms(2, 1, terms);
  split_output();
  EXPECT_EQ(split.nmin, 3u);
  EXPECT_EQ(split.nmax, 7000u);
  std::set<uint32_t> expected(terms.begin(), terms.end());
  EXPECT_EQ(terms_by_sequence()[0], expected);
}

// Random sequences against a direct reading of their terms: bit arrays,
// subsequence order and every residue list.
TEST_F(split_test, subsequences_and_residue_lists_match_the_terms) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 12; round++) {
    release_sequences();
    std::vector<std::set<uint32_t>> terms;
    uint32_t count = 1 + rng() % 6;
    for (uint32_t s = 0; s < count; s++) {
      // Spread, offset and density vary, so that some sequences sit far
      // above nmin and some classes stay empty.
      uint32_t base = rng() % 3 == 0 ? rng() % 100000 : rng() % 1000;
      uint32_t span = 1 + rng() % (rng() % 2 ? 5000 : 200000);
      uint32_t step_mask = rng() % 4 == 0 ? 1 : rng() % 2 ? 0 : 3;
      std::set<uint32_t> t;
      uint32_t size = 1 + rng() % 300;
      for (uint32_t i = 0; i < size; i++)
        t.insert(base + ((rng() % span) & ~step_mask) + (step_mask ? s % 2 : 0));
      terms.push_back(t);
      add_sequence_terms(2 + 2 * (rng() % 1000), rng() % 2 ? 1 : -1,
                         std::vector<uint32_t>(t.begin(), t.end()));
    }
    const uint32_t forced[] = {0, 60, 120, 180, 240, 360, 720};
    split_output(forced[round % 7]);
    uint32_t q = split.q;
    SCOPED_TRACE(testing::Message() << "round " << round << " Q " << q);

    std::map<uint32_t, std::set<uint32_t>> found = terms_by_sequence();
    uint32_t next = 0;
    for (uint32_t s = 0; s < count; s++) {
      EXPECT_EQ(found[s], terms[s]);
      std::set<uint32_t> classes;
      for (uint32_t n : terms[s])
        classes.insert(n % q);
      ASSERT_EQ(seqs[s].first_subseq, next);
      ASSERT_EQ(seqs[s].last_subseq - seqs[s].first_subseq + 1, classes.size());
      auto d = classes.begin();
      for (uint32_t u = seqs[s].first_subseq; u <= seqs[s].last_subseq; u++, ++d) {
        EXPECT_EQ(split.subseqs[u].seq, s);
        EXPECT_EQ(split.subseqs[u].d, *d);
      }
      next = seqs[s].last_subseq + 1;

      // expected[x][r]: subsequences with a term n = r mod DIVISORS_720[x].
      std::vector<std::vector<std::set<uint16_t>>> expected(30);
      for (int x = 0; x < 30; x++)
        expected[x].resize(DIVISORS_720[x]);
      for (uint32_t n : terms[s]) {
        uint32_t u = seqs[s].first_subseq + (uint32_t)std::distance(classes.begin(),
                                                                    classes.find(n % q));
        for (int x = 0; x < 30; x++)
          expected[x][n % DIVISORS_720[x]].insert((uint16_t)u);
      }
      for (int x = 0; x < 30; x++) {
        uint32_t D = DIVISORS_720[x];
        for (uint32_t r = 0; r < D; r++) {
          const uint16_t *list = seqs[s].residue_lists[DIVISOR_INDEX[D]][r];
          if (expected[x][r].empty()) {
            EXPECT_EQ(list, nullptr) << "D " << D << " r " << r;
            continue;
          }
          std::vector<uint16_t> wanted(expected[x][r].begin(), expected[x][r].end());
          wanted.push_back(RESIDUE_LIST_END);
          ASSERT_NE(list, nullptr) << "D " << D << " r " << r;
          EXPECT_EQ(std::vector<uint16_t>(list, list + wanted.size()), wanted)
              << "D " << D << " r " << r;
        }
      }
    }
    EXPECT_EQ(next, split.subseq_count);
  }
}

TEST_F(split_test, list_for_divisor_1_names_every_subsequence) {
  add_sequence_terms(2, 1, {1, 2, 3, 100, 4000});
  add_sequence_terms(4, 1, {7, 9});
  split_output();
  for (uint32_t s = 0; s < seq_count; s++) {
    const uint16_t *list = seqs[s].residue_lists[DIVISOR_INDEX[1]][0];
    for (uint32_t u = seqs[s].first_subseq; u <= seqs[s].last_subseq; u++)
      EXPECT_EQ(*list++, u);
    EXPECT_EQ(*list, RESIDUE_LIST_END);
  }
}

TEST(divisor_tables, index_orders_the_divisors_of_720) {
  std::vector<uint32_t> divisors;
  for (uint32_t D = 1; D <= 720; D++)
    if (720 % D == 0)
      divisors.push_back(D);
  ASSERT_EQ(divisors.size(), 30u);
  for (uint32_t x = 0; x < 30; x++) {
    EXPECT_EQ(DIVISORS_720[x], divisors[x]);
    EXPECT_EQ(DIVISOR_INDEX[divisors[x]], x);
  }
}

// Read as the per-prime test reads it: the entry at ((p-1)/2) mod 360
// encodes e = gcd(p-1, 720).
TEST(divisor_tables, code_encodes_gcd_of_p_minus_1_and_720) {
  const std::pair<uint32_t, int16_t> known[] = {
      {0, 720}, {1, 0}, {2, -2}, {3, 6}, {4, -3}, {5, 10}, {8, -4}, {16, -4},
      {45, 90}, {120, 240}, {180, 360}, {359, 0}, {24, 48}, {40, 80}};
  for (auto [i, code] : known)
    EXPECT_EQ(DIVISOR_CODE[i], code) << i;

  std::vector<bool> composite(200000);
  for (uint32_t p = 3; p < composite.size(); p += 2) {
    if (composite[p])
      continue;
    for (uint64_t j = (uint64_t)p * p; j < composite.size(); j += 2 * p)
      composite[j] = true;
    uint32_t e = std::gcd(p - 1, 720u), odd = e, twos = 0;
    while (odd % 2 == 0) {
      odd /= 2;
      twos++;
    }
    int expected = odd > 1 ? (int)e : twos >= 2 ? -(int)twos : 0;
    ASSERT_EQ(DIVISOR_CODE[(p - 1) / 2 % 360], expected) << p;
  }
}

namespace {

// Sequences k = 2, 4, ... each with the exponents 0 ... 719 and the 720 below
// 2^32 - 1: every residue class mod 720 at both ends of the exponent range,
// so that every subsequence's bit array spans 2^32/Q bits, 512 Mb a sequence.
std::string spanning_sieve(uint32_t sequences) {
  std::string text;
  for (uint32_t s = 0; s < sequences; s++) {
    text += "ABCD " + std::to_string(2 * s + 2) + "*5^$a+1 [0]\n";
    for (int i = 1; i < 720; i++) text += "1\n";
    text += std::to_string(4294967295u - 1438) + "\n";
    for (int i = 1; i < 720; i++) text += "1\n";
  }
  return text;
}

// A sieve far beyond the memory of the machine ends before any of it is
// allocated, with the figures, instead of being killed by the kernel later.
TEST(SieveMemory, TooLargeForTheMachineEndsAtOnce) {
  if (memory_available() > UINT64_C(559106) << 20) GTEST_SKIP() << "a machine of 546 Gb";
  scratch_t scratch;
  scratch.write("qvxdata.txt", spanning_sieve(1092));
  run_result_t run = scratch.run({"-Z", "-p", "1e12", "-P", "2e12"}, 60);
  EXPECT_EQ(run.status, 1);
  std::string screen = screen_lines(run.out);
  size_t need = screen.find("Sieve needs 559106 Mb of memory, ");
  ASSERT_NE(need, std::string::npos) << screen;
  EXPECT_TRUE(ends_with_text(screen, " Mb available.\nERROR: malloc failed.\n")) << screen;
  EXPECT_EQ(screen.find("Split"), std::string::npos);
  std::string log = scratch.read("quorvex.log");
  EXPECT_NE(log.find("Sieve needs 559106 Mb of memory, "), std::string::npos);
  EXPECT_NE(log.find("ERROR: malloc failed."), std::string::npos);
}

// The address-space limit counts: 1025 Mb do not fit in 800 Mb.
TEST(SieveMemory, AddressSpaceLimitCounts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need an unlimited address space";
#endif
  scratch_t scratch;
  scratch.write("qvxdata.txt", spanning_sieve(2));
  scratch.address_space_limit = 800 << 20;
  run_result_t run = scratch.run({"-Z", "-p", "1e12", "-P", "2e12"}, 60);
  EXPECT_EQ(run.status, 1);
  std::string screen = screen_lines(run.out);
  EXPECT_NE(screen.find("Read 2880 terms for 2 sequences from ABCD format file `qvxdata.txt'.\n"
                        "Sieve needs 1025 Mb of memory, "),
            std::string::npos)
      << screen;
  EXPECT_TRUE(ends_with_text(screen, " Mb available.\nERROR: malloc failed.\n")) << screen;
  // The figure available is what the limit leaves.
  size_t comma = screen.find("of memory, ") + 11;
  EXPECT_LT(std::stoul(screen.substr(comma)), 800u);
}

// The 34 even k just below 2^32 that 5 does not divide, made with -n: their
// square-free parts are too large for a table or give tables of up to 512
// Mb each (5.7 Gb in all before they went without): they sieve in 256 Mb
// of address space.
TEST(SieveMemory, KNearTwoTo32NeedsNoGigabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need an unlimited address space";
#endif
  std::string names;
  uint32_t count = 0;
  for (uint32_t k = UINT32_MAX - 1; count < 34; k -= 2)
    if (k % 5 != 0) {
      names += (count ? "," : "") + std::to_string(k) + (count % 2 ? "*5^n+1" : "*5^n-1");
      count++;
    }
  scratch_t scratch;
  scratch.address_space_limit = 256 << 20;
  run_result_t made = scratch.run({"-n", names, "100000", "101000"});
  ASSERT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(made.out.find("WARNING"), std::string::npos) << made.out;
  run_result_t run = scratch.run({"-Z", "-p", "4294967296", "-P", "4295067296"}, 60);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("because range is complete"), std::string::npos) << run.out;
}

}  // namespace

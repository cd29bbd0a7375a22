// Factor reports: the term leaves the sieve, is verified and appended to the
// factors file; duplicates, hits outside the exponent window, the inert
// reports while kernels are timed, and a factors file that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arith/mulmod.h"
#include "arith/verify_factor.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/bitmap.h"
#include "commit/commit.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"
#include "reference.h"

namespace {

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string read_file(const std::string &name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// p divides k*5^n+c.
uint16_t control_word() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

// Two sequences 2*5^n-1 and 2*5^n+1 with 4 <= n <= 20, split with Q = 2
// into subsequences (seq, d) = (0,0), (0,1), (1,0), (1,1), m in 2..10;
// every term present except 2*5^12-1.
class FactorTest : public testing::Test {
 protected:
  std::string dir, factors;
  // 2*5^n-1 and 2*5^n+1 split with Q = 2, every term of 2 <= m <= 10 in
  // the sieve but 2*5^12-1.
  static inline split_t split;

  void SetUp() override {
    char pattern[] = "/tmp/quorvex_factors_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    factors = dir + "/factors.txt";
    file_names.factors = strdup(factors.c_str());
    log_file_name = nullptr;
    seq_count = 0;
    add_sequence(2, -1);
    add_sequence(2, +1);
    split.q = 2;
    split.nmin = 4;
    split.nmax = 20;
    split.mmin = 2;
    split.mmax = 10;
    split.subseq_count = 4;
    split.subseqs = new subseq_t[4];
    for (uint32_t i = 0; i < 4; i++) {
      split.subseqs[i] = {i / 2, i % 2, bitmap_new(split.mmax - split.mmin + 1)};
      bitmap_set_range(split.subseqs[i].bits, 0, split.mmax - split.mmin);
    }
    bitmap_clear(split.subseqs[0].bits, 6 - split.mmin);
    set_commit_split(&split);
    factor_count = 0;
    report_settings.duplicates = false;
    report_settings.quiet = false;
    transient_length = 0;
  }

  void TearDown() override {
    for (uint32_t i = 0; i < 4; i++) free(split.subseqs[i].bits);
    delete[] split.subseqs;
    split = {};
    set_commit_split(nullptr);
    close_factors_file(false);
    free(file_names.factors);
    file_names.factors = nullptr;
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // What the last report said it did.
  static inline factor_report_t last = REPORT_NONE;
  static std::string report(uint32_t i, uint32_t m, uint64_t p) {
    testing::internal::CaptureStdout();
    last = report_factor(i, m, p);
    return testing::internal::GetCapturedStdout();
  }
  static bool present(uint32_t i, uint32_t m) {
    return bitmap_test(split.subseqs[i].bits, m - split.mmin);
  }
};

TEST_F(FactorTest, FirstFactorIsWrittenCountedAndPrinted) {
  // 2*5^10-1 = 19531249 = 17 * 79 * 14543; n = 10 is m = 5 of d = 0.
  EXPECT_EQ(report(0, 5, 14543), "14543 | 2*5^10-1\n");
  EXPECT_EQ(read_file(factors), "14543 | 2*5^10-1\n");
  EXPECT_EQ(factor_count, 1u);
  EXPECT_FALSE(present(0, 5));
  EXPECT_EQ(last, REPORT_FACTOR);

  // A later hit on it is a duplicate: silent without -D ...
  EXPECT_EQ(report(0, 5, 17), "");
  EXPECT_EQ(last, REPORT_NONE);
  // ... and printed, not written nor counted, with -D.
  report_settings.duplicates = true;
  EXPECT_EQ(report(0, 5, 14543), "14543 | 2*5^10-1 (duplicate)\n");
  EXPECT_EQ(report(0, 5, 79), "79 | 2*5^10-1 (duplicate)\n");
  EXPECT_EQ(last, REPORT_DUPLICATE);
  EXPECT_EQ(read_file(factors), "14543 | 2*5^10-1\n");
  EXPECT_EQ(factor_count, 1u);
}

TEST_F(FactorTest, QuietKeepsFactorLinesOffTheConsole) {
  report_settings.quiet = true;
  report_settings.duplicates = true;
  // The status line still follows: the reports say what they did.
  EXPECT_EQ(report(0, 5, 14543), "");
  EXPECT_EQ(last, REPORT_FACTOR);
  EXPECT_EQ(report(0, 5, 79), "");
  EXPECT_EQ(last, REPORT_DUPLICATE);
  EXPECT_EQ(report(0, 2, 1249), "2*5^4-1 is prime.\n");
  EXPECT_EQ(last, REPORT_NONE);
  EXPECT_EQ(read_file(factors), "14543 | 2*5^10-1\n");
  EXPECT_EQ(factor_count, 1u);
  report_settings.quiet = false;
}

TEST_F(FactorTest, PlusOneTerms) {
  // 2*5^5+1 = 6251 = 7 * 19 * 47; n = 5 is m = 2 of d = 1 in subsequence 3.
  EXPECT_EQ(report(3, 2, 47), "47 | 2*5^5+1\n");
  EXPECT_EQ(report(3, 3, 41), "41 | 2*5^7+1\n");  // 156251 = 37 * 41 * 103
  EXPECT_EQ(read_file(factors), "47 | 2*5^5+1\n41 | 2*5^7+1\n");
  EXPECT_EQ(factor_count, 2u);
}

TEST_F(FactorTest, AppendsToWhatTheFileHolds) {
  std::ofstream(factors) << "1 | earlier\n";
  report(0, 5, 17);
  EXPECT_EQ(read_file(factors), "1 | earlier\n17 | 2*5^10-1\n");
}

TEST_F(FactorTest, TermNotInTheSieveIsADuplicate) {
  // 2*5^12-1 = 113 * 353 * 12241 was never in the sieve.
  EXPECT_EQ(report(0, 6, 113), "");
  report_settings.duplicates = true;
  EXPECT_EQ(report(0, 6, 353), "353 | 2*5^12-1 (duplicate)\n");
  EXPECT_EQ(factor_count, 0u);
  EXPECT_EQ(access(factors.c_str(), F_OK), -1);
}

TEST_F(FactorTest, HitsOutsideTheExponentWindow) {
  // Below mmin: n = 3 lies below nmin but not above nmax, so -D prints it.
  // 2*5^3-1 = 249 = 3 * 83.
  EXPECT_EQ(report(1, 1, 83), "");
  report_settings.duplicates = true;
  EXPECT_EQ(report(1, 1, 83), "83 | 2*5^3-1 (duplicate)\n");
  // Above mmax: n = 22 > nmax is verified, then dropped without output.
  uint64_t p = 0;
  for (uint64_t q = 3; p == 0; q += 2)
    if (divides_exact(2, -1, 22, q)) p = q;
  EXPECT_EQ(report(0, 11, p), "");
  EXPECT_EQ(factor_count, 0u);
  EXPECT_EQ(access(factors.c_str(), F_OK), -1);
}

TEST_F(FactorTest, HitsBeyondTwoToThe32AreDroppedNotMisread) {
  // Past mmax, m*Q + d can exceed 32 bits. A true hit there must not be
  // taken for the term of the wrapped exponent.
  const uint32_t m = 0x80000001;  // n = 2^32 + 2
  const uint64_t n = (uint64_t)m * 2;
  uint64_t p = 0;
  for (uint64_t q = 7; p == 0; q += 2)
    if (divides_exact(2, -1, n, q) && !divides_exact(2, -1, (uint32_t)n, q)) p = q;
  report_settings.duplicates = true;
  EXPECT_EQ(report(0, m, p), "");
  // A false hit there is still caught.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        report_factor(0, m, p + 2);
      },
      testing::ExitedWithCode(1), "^ERROR: [0-9]+ DOES NOT DIVIDE 2\\*5\\^2-1 \\(duplicate\\).\n$");
}

TEST_F(FactorTest, FalseHitsEndTheRun) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        report_factor(0, 5, 13);
      },
      testing::ExitedWithCode(1), "^ERROR: 13 DOES NOT DIVIDE 2\\*5\\^10-1.\n$");
  // Without -D a duplicate or out-of-window hit is not even tested.
  EXPECT_EQ(report(0, 6, 13), "");
  EXPECT_EQ(report(0, 11, 13), "");
  report_settings.duplicates = true;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        report_factor(0, 6, 13);
      },
      testing::ExitedWithCode(1), "^ERROR: 13 DOES NOT DIVIDE 2\\*5\\^12-1 \\(duplicate\\).\n$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        report_factor(0, 11, 13);
      },
      testing::ExitedWithCode(1), "DOES NOT DIVIDE 2\\*5\\^22-1 \\(duplicate\\).");
}

// A buffer of hits replayed in order: the first hit on a term eliminates
// it, later ones are duplicates; hits past mmax are dropped when recorded
// unless duplicates are printed, whose check reaches past mmax.
TEST_F(FactorTest, HitsAreRecordedAndCommittedInOrder) {
  hit_buffer_t buffer;
  hit_buffer_init(&buffer, 2);
  record_hit(&buffer, 14543, 0, 5);
  record_hit(&buffer, 13, 0, 11);  // beyond mmax: not kept
  record_hit(&buffer, 79, 0, 5);
  EXPECT_EQ(buffer.count, 2u);
  EXPECT_FALSE(buffer.full);
  record_hit(&buffer, 47, 3, 2);
  EXPECT_TRUE(buffer.full);
  EXPECT_EQ(buffer.count, 2u);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(commit_hits(buffer.hits, buffer.count));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "14543 | 2*5^10-1\n");
  EXPECT_EQ(factor_count, 1u);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(commit_hits(buffer.hits + 1, 1));  // the duplicate, silent
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  hit_buffer_grow(&buffer);
  EXPECT_EQ(buffer.capacity, 4u);
  EXPECT_EQ(buffer.count, 0u);
  EXPECT_FALSE(buffer.full);
  hit_buffer_free(&buffer);

  report_settings.duplicates = true;
  hit_buffer_init(&buffer, 4);
  record_hit(&buffer, 13, 0, 11);
  EXPECT_EQ(buffer.count, 1u);
  hit_buffer_free(&buffer);
}

TEST_F(FactorTest, APrimeTermIsNoFactorOfItself) {
  // 2*5^4-1 = 1249 and 2*5^4+1 = 1251 = 3^2 * 139; n = 4 is m = 2 of d = 0.
  report_settings.duplicates = true;
  for (int run = 0; run < 2; run++) {
    EXPECT_EQ(report(0, 2, 1249), "2*5^4-1 is prime.\n");
    EXPECT_TRUE(present(0, 2));
  }
  EXPECT_EQ(report(2, 2, 139), "139 | 2*5^4+1\n");
  // Not in the sieve, the prime term is neither a factor nor a duplicate.
  bitmap_clear(split.subseqs[0].bits, 0);
  EXPECT_EQ(report(0, 2, 1249), "");
  EXPECT_EQ(read_file(factors), "139 | 2*5^4+1\n");
  EXPECT_EQ(factor_count, 1u);
  // The notice reaches the log.
  std::string log = dir + "/quorvex.log";
  log_file_name = strdup(log.c_str());
  bitmap_set_range(split.subseqs[0].bits, 0, 0);
  report(0, 2, 1249);
  EXPECT_TRUE(ends_with(read_file(log), " 2*5^4-1 is prime.\n")) << read_file(log);
  free(log_file_name);
  log_file_name = nullptr;
}

// factor_below_term against the exact value, at and beside each term that
// fits below 2^62 (and past 2^64/5, where a careless power wraps), with k up
// to 2^32 - 2 and both signs.
TEST(FactorBelowTerm, AgainstTheExactTerm) {
  std::mt19937_64 random(62);
  const u128 limit = (u128)1 << 62;
  for (int i = 0; i < 20000; i++) {
    uint32_t k = (uint32_t)(random() % 0x7fffffff) * 2 + 2;
    int32_t c = random() % 2 ? 1 : -1;
    uint32_t n = random() % 30;
    u128 term = k;
    for (uint32_t j = 0; j < n; j++) term *= 5;
    term += c;
    for (uint64_t p : {UINT64_C(2), UINT64_C(3), (uint64_t)(limit - 1), (uint64_t)(term % limit),
                       (uint64_t)(term % limit) - 1, (uint64_t)(term % limit) + 1})
      if (p > 1 && p < limit) {
        EXPECT_EQ(factor_below_term(p, k, c, n), p < term) << k << " " << n << " " << c << " " << p;
      }
  }
  // 3*5^26 lies between 2^64/5 and 2^62: one more step would wrap.
  EXPECT_TRUE(factor_below_term((UINT64_C(1) << 62) - 1, 3, 1, 27));
  EXPECT_TRUE(factor_below_term(11, 2, 1, UINT64_C(1) << 40));
  EXPECT_FALSE(factor_below_term(19, 4, -1, 1));
  EXPECT_FALSE(factor_below_term(3, 2, 1, 0));
  // k = 0: the term is c, and the answer comes at once for any exponent.
  EXPECT_FALSE(factor_below_term(47, 0, 1, UINT64_C(1) << 60));
  EXPECT_FALSE(factor_below_term(47, 0, -1, UINT64_C(1) << 60));
}

TEST_F(FactorTest, EveryTermAgainstTrialDivision) {
  // Report every hit of the primes below 3000 in increasing order: each
  // present term gets one line, for its least prime factor.
  std::vector<uint64_t> primes;
  for (uint64_t q = 3; q < 3000; q += 2) {
    bool prime = true;
    for (uint64_t r : primes) prime = prime && q % r != 0;
    if (prime) primes.push_back(q);
  }
  report_settings.duplicates = true;
  std::string expected_file, expected_console;
  uint32_t expected_count = 0;
  std::vector<bool> done(4 * 11, false);
  testing::internal::CaptureStdout();
  for (uint64_t p : primes)
    for (uint32_t i = 0; i < 4; i++)
      for (uint32_t m = 0; m <= 11; m++) {
        uint32_t k = seqs[split.subseqs[i].seq].k;
        int32_t c = seqs[split.subseqs[i].seq].c;
        uint32_t n = m * 2 + split.subseqs[i].d;
        if (!divides_exact(k, c, n, p)) continue;
        report_factor(i, m, p);
        std::string line = std::to_string(p) + " | " + term_name(k, n, c);
        bool in_sieve = m >= split.mmin && m <= split.mmax && !(i == 0 && m == 6);
        if (powmod_exact(5, n, UINT64_MAX) * k + c == p) {  // 2*5^4-1 = 1249
          if (in_sieve) expected_console += std::string(term_name(k, n, c)) + " is prime.\n";
        } else if (in_sieve && !done[i * 11 + m]) {
          done[i * 11 + m] = true;
          expected_file += line + "\n";
          expected_console += line + "\n";
          expected_count++;
        } else if (n <= split.nmax) {
          expected_console += line + " (duplicate)\n";
        }
      }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected_console);
  EXPECT_EQ(read_file(factors), expected_file);
  EXPECT_EQ(factor_count, expected_count);
  EXPECT_GT(expected_count, 20u);
}

TEST_F(FactorTest, FactorsFileThatCannotBeWritten) {
  // /dev/full accepts the open and fails the write.
  free(file_names.factors);
  file_names.factors = strdup("/dev/full");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        report_factor(0, 5, 14543);
      },
      testing::ExitedWithCode(1), "^ERROR: Could not write to factors file `/dev/full'.\n$");

  free(file_names.factors);
  file_names.factors = strdup((dir + "/missing/factors.txt").c_str());
  EXPECT_EXIT(
      {
        dup2(2, 1);
        write_factor_line(2, -1, 10, 14543);
      },
      testing::ExitedWithCode(1),
      "^ERROR: Failed to open output file `" + dir + "/missing/factors.txt'.\n$");
}

TEST(VerifyFactor, BothSignsAndLargeModuli) {
  EXPECT_TRUE(verify_factor(2, -1, 10, 14543));
  EXPECT_FALSE(verify_factor(2, +1, 10, 14543));
  EXPECT_TRUE(verify_factor(2, +1, 5, 47));
  EXPECT_FALSE(verify_factor(2, -1, 5, 47));
  // p = 3 is below the base and k mod 3 = 2: 2*5^1-1 = 9.
  EXPECT_TRUE(verify_factor(2, -1, 1, 3));
  EXPECT_FALSE(verify_factor(4, -1, 1, 3));

  // The term itself as the modulus, up to 2^62, and random moduli against
  // exact arithmetic.
  std::mt19937_64 random(20240601);
  for (int i = 0; i < 20000; i++) {
    uint32_t k = (uint32_t)(random() | 2) & ~1u;
    if (k == 0) k = 2;
    int32_t c = random() & 1 ? 1 : -1;
    uint32_t n = random() % 18;
    u128 term = (u128)k * powmod_exact(5, n, ~0ull >> 1) + c;  // 5^17 < 2^63
    if (term > 1 && term < ((u128)1 << 62) && term > k) {
      EXPECT_TRUE(verify_factor(k, c, n, (uint64_t)term)) << k << " " << n << " " << c;
    }
    uint64_t p = (random() >> 2) | 1;
    if (i % 4 == 0) p = (1ull << 62) - 57 - 2 * (random() % 1000);
    if (p <= k) continue;
    uint32_t e = (uint32_t)random();
    EXPECT_EQ(verify_factor(k, c, e, p), divides_exact(k, c, e, p)) << p << " " << e;
  }
}

TEST(VerifyFactor, KeepsTheCallersContext) {
  const uint64_t p = (1ull << 62) - 57;
  uint16_t word = control_word();
  verify_factor(2, -1, 10, 14543);
  EXPECT_EQ(control_word(), word);

  // Nested inside an open context for the same p.
  mulmod_t outer;
  mulmod_init(&outer, p);
  const mulmod_t copy = outer;
  uint16_t inside = control_word();
  uint64_t a = p - 1, b = p - 2;
  uint64_t before = mulmod64(outer, a, b);
  verify_factor(2, -1, 123456789, p);
  EXPECT_EQ(outer.mode, copy.mode);
  EXPECT_EQ(control_word(), inside);
  EXPECT_EQ(mulmod64(outer, a, b), before);
  EXPECT_EQ(before, (uint64_t)((u128)a * b % p));
  mulmod_fini(&outer);
  EXPECT_EQ(control_word(), word);
}

}  // namespace

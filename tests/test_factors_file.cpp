// The factors file read back: whole and true lines are taken, tampered,
// torn and out-of-range ones are reported with their line number and
// ignored, a file that never ends at a line does not hang the reader, and
// the end of a file torn by a killed run is mended before lines are added.
#include <gtest/gtest.h>

#include <cinttypes>
#include <string>
#include <vector>

#include "base/output.h"
#include "factor_lines.h"
#include "reference.h"
#include "run_quorvex.h"
#include "sieve_file/factors_file.h"

namespace {

const uint64_t LIMIT = UINT64_C(1) << 62;

// 2*5^27-1 is divisible by 3 (5 = 2 and 2*2-1 = 0 mod 3), and its third
// is above 2^62: a true factor the sieve could never have found.
const uint64_t TERM_27 = 2 * 7450580596923828125ull - 1;

// A true factor of 2*5^27-1 below 2^62: the term over its smallest odd
// divisor from 5 up.
uint64_t factor_of_term_27() {
  for (uint64_t d = 5;; d += 2)
    if (TERM_27 % d == 0) return TERM_27 / d;
}

// A prime near 2^32 and the k < 2^32 for which it divides k*5^(2^32-1)-1:
// k = 5^-n mod p, made even by adding p when odd.
struct large_n_t {
  uint64_t p;
  uint32_t k;
};
large_n_t large_n_factor() {
  uint64_t p = previous_prime(4294967291ull / 2);
  uint64_t k = inverse_exact(powmod_exact(5, 4294967295u, p), p);
  if (k % 2 != 0) k += p;
  return {p, (uint32_t)k};
}

struct line_case_t {
  std::string text;
  factor_line_status_t status;
};

TEST(FactorLine, GoodAndTamperedLines) {
  ASSERT_EQ(TERM_27 % 3, 0u);
  ASSERT_GE(TERM_27 / 3, LIMIT);
  const uint64_t near_limit = factor_of_term_27();
  ASSERT_LT(near_limit, LIMIT);
  ASSERT_TRUE(divides_exact(2, -1, 27, near_limit));
  const large_n_t big = large_n_factor();
  ASSERT_TRUE(divides_exact(big.k, -1, 4294967295u, big.p));
  ASSERT_TRUE(divides_exact(2, -1, 10, 14543));
  ASSERT_FALSE(divides_exact(2, +1, 10, 14543));
  ASSERT_FALSE(divides_exact(2, -1, 10, 14549));

  const line_case_t cases[] = {
      // Whole and true, as written, with blanks or a carriage return after.
      {"14543 | 2*5^10-1", FACTOR_LINE_GOOD},
      {"47 | 2*5^5+1", FACTOR_LINE_GOOD},
      {"14543 | 2*5^10-1\r", FACTOR_LINE_GOOD},
      {"14543 | 2*5^10-1 \t ", FACTOR_LINE_GOOD},
      {"00014543 | 2*5^10-1", FACTOR_LINE_GOOD},
      {"3 | 2*5^1-1", FACTOR_LINE_GOOD},     // 9 = 3*3
      {"5 | 24*5^0+1", FACTOR_LINE_GOOD},    // 25; the base itself as p
      {"3 | 2*5^2+1", FACTOR_LINE_GOOD},     // 51
      {std::to_string(near_limit) + " | 2*5^27-1", FACTOR_LINE_GOOD},
      {std::to_string(big.p) + " | " + std::to_string(big.k) + "*5^4294967295-1",
       FACTOR_LINE_GOOD},
      // Wrong prime, wrong term.
      {"14549 | 2*5^10-1", FACTOR_LINE_NOT_DIVIDING},
      {"14543 | 2*5^10+1", FACTOR_LINE_NOT_DIVIDING},
      {"14543 | 2*5^11-1", FACTOR_LINE_NOT_DIVIDING},
      {"14543 | 4*5^10-1", FACTOR_LINE_NOT_DIVIDING},
      {"2 | 2*5^1-1", FACTOR_LINE_NOT_DIVIDING},
      // A term is no factor of itself, nor is anything above it.
      {"11 | 2*5^1+1", FACTOR_LINE_NOT_BELOW},
      {"9 | 2*5^1-1", FACTOR_LINE_NOT_BELOW},
      {"5 | 4*5^0+1", FACTOR_LINE_NOT_BELOW},
      {"251 | 2*5^3+1", FACTOR_LINE_NOT_BELOW},  // a prime term
      {"4611686018427387903 | 2*5^3+1", FACTOR_LINE_NOT_BELOW},
      {"3 | 0*5^7+1", FACTOR_LINE_NOT_BELOW},
      // p outside 1 < p < 2^62, even when it divides the term.
      {"0 | 2*5^10-1", FACTOR_LINE_OUT_OF_RANGE},
      {"1 | 2*5^10-1", FACTOR_LINE_OUT_OF_RANGE},
      {std::to_string(TERM_27 / 3) + " | 2*5^27-1", FACTOR_LINE_OUT_OF_RANGE},
      {std::to_string(LIMIT) + " | 2*5^10-1", FACTOR_LINE_OUT_OF_RANGE},
      {"18446744073709551615 | 2*5^10-1", FACTOR_LINE_OUT_OF_RANGE},
      // Numbers that do not fit their types.
      {"18446744073709551616 | 2*5^10-1", FACTOR_LINE_MALFORMED},
      {"14543 | 4294967296*5^10-1", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^4294967296-1", FACTOR_LINE_MALFORMED},
      {"99999999999999999999999 | 2*5^10-1", FACTOR_LINE_MALFORMED},
      // Cut lines.
      {"14543 | 2*5^10-", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^10", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^", FACTOR_LINE_MALFORMED},
      {"14543 | 2*", FACTOR_LINE_MALFORMED},
      {"14543 | ", FACTOR_LINE_MALFORMED},
      {"14543", FACTOR_LINE_MALFORMED},
      // Signs, blanks and bases that no factor line holds; text after it.
      {"-14543 | 2*5^10-1", FACTOR_LINE_MALFORMED},
      {"+14543 | 2*5^10-1", FACTOR_LINE_MALFORMED},
      {" 14543 | 2*5^10-1", FACTOR_LINE_MALFORMED},
      {"14543 |2*5^10-1", FACTOR_LINE_MALFORMED},
      {"14543 | +2*5^10-1", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^-10-1", FACTOR_LINE_MALFORMED},
      {"14543 | 2*7^10-1", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^10-3", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^10-12", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^10-1 (duplicate)", FACTOR_LINE_MALFORMED},
      {"14543 | 2*5^10-1x", FACTOR_LINE_MALFORMED},
      {std::string("14543 | 2*5^10-1\0", 17), FACTOR_LINE_MALFORMED},
      {std::string("14543\0| 2*5^10-1", 16), FACTOR_LINE_MALFORMED},
      // Nothing on the line.
      {"", FACTOR_LINE_BLANK},
      {" \t\r", FACTOR_LINE_BLANK},
  };
  for (const line_case_t &c : cases) {
    factor_line_t line = {};
    EXPECT_EQ(parse_factor_line(c.text.data(), c.text.size(), &line), c.status) << c.text;
  }

  factor_line_t line = {};
  ASSERT_EQ(parse_factor_line(cases[9].text.data(), cases[9].text.size(), &line),
            FACTOR_LINE_GOOD);
  EXPECT_EQ(line.p, big.p);
  EXPECT_EQ(line.k, big.k);
  EXPECT_EQ(line.c, -1);
  EXPECT_EQ(line.n, 4294967295u);
}

std::vector<factor_line_t> read_lines(const std::string &name, std::string *out,
                                      bool *opened) {
  std::vector<factor_line_t> lines;
  testing::internal::CaptureStdout();
  *opened = read_factors_file(
      name.c_str(), nullptr,
      [](const factor_line_t &line, void *context) {
        ((std::vector<factor_line_t> *)context)->push_back(line);
      },
      &lines);
  *out = testing::internal::GetCapturedStdout();
  return lines;
}

TEST(FactorsFile, TakesGoodLinesAndReportsTheOthersByNumber) {
  scratch_t scratch;
  log_file_name = nullptr;
  transient_length = 0;
  const std::string too_long = "14543 | 2*5^10-1" + std::string(200, ' ');
  scratch.write("factors.txt",
                "14543 | 2*5^10-1\n"   // 1
                "47 | 2*5^5+1\r\n"     // 2
                "\n"                   // 3, blank
                "14549 | 2*5^10-1\n"   // 4, wrong prime
                "11 | 2*5^1+1\n" +     // 5, the term itself
                too_long + "\n"        // 6
                "14543 | 2*5^1\n"      // 7, cut
                "4611686018427387904 | 2*5^10-1\n"  // 8, 2^62
                "3 | 2*5^2+1");        // 9, no line end
  std::string out;
  bool opened = false;
  std::vector<factor_line_t> lines = read_lines(scratch.path("factors.txt"), &out, &opened);
  EXPECT_TRUE(opened);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].p, 14543u);
  EXPECT_EQ(lines[0].k, 2u);
  EXPECT_EQ(lines[0].c, -1);
  EXPECT_EQ(lines[0].n, 10u);
  EXPECT_EQ(lines[1].p, 47u);
  EXPECT_EQ(lines[1].c, 1);
  EXPECT_EQ(lines[2].p, 3u);
  EXPECT_EQ(lines[2].n, 2u);
  const std::string name = scratch.path("factors.txt");
  EXPECT_EQ(out, "WARNING: Line 4: Factor does not divide its term in factors file `" + name +
                     "'.\n"
                     "WARNING: Line 5: Factor not below its term in factors file `" + name +
                     "'.\n"
                     "WARNING: Line 6: Malformed line in factors file `" + name + "'.\n"
                     "WARNING: Line 7: Malformed line in factors file `" + name + "'.\n"
                     "WARNING: Line 8: Factor out of range in factors file `" + name + "'.\n");
}

// A crash may leave a block of zeros in place of lines: the lines holding
// them are skipped to the next line end, one warning per run of them, and
// every whole line after them is read.
TEST(FactorsFile, NulBytesAreSkippedToTheNextLineEnd) {
  scratch_t scratch;
  log_file_name = nullptr;
  transient_length = 0;
  const std::string zeros(5000, '\0');
  scratch.write("factors.txt", "14543 | 2*5^10-1\n47 | 2*5^" + zeros + "5+1\n" + zeros +
                                   "\nnot a factor\n3 | 2*5^2+1\n" + zeros);
  std::string out;
  bool opened = false;
  std::vector<factor_line_t> lines = read_lines(scratch.path("factors.txt"), &out, &opened);
  EXPECT_TRUE(opened);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].p, 14543u);
  EXPECT_EQ(lines[1].p, 3u);
  const std::string name = scratch.path("factors.txt");
  EXPECT_EQ(out, "WARNING: Line 2: NUL byte in factors file `" + name + "', 2 lines skipped.\n"
                 "WARNING: Line 4: Malformed line in factors file `" + name + "'.\n"
                 "WARNING: Line 6: NUL byte in factors file `" + name + "', 1 line skipped.\n");

  // A device that sends nothing but NUL bytes is read no further than its first.
  lines = read_lines("/dev/zero", &out, &opened);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(out, "WARNING: Line 1: NUL byte in factors file `/dev/zero', the rest is not read.\n");
}

TEST(FactorsFile, MissingFile) {
  scratch_t scratch;
  log_file_name = nullptr;
  transient_length = 0;
  std::string out;
  bool opened = true;
  EXPECT_TRUE(read_lines(scratch.path("none.txt"), &out, &opened).empty());
  EXPECT_FALSE(opened);
  EXPECT_EQ(out, "");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(read_factors_file(scratch.path("none.txt").c_str(), print_warning,
                                 [](const factor_line_t &, void *) {}, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: Failed to open input file `" + scratch.path("none.txt") + "'.\n");
}

}  // namespace

namespace {

// What a killed run leaves at the end of the file, and what the next start
// makes of it before it appends.
TEST(FactorsFile, MendsTheEndThatAKilledRunTore) {
  scratch_t scratch;
  log_file_name = nullptr;
  transient_length = 0;
  const std::string whole = "14543 | 2*5^10-1\n47 | 2*5^5+1\n";
  const std::string name = scratch.path("factors.txt");
  const std::string cut_warning =
      "WARNING: Factors file `" + name + "' ends in a torn line: it is cut.\n";
  const std::string long_tail(300, 'x');
  const struct {
    std::string before, after, out;
  } cases[] = {
      {whole, whole, ""},
      {whole + "3 | 2*5^", whole, cut_warning},           // torn inside the term
      {whole + "1", whole, cut_warning},                  // torn inside the prime
      {whole + "14543 | 2*5^10-1", whole + "14543 | 2*5^10-1\n", ""},  // whole, unended
      {"3 | 2*5^2", "", cut_warning},                     // the only line, torn
      {"3 | 2*5^2+1", "3 | 2*5^2+1\n", ""},
      {whole + long_tail, whole + long_tail + "\n", ""},  // no factor line at all: kept
      {"", "", ""},
  };
  for (const auto &c : cases) {
    scratch.write("factors.txt", c.before);
    testing::internal::CaptureStdout();
    mend_factors_file(name.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.before;
    EXPECT_EQ(scratch.read("factors.txt"), c.after) << c.before;
  }
  testing::internal::CaptureStdout();
  mend_factors_file(scratch.path("none.txt").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(scratch.exists("none.txt"));
}

// A range reads back only a regular file in the factors file's place: with
// a folder there it sieves, and the first factor ends the run with the
// writer's message.
TEST(FactorsFile, AFolderInItsPlaceIsNotReadBack) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file(300));
  mkdir(scratch.path("factors.txt").c_str(), 0755);
  run_result_t run = scratch.run({"-Z", "-p", "1e4", "-P", "1e5"});
  EXPECT_EQ(run.status, 1);
  const std::string screen = screen_lines(run.out);
  const std::string error = "ERROR: Failed to open output file `factors.txt'.\n";
  EXPECT_TRUE(ends_with_text(screen, error)) << screen;
  EXPECT_NE(screen.find("quorvex started: "), std::string::npos) << screen;
  EXPECT_NE(scratch.read("quorvex.log").find(error), std::string::npos);
}

}  // namespace

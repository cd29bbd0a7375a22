// The summary action (--overview), run as a user runs it: the table of the
// sequences with their terms, smallest and largest n and largest gap, the
// totals, the depth, the memory and the start report's estimate for -P, on
// a file whose figures are known; it writes no file, and goes with no other
// action.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "run_quorvex.h"

namespace {

// 1382*5^n+1: n = 100, 104, 116; 24518*5^n-1: n = 150, 200; 5 terms.
const char SIEVE[] =
    "ABCD 1382*5^$a+1 [100] // Sieved to 1000000000\n"
    "4\n"
    "12\n"
    "ABCD 24518*5^$a-1 [150]\n"
    "50\n";
const char TABLE[] =
    "Sequence                  Terms   Smallest n    Largest n  Largest gap\n"
    "1382*5^n+1                    3          100          116           12\n"
    "24518*5^n-1                   2          150          200           50\n"
    "2 sequences                   5          100          200           50\n";

std::string expected_terms(uint64_t p0, uint64_t p1) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", 5 * (1 - std::log((double)p0) / std::log((double)p1)));
  return text;
}

TEST(Summary, TableDepthMemoryAndExpectedTermsOfAKnownFile) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  run_result_t run = scratch.run({"--overview", "-P", "2e9"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string screen = screen_lines(run.out);
  EXPECT_NE(screen.find(std::string("from ABCD format file `qvxdata.txt'.\n") + TABLE +
                        "Sieved to 1000000000.\n"
                        "Sieving to 2000000000 needs "),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" Kb of memory ("), std::string::npos) << screen;
  EXPECT_NE(screen.find(" of it for the primes up to its square root).\n"), std::string::npos);
  EXPECT_TRUE(ends_with_text(screen, "Sieving 1000000000 <= p <= 2000000000 would remove about " +
                                         expected_terms(1000000000, 2000000000) + " terms.\n"))
      << screen;
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"qvxdata.txt"});
  EXPECT_EQ(scratch.read("qvxdata.txt"), SIEVE);
}

// -p stands for the depth (with the reader's warning); without -P the memory of the terms alone, and a
// pointer to -P; a -P at or below the start removes nothing.
TEST(Summary, StartFromPminAndWithoutOrBelowPmax) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  run_result_t run = scratch.run({"--overview", "-p", "3e9", "-P", "4e10"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with_text(run.out, "Sieving 3000000000 <= p <= 40000000000 would remove about " +
                                          expected_terms(3000000000, 40000000000) + " terms.\n"))
      << run.out;

  run = scratch.run({"--overview"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Sieving needs "), std::string::npos);
  EXPECT_TRUE(ends_with_text(run.out, " Kb of memory, and more for the primes up to the square "
                                      "root of P1.\nGive -P P1 for the terms that sieving to P1 "
                                      "would remove.\n"))
      << run.out;

  run = scratch.run({"--overview", "-P", "1e9"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with_text(run.out, "Sieving to 1000000000 would remove no term: the sieve "
                                      "starts at 1000000000.\n"))
      << run.out;
  // The warning that -p overrides the file's depth went to the log.
  EXPECT_EQ(scratch.read("qvxdata.txt"), SIEVE);
}

// Without a depth a range starts above the largest k, or at 3 with -s.
TEST(Summary, WithoutDepthFromAboveTheLargestKOrFromThree) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 1382*5^$a+1 [100]\n4\n12\nABCD 24518*5^$a-1 [150]\n50\n");
  run_result_t run = scratch.run({"--overview", "-P", "1e6"});
  EXPECT_NE(run.out.find("Sieved to: no depth recorded.\n"), std::string::npos) << run.out;
  EXPECT_TRUE(ends_with_text(run.out, "Sieving 24519 <= p <= 1000000 would remove about " +
                                          expected_terms(24519, 1000000) + " terms.\n"))
      << run.out;
  run = scratch.run({"--overview", "-s", "-P", "1e6"});
  EXPECT_TRUE(ends_with_text(run.out, "Sieving 3 <= p <= 1000000 would remove about " +
                                          expected_terms(3, 1000000) + " terms.\n"))
      << run.out;
}

TEST(Summary, GoesWithNoOtherAction) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", SIEVE);
  run_result_t run = scratch.run({"--overview", "-g", "1382"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("ERROR: Switches -g and --overview are mutually exclusive.\n"),
            std::string::npos)
      << run.out;
}

}  // namespace

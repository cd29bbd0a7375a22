// A range stopped by SIGINT or SIGTERM: the stop report names the signal, a
// checkpoint for the prime being processed stays behind, the process ends by
// the signal, and the next start resumes from the checkpoint. The two runs
// then hold the factors of one uninterrupted run, plus second factors of
// terms the first run eliminated: the sieve file is not rewritten, so the
// resumed run cannot know those terms are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_quorvex.h"

namespace {

// Twelve sequences of 3000 terms each: every prime costs real work, and the
// range below takes between one and two CPU seconds.
std::string sieve_file() {
  std::string text;
  for (uint32_t k : {2u, 4u, 6u, 8u, 12u, 14u}) {
    for (const char *c : {"-1", "+1"}) {
      text += "ABCD " + std::to_string(k) + "*5^$a" + c + " [1000]\n";
      for (int i = 0; i < 3000; i++) text += std::to_string(1 + i % 7) + "\n";
    }
  }
  return text;
}

constexpr uint64_t RANGE_MIN = 1000000;
constexpr uint64_t RANGE_MAX = 6000000;

std::vector<std::string> sieve_args() {
  return {"-i", "qvxdata.txt", "-p", std::to_string(RANGE_MIN), "-P", std::to_string(RANGE_MAX),
          "-Z"};
}

// One factors-file line "p | term".
struct factor_line_t {
  uint64_t p;
  std::string term;
};

factor_line_t parse_factor_line(const std::string &line) {
  factor_line_t factor = {0, ""};
  size_t bar = line.find(" | ");
  if (bar != std::string::npos) {
    factor.p = std::stoull(line.substr(0, bar));
    factor.term = line.substr(bar + 3);
  }
  return factor;
}

std::vector<std::string> text_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

size_t count_lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

// The factors of one uninterrupted run of the range, in the order found.
const std::vector<std::string> &uninterrupted_factors() {
  static std::vector<std::string> factors;
  static bool done = false;
  if (!done) {
    done = true;
    scratch_t scratch;
    scratch.write("qvxdata.txt", sieve_file());
    run_result_t result = scratch.run(sieve_args());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("quorvex stopped: at p=" + std::to_string(RANGE_MAX) +
                              " because range is complete."),
              std::string::npos)
        << result.out;
    EXPECT_FALSE(scratch.exists("checkpoint.txt"));
    factors = text_lines(scratch.read("factors.txt"));
    // Each term is eliminated once, by its smallest prime factor in the range.
    std::set<std::string> terms;
    for (const std::string &line : factors)
      EXPECT_TRUE(terms.insert(parse_factor_line(line).term).second) << line;
  }
  return factors;
}

// Waits until the start report is on the console and the factors file holds
// at least min_factors lines, so that the signal meets the prime loop well
// inside the range; false if the program ends first.
bool wait_for_sieving(pid_t child, const std::string &stdout_path, const std::string &factors_path,
                      size_t min_factors) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read_text(stdout_path).find("quorvex started: ") == std::string::npos ||
         count_lines(read_text(factors_path)) < min_factors) {
    // WNOWAIT leaves the ended child for finish to collect.
    siginfo_t info = {};
    if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child)
      return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class SignalStop : public testing::TestWithParam<int> {};

TEST_P(SignalStop, StopsResumesAndLosesNothing) {
  const int signal_number = GetParam();
  const std::string reason =
      signal_number == SIGINT ? "SIGINT was received" : "SIGTERM was received";
  const std::vector<std::string> &expected = uninterrupted_factors();
  ASSERT_GT(expected.size(), 1000u);

  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file());
  pid_t child = scratch.start(sieve_args());
  // Factors are densest at the small primes: half of them lie in the first
  // third of the range.
  bool sieving = wait_for_sieving(child, scratch.dir + "/../stdout", scratch.path("factors.txt"),
                                  expected.size() / 2);
  kill(child, signal_number);
  run_result_t stopped = scratch.finish(child);
  ASSERT_TRUE(sieving) << stopped.out << stopped.err;
  EXPECT_EQ(stopped.status, -1) << stopped.out << stopped.err;
  EXPECT_EQ(stopped.signal, signal_number) << stopped.out << stopped.err;
  EXPECT_EQ(stopped.err, "");

  // The stop report names the signal and the prime being processed, then
  // counts the factors found so far.
  std::vector<std::string> first = text_lines(scratch.read("factors.txt"));
  std::string out = screen_lines(stopped.out);
  size_t at = out.find("quorvex stopped: at p=");
  ASSERT_NE(at, std::string::npos) << out;
  uint64_t stop_p = std::stoull(out.substr(at + 22));
  std::string report = "quorvex stopped: at p=" + std::to_string(stop_p) + " because " + reason +
                       ".\nFound factors for " + std::to_string(first.size()) + " terms in ";
  EXPECT_EQ(out.compare(at, report.size(), report), 0) << out.substr(at);
  EXPECT_NE(
      scratch.read("quorvex.log")
          .find("quorvex stopped: at p=" + std::to_string(stop_p) + " because " + reason + "."),
      std::string::npos);

  // The checkpoint holds that prime and that count, written whole.
  ASSERT_TRUE(scratch.exists("checkpoint.txt"));
  EXPECT_FALSE(scratch.exists("checkpoint.txt.tmp"));
  std::string checkpoint = scratch.read("checkpoint.txt");
  uint64_t checkpoint_p = 0;
  unsigned checkpoint_count = 0;
  double cpu_secs = -1, frac_done = -1;
  char end = 0;
  ASSERT_EQ(
      sscanf(checkpoint.c_str(), "pmin=%" SCNu64 ",factor_count=%u,cpu_secs=%lf,frac_done=%lf%c",
             &checkpoint_p, &checkpoint_count, &cpu_secs, &frac_done, &end),
      5)
      << checkpoint;
  EXPECT_EQ(end, '\n');
  EXPECT_EQ(count_lines(checkpoint), 1u) << checkpoint;
  EXPECT_EQ(checkpoint_p, stop_p);
  EXPECT_GT(checkpoint_p, RANGE_MIN);
  EXPECT_LT(checkpoint_p, RANGE_MAX);
  EXPECT_EQ(checkpoint_count, first.size());
  EXPECT_GT(cpu_secs, 0);
  EXPECT_NEAR(frac_done, double(checkpoint_p - RANGE_MIN) / double(RANGE_MAX - RANGE_MIN), 1e-6);

  // Every prime below the checkpoint was tested, none from it on: the first
  // run found exactly the uninterrupted run's factors below it.
  std::vector<std::string> expected_below;
  for (const std::string &line : expected)
    if (parse_factor_line(line).p < checkpoint_p) expected_below.push_back(line);
  EXPECT_EQ(first, expected_below);

  run_result_t resumed = scratch.run(sieve_args());
  EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.err, "");
  EXPECT_NE(resumed.out.find("Resuming from checkpoint pmin=" + std::to_string(checkpoint_p) +
                             " in `checkpoint.txt'."),
            std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find(", " + std::to_string(checkpoint_p) +
                             " <= p <= " + std::to_string(RANGE_MAX) + "\n"),
            std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find("because range is complete."), std::string::npos) << resumed.out;
  EXPECT_FALSE(scratch.exists("checkpoint.txt"));

  // The resumed run appends to the first run's lines and starts at the
  // checkpoint's prime itself.
  std::vector<std::string> all = text_lines(scratch.read("factors.txt"));
  ASSERT_GE(all.size(), first.size());
  ASSERT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
  std::vector<std::string> second(all.begin() + first.size(), all.end());
  std::set<std::string> first_terms;
  for (const std::string &line : first) first_terms.insert(parse_factor_line(line).term);
  std::set<std::string> second_terms;
  std::vector<std::string> combined = first;
  for (const std::string &line : second) {
    factor_line_t factor = parse_factor_line(line);
    EXPECT_GE(factor.p, checkpoint_p) << line;
    EXPECT_TRUE(second_terms.insert(factor.term).second) << line;
    // A term the first run eliminated is still in the sieve file; a larger
    // factor of it is true, but no factor of the uninterrupted run.
    if (first_terms.count(factor.term) == 0) combined.push_back(line);
  }
  EXPECT_EQ(sorted(combined), sorted(expected));

  // The count carries over from the checkpoint: the final report counts the
  // lines of both runs.
  EXPECT_NE(resumed.out.find("Found factors for " + std::to_string(all.size()) + " terms in "),
            std::string::npos)
      << resumed.out;
}

INSTANTIATE_TEST_SUITE_P(BothSignals, SignalStop, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

}  // namespace

// The stop rate (--stop-rate S): the stretch its rate is measured over (the
// last 100 factors or the last tenth of the range, whichever is shorter, and
// never fewer than 30 factors), found among the samples to the chunk and,
// after a long range, to within the history's spacing; the comparison with
// S; and, through the program, a range ended early with its stop report and
// a checkpoint that a later run resumes to the same factors file as one run
// without a stop (one thread and two), a rate that never stops the range,
// and the option's errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/stop_rate.h"
#include "run_quorvex.h"

namespace {

// Samples every 10 primes from p = 1000, one CPU second per 100 samples,
// factors(i) after the i-th; the range starts at 1000.
template <typename F>
rate_sample_t record(uint32_t samples, F factors) {
  stop_rate_begin({1000, 0, 0});
  rate_sample_t last{};
  for (uint32_t i = 1; i <= samples; i++) {
    last = {1000 + 10 * (uint64_t)i, i * 0.01, factors(i)};
    stop_rate_add(last);
  }
  return last;
}

TEST(StopRateWindow, ShorterOfHundredFactorsAndTenthButThirtyFactorsAtLeast) {
  struct window_case_t {
    const char *what;
    uint32_t per_factor;  // samples per factor (factors = i / per_factor), or 0: 5 per sample
    uint64_t start_p;
  };
  const window_case_t CASES[] = {
      // 100 factors back: sample 980, later than the tenth's 900.
      {"dense factors", 0, 1000 + 10 * 980},
      // 100 factors back: sample 801; the tenth (sample 900) is shorter and holds 50.
      {"sparse factors", 2, 1000 + 10 * 900},
      // The tenth holds 5 factors: taken back to the last one with 30 after it.
      {"few factors", 20, 1000 + 10 * 419},
  };
  for (const window_case_t &c : CASES) {
    record(1000, [&](uint32_t i) { return c.per_factor == 0 ? 5 * i : i / c.per_factor; });
    EXPECT_EQ(stop_rate_window_start(1000).p, c.start_p) << c.what;
  }
}

// A resumed range: the tenth of range_start ... p reaches before the
// record, which starts at the resumed prime.
TEST(StopRateWindow, NeverBeforeTheRecordStarts) {
  stop_rate_begin({1000000, 5, 7});
  stop_rate_add({1000010, 6, 8});
  EXPECT_EQ(stop_rate_window_start(3).p, 1000000u);
}

// A million samples: the ring holds the last 256, the history every
// stride-th; the stretch of the last 30 factors starts at the latest sample
// at or before its exact start, less than the history's spacing before it.
TEST(StopRateWindow, LongRangeFoundWithinTheHistorySpacing) {
  const uint32_t SAMPLES = 1000000, PER_FACTOR = 20000;
  record(SAMPLES, [&](uint32_t i) { return i / PER_FACTOR; });
  const uint64_t exact = 1000 + 10 * (uint64_t)(21 * PER_FACTOR - 1);  // 20 factors after it: 30 since
  const uint64_t spacing = 10 * (uint64_t)(SAMPLES / 512);
  const uint64_t start = stop_rate_window_start(1000).p;
  EXPECT_LE(start, exact);
  EXPECT_GE(start + spacing, exact);
}

TEST(StopRateWindow, PassesWhenSecondsPerFactorExceedTheRate) {
  struct rate_case_t {
    double cpu;
    uint64_t factors;
    double seconds;
    bool passed;
  };
  const rate_case_t CASES[] = {
      {3.0, 30, 0.1, false}, {3.01, 30, 0.1, true},   {3.09, 31, 0.1, false},
      {3.11, 31, 0.1, true}, {2.9, 0, 0.1, false},    {3.01, 0, 0.1, true},
      {2.9, 5, 0.1, false},  {100, 2000, 0.05, false}, {100.1, 2000, 0.05, true},
  };
  for (const rate_case_t &c : CASES) {
    const rate_sample_t from = {1000, 50, 7}, now = {2000, 50 + c.cpu, 7 + c.factors};
    EXPECT_EQ(rate_exceeds(from, now, c.seconds), c.passed) << c.cpu << " " << c.factors;
  }
}

// 16000 terms, 1000 <= n < 5000 of four sequences, sieved from 3: factors
// come by the thousand at first and thin out fast; the whole range takes
// about a second.
std::string dense_terms() {
  std::string text;
  for (const char *name : {"1382*5^$a+1", "24518*5^$a-1", "60446*5^$a+1", "88562*5^$a-1"}) {
    text += std::string("ABCD ") + name + " [1000]\n";
    for (int n = 1001; n < 5000; n++) text += "1\n";
  }
  return text;
}
// One method pair: the order of the factors of one prime follows the
// baby-step width, which the timing might choose otherwise from run to run.
const std::vector<std::string> RANGE = {"-Z", "-q", "-s", "-p", "3", "-P", "20000000",
                                        "-B", "shoup/4", "-G", "shoup/4"};
const char PMAX[] = "20000000";

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The factors file of the range sieved in one run.
const std::string &whole_range_factors() {
  static const std::string factors = [] {
    scratch_t scratch;
    scratch.write("qvxdata.txt", dense_terms());
    run_result_t run = scratch.run(RANGE);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return scratch.read("factors.txt");
  }();
  return factors;
}

std::string line_with(const std::string &text, const std::string &start) {
  size_t at = text.find(start);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

// A rate of a nanosecond ends the range at the first look after a
// millisecond; the stop is reported with S as given, the factors so far
// are those below the stop, and the next run resumes the checkpoint.
void stop_and_resume(const std::string &threads) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", dense_terms());
  run_result_t run = scratch.run(with(RANGE, {"-t", threads, "--stop-rate", "1e-9"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string screen = screen_lines(run.out);
  const std::string stopped = line_with(screen, "quorvex stopped: at p=");
  const size_t number = sizeof "quorvex stopped: at p=" - 1;
  const uint64_t stop = std::stoull(stopped.substr(number));
  EXPECT_EQ(stopped, "quorvex stopped: at p=" + std::to_string(stop) +
                         " because removing a term took more than 1e-9 seconds.");
  EXPECT_LT(stop, 20000000u);
  const std::string depth = std::to_string(stop);
  EXPECT_EQ(line_with(screen, "Sieved to "),
            "Sieved to " + depth + ": record it with `-r factors.txt --sieved-to " + depth +
                "', or start the next range there with `-p " + depth + "'.");
  EXPECT_NE(line_with(screen, "Found factors for ").find(" terms in "), std::string::npos);
  EXPECT_EQ(line_with(screen, "quorvex stopped:").find("range is complete"), std::string::npos);
  EXPECT_EQ(scratch.read("checkpoint.txt").compare(0, 5 + depth.size() + 1, "pmin=" + depth + ","),
            0)
      << scratch.read("checkpoint.txt");
  EXPECT_NE(scratch.read("quorvex.log").find(stopped), std::string::npos);

  const std::string before = scratch.read("factors.txt");
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(before == whole_range_factors().substr(0, before.size()))
      << "the factors of the stopped run are not those of the whole run's start";
  const std::string last = before.substr(before.rfind('\n', before.size() - 2) + 1);
  EXPECT_LT(std::stoull(last), stop);

  run = scratch.run(with(RANGE, {"-t", threads}));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Resuming from checkpoint pmin=" + depth), std::string::npos);
  EXPECT_NE(run.out.find("because range is complete."), std::string::npos);
  EXPECT_TRUE(scratch.read("factors.txt") == whole_range_factors())
      << "stopped and resumed, the factors are not those of one run";
  EXPECT_FALSE(scratch.exists("checkpoint.txt"));
}

TEST(StopRate, TinyRateEndsTheRangeWithACheckpointThatResumes) { stop_and_resume("1"); }

// The stop comes from the commit of the blocks, in their order.
TEST(ThreadsStopRate, TinyRateEndsTheRangeWithACheckpointThatResumes) { stop_and_resume("2"); }

TEST(StopRate, HugeRateLetsTheRangeComplete) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", dense_terms());
  run_result_t run = scratch.run(with(RANGE, {"--stop-rate", "1e9"}));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("quorvex stopped: at p=" + std::string(PMAX) +
                         " because range is complete."),
            std::string::npos);
  EXPECT_EQ(run.out.find("Sieved to "), std::string::npos);
  EXPECT_TRUE(scratch.read("factors.txt") == whole_range_factors())
      << "the factors are not those of a run without the option";
  EXPECT_FALSE(scratch.exists("checkpoint.txt"));
}

TEST(StopRate, ArgumentAndModeErrors) {
  struct error_case_t {
    std::vector<std::string> args;
    const char *error;
  };
  const error_case_t CASES[] = {
      {{"--stop-rate", "abc", "-P", "2e9"}, "--stop-rate abc: argument is malformed."},
      {{"--stop-rate", "5s", "-P", "2e9"}, "--stop-rate 5s: argument is malformed."},
      {{"--stop-rate", "", "-P", "2e9"}, "--stop-rate : argument is malformed."},
      {{"--stop-rate=0", "-P", "2e9"}, "--stop-rate 0: argument is out of range."},
      {{"--stop-rate", "-3", "-P", "2e9"}, "--stop-rate -3: argument is out of range."},
      {{"--stop-rate", "inf", "-P", "2e9"}, "--stop-rate inf: argument is malformed."},
      {{"--stop-rate", "0x10", "-P", "2e9"}, "--stop-rate 0x10: argument is malformed."},
      {{"--stop-rate", "1e999", "-P", "2e9"}, "--stop-rate 1e999: argument is out of range."},
      {{"--stop-rate", "30"},
       "--stop-rate S goes with a range given by -p --pmin P0 and -P --pmax P1."},
  };
  for (const error_case_t &c : CASES) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", dense_terms());
    run_result_t run = scratch.run(c.args);
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_NE(run.out.find(std::string("ERROR: ") + c.error + "\n"), std::string::npos)
        << c.error << "\n" << run.out;
  }
}

}  // namespace

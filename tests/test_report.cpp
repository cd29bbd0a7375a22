// Start, progress and stop reports and the checkpoint file: its line, its
// replacement, and the rules by which a range resumes from it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "env/report.h"
#include "commit/commit.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

namespace {

std::string read_file(const std::string &name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string &name, const std::string &text) {
  std::ofstream(name) << text;
}

bool exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }

// A fresh folder per test holds the checkpoint; the run values describe a
// range 1000..2000 with 50 terms read.
class ReportTest : public testing::Test {
 protected:
  std::string dir, checkpoint;
  split_t split;  // n bounds alone: no term to remove

  void SetUp() override {
    char pattern[] = "/tmp/quorvex_report_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    checkpoint = dir + "/checkpoint.txt";
    file_names.checkpoint = strdup(checkpoint.c_str());
    file_names.factors = strdup((dir + "/factors.txt").c_str());
    log_file_name = nullptr;
    prime_range.start = prime_range.requested_start = prime_range.pmin = 1000;
    prime_range.pmax = 2000;
    prime_range.terms_read = 50;
    split.nmin = 100;
    split.nmax = 200;
    factor_count = 0;
    engine_tuning.thread_count = 1;
    progress_toggle = false;
    start_time = time(nullptr);
    set_cpu_seconds(0);
    transient_length = 0;
  }

  void TearDown() override {
    engine_tuning.thread_count = 1;
    free(file_names.checkpoint);
    free(file_names.factors);
    file_names.checkpoint = file_names.factors = nullptr;
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  static std::string progress(uint64_t p, uint64_t rate, double cpu_rate = -1) {
    testing::internal::CaptureStdout();
    report_progress(p, rate, cpu_rate < 0 ? (double)rate : cpu_rate);
    transient_length = 0;
    return testing::internal::GetCapturedStdout();
  }
};

// The status line as printed where the console is no terminal: text and
// one line end.
std::string status_text(const std::string &out) {
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n') << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  return out.substr(0, out.size() - 1);
}

std::string eta_text(time_t eta) {
  char text[32];
  strftime(text, sizeof text, "ETA %d %b %H:%M", localtime(&eta));
  return text;
}

TEST_F(ReportTest, FractionAndExpectedFactors) {
  prime_range.start = 1000000000000;
  prime_range.pmax = 2000000000000;
  EXPECT_DOUBLE_EQ(fraction_done(1500000000000), 0.5);
  EXPECT_DOUBLE_EQ(fraction_done(prime_range.start), 0);
  double expected = expected_factors(1000, 1000000000000, 2000000000000);
  EXPECT_NEAR(expected, 24.47, 0.005);
  EXPECT_DOUBLE_EQ(expected, 1000 * (1 - std::log(1e12) / std::log(2e12)));
}

TEST_F(ReportTest, StartReport) {
  prime_range.start = 1000000000000;
  prime_range.pmin = 1200000000000;
  prime_range.pmax = 2000000000000;
  prime_range.terms_read = 1000;
  start_time = 0;
  testing::internal::CaptureStdout();
  report_start(split);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Expecting to find factors for about 24.47 terms in this range.\n"
            "quorvex started: 100 <= n <= 200, 1200000000000 <= p <= 2000000000000\n");
  EXPECT_LE(std::abs(time(nullptr) - start_time), 1);
}

TEST_F(ReportTest, TailsAlternateWithFactorsFound) {
  factor_count = 4;
  start_time = time(nullptr) - 100;
  // Half of this run's stretch is done after 100 s: arrival 100 s from now.
  std::string first = status_text(progress(1500, 10));
  EXPECT_EQ(first, "p=1500, 10 p/sec, 4 factors, 50.00% done, 12 sec/factor");

  time_t before = time(nullptr);
  std::string second = status_text(progress(1500, 10));
  time_t after = time(nullptr);
  std::string prefix = "p=1500, 10 p/sec, 4 factors, 50.00% done, ";
  ASSERT_EQ(second.substr(0, prefix.size()), prefix);
  std::string tail = second.substr(prefix.size());
  EXPECT_TRUE(tail == eta_text(start_time + 2 * (before - start_time)) ||
              tail == eta_text(start_time + 2 * (after - start_time)))
      << tail;

  EXPECT_NE(status_text(progress(1500, 10)).find("sec/factor"), std::string::npos);
  EXPECT_NE(status_text(progress(1500, 10)).find("ETA "), std::string::npos);
}

TEST_F(ReportTest, WithoutFactorsOrSpeedAlwaysTheTimeOfArrival) {
  start_time = time(nullptr) - 100;
  for (int i = 0; i < 3; i++) {
    std::string line = status_text(progress(1250, 7));
    EXPECT_EQ(line.find("sec/factor"), std::string::npos) << line;
    EXPECT_NE(line.find("p=1250, 7 p/sec, 0 factors, 25.00% done, ETA "), std::string::npos) << line;
  }
  factor_count = 1;
  for (int i = 0; i < 2; i++) {
    std::string line = status_text(progress(1250, 0));
    EXPECT_NE(line.find("0 p/sec, 1 factor, 25.00% done, ETA "), std::string::npos) << line;
  }
}

TEST_F(ReportTest, NoTimeOfArrivalBeforeTheRunAdvances) {
  EXPECT_EQ(status_text(progress(1000, 5)), "p=1000, 5 p/sec, 0 factors, 0.00% done, ");
  // A tiny advance on a huge range would put the arrival beyond any calendar.
  prime_range.start = prime_range.pmin = 3;
  prime_range.pmax = (1ull << 62) - 57;
  start_time = time(nullptr) - 1000000;
  EXPECT_EQ(status_text(progress(4, 5)), "p=4, 5 p/sec, 0 factors, 0.00% done, ");
}

TEST_F(ReportTest, PercentFromRangeStartArrivalFromThisRun) {
  // Resumed at 1500 of the range 1000..2000: 1750 is 75% of the range but
  // half of this run's stretch, so the arrival is as far ahead as the start is behind.
  prime_range.pmin = 1500;
  factor_count = 0;
  start_time = time(nullptr) - 600;
  time_t before = time(nullptr);
  std::string line = status_text(progress(1750, 3));
  time_t after = time(nullptr);
  std::string prefix = "p=1750, 3 p/sec, 0 factors, 75.00% done, ";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix);
  std::string tail = line.substr(prefix.size());
  EXPECT_TRUE(tail == eta_text(start_time + 2 * (before - start_time)) ||
              tail == eta_text(start_time + 2 * (after - start_time)))
      << tail;
  // Seconds per factor count from the range's true start.
  factor_count = 10;
  progress_toggle = false;
  EXPECT_EQ(status_text(progress(1750, 3)), "p=1750, 3 p/sec, 10 factors, 75.00% done, 25 sec/factor");
}

// With worker threads the words hold for the whole process: p per second
// of elapsed time as given, CPU seconds per factor from the speed per CPU
// second of all threads, with three significant digits.
TEST_F(ReportTest, WithThreadsCpuSecondsPerFactorAndElapsedSpeed) {
  engine_tuning.thread_count = 4;
  factor_count = 4;
  start_time = time(nullptr) - 100;
  struct case_t {
    double cpu_rate;
    const char *tail;
  } cases[] = {{2.5, "50 sec/factor"}, {300, "0.417 sec/factor"}, {7, "17.9 sec/factor"},
               {0.5, "250 sec/factor"}, {1e6, "0.000125 sec/factor"}};
  for (const case_t &c : cases) {
    progress_toggle = false;
    EXPECT_EQ(status_text(progress(1500, 10, c.cpu_rate)),
              std::string("p=1500, 10 p/sec, 4 factors, 50.00% done, ") + c.tail);
    // The next line shows the time of arrival.
    EXPECT_NE(status_text(progress(1500, 10, c.cpu_rate)).find(" done, ETA "), std::string::npos);
  }
  // No speed measured yet: the time of arrival alone.
  progress_toggle = false;
  EXPECT_NE(status_text(progress(1500, 10, 0)).find(" done, ETA "), std::string::npos);
}

TEST_F(ReportTest, CheckpointLine) {
  factor_count = 3;
  set_cpu_seconds(12.5);
  write_checkpoint(1250);
  std::string text = read_file(checkpoint);
  uint64_t p, start, end, sequences, sieve_start;
  unsigned count;
  double secs, frac;
  int used = 0;
  ASSERT_EQ(sscanf(text.c_str(),
                   "pmin=%" SCNu64 ",factor_count=%u,cpu_secs=%lf,frac_done=%lf,range_start=%" SCNu64
                   ",range_end=%" SCNu64 ",sequences=%16" SCNx64 ",sieve_start=%" SCNu64 "\n%n",
                   &p, &count, &secs, &frac, &start, &end, &sequences, &sieve_start, &used),
            8)
      << text;
  EXPECT_EQ((size_t)used, text.size()) << text;
  EXPECT_EQ(p, 1250u);
  EXPECT_EQ(count, 3u);
  EXPECT_GE(secs, 12.5);
  EXPECT_LT(secs, 13.5);
  EXPECT_NE(text.find(",frac_done=0.250000,"), std::string::npos) << text;
  EXPECT_EQ(start, 1000u);
  EXPECT_EQ(end, 2000u);
  EXPECT_EQ(sequences, sequence_set_hash());
  EXPECT_EQ(sieve_start, 1000u);
  // Three fraction digits for the seconds, sixteen hexadecimal ones for the sequences.
  size_t at = text.find("cpu_secs=");
  EXPECT_EQ(text.find(',', at) - text.find('.', at), 4u) << text;
  EXPECT_EQ(text.find(",sieve_start=") - text.find("sequences=") - 10, 16u) << text;
  EXPECT_FALSE(exists(checkpoint + ".tmp"));

  // The range as asked for, and the first prime sieved: here the start
  // raised above the largest k.
  prime_range.start = 1200;
  write_checkpoint(1250);
  EXPECT_NE(read_file(checkpoint).find(",range_start=1000,range_end=2000,"), std::string::npos);
  EXPECT_EQ(read_file(checkpoint).substr(read_file(checkpoint).find(",sieve_start=")),
            ",sieve_start=1200\n");
}

TEST_F(ReportTest, CheckpointReplacedWhole) {
  write_file(checkpoint, "pmin=1100,factor_count=1,cpu_secs=1.000,frac_done=0.100000\n");
  write_checkpoint(1900);
  EXPECT_EQ(read_file(checkpoint).substr(0, 10), "pmin=1900,");
  EXPECT_FALSE(exists(checkpoint + ".tmp"));
}

TEST_F(ReportTest, CheckpointThatCannotBeWrittenWarnsAndKeepsTheOld) {
  const std::string old = "pmin=1100,factor_count=1,cpu_secs=1.000,frac_done=0.100000\n";
  write_file(checkpoint, old);
  // The temporary file cannot be created where a folder of its name stands.
  ASSERT_EQ(mkdir((checkpoint + ".tmp").c_str(), 0700), 0);
  testing::internal::CaptureStdout();
  write_checkpoint(1500);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING: Failed to open output file `" + checkpoint + ".tmp'.\n");
  EXPECT_EQ(read_file(checkpoint), old);
  rmdir((checkpoint + ".tmp").c_str());

  // The checkpoint name taken by a folder: the rename fails, nothing is left behind.
  std::string folder = dir + "/taken";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  write_file(folder + "/keep", "x");
  free(file_names.checkpoint);
  file_names.checkpoint = strdup(folder.c_str());
  testing::internal::CaptureStdout();
  write_checkpoint(1500);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING: Could not replace checkpoint file `" + folder + "'.\n");
  EXPECT_FALSE(exists(folder + ".tmp"));
  EXPECT_EQ(read_file(folder + "/keep"), "x");
}

TEST_F(ReportTest, StopReportInterrupted) {
  factor_count = 1;
  set_cpu_seconds(2.0);
  testing::internal::CaptureStdout();
  report_stop("SIGINT was received", 1500);
  std::string out = testing::internal::GetCapturedStdout();
  char expected[200];
  snprintf(expected, sizeof expected, "(expected about %.2f)\n", 50 * (1 - std::log(1000.0) / std::log(1500.0)));
  EXPECT_EQ(out.substr(0, out.find("2.0")),
            "quorvex stopped: at p=1500 because SIGINT was received.\n"
            "Found factors for 1 term in ");
  EXPECT_NE(out.find(" cpu sec. " + std::string(expected)), std::string::npos) << out;
  EXPECT_EQ(read_file(checkpoint).substr(0, 25), "pmin=1500,factor_count=1,");
}

TEST_F(ReportTest, StopReportCompleteRemovesTheCheckpoint) {
  write_file(checkpoint, "pmin=1500\n");
  factor_count = 2;
  testing::internal::CaptureStdout();
  report_stop("range is complete", 2000);
  std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      "quorvex stopped: at p=2000 because range is complete.\n"
      "Found factors for 2 terms in 0.";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_FALSE(exists(checkpoint));
  // Nothing to remove is no error.
  testing::internal::CaptureStdout();
  remove_checkpoint();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

struct resume_case_t {
  const char *text;
  uint64_t resumed;          // expected start for the range 1000..2000
  uint64_t factor_count;     // after the resume (7 = unchanged)
  double cpu_secs;           // after the resume (-1 = unchanged)
};

TEST_F(ReportTest, ResumeRules) {
  const resume_case_t cases[] = {
      {"pmin=1500,factor_count=4,cpu_secs=30.250,frac_done=0.500000\n", 1500, 4, 30.25},
      {"pmin=1001,factor_count=0,cpu_secs=0.001,frac_done=0.001000\n", 1001, 0, 0.001},
      {"pmin=1999,factor_count=9,cpu_secs=99.000,frac_done=0.999000\n", 1999, 9, 99},
      {"pmin=1000,factor_count=4,cpu_secs=30.250,frac_done=0.000000\n", 1000, 7, -1},
      {"pmin=2000,factor_count=4,cpu_secs=30.250,frac_done=1.000000\n", 1000, 7, -1},
      {"pmin=999,factor_count=4,cpu_secs=30.250,frac_done=0.000000\n", 1000, 7, -1},
      {"pmin=5000000000,factor_count=4,cpu_secs=30.250\n", 1000, 7, -1},
      {"pmin=1600\n", 1600, 0, 0},
      {"pmin=1600,factor_count=5\n", 1600, 5, 0},
      {"pmin=1600,factor_count=x,cpu_secs=5.0\n", 1600, 0, 0},
  };
  for (const resume_case_t &c : cases) {
    write_file(checkpoint, c.text);
    factor_count = 7;
    set_cpu_seconds(1000);
    testing::internal::CaptureStdout();
    uint64_t start = resume_checkpoint(split, 1000, 2000);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(start, c.resumed) << c.text;
    EXPECT_EQ(factor_count, c.factor_count) << c.text;
    double secs = c.cpu_secs < 0 ? 1000 : c.cpu_secs;
    EXPECT_GE(cpu_seconds(), secs - 1e-9) << c.text;
    EXPECT_LT(cpu_seconds(), secs + 0.5) << c.text;
    if (c.resumed != 1000)
      EXPECT_EQ(out, "Resuming from checkpoint pmin=" + std::to_string(c.resumed) + " in `" +
                         checkpoint + "'.\n");
    else
      EXPECT_EQ(out, "") << c.text;
    // The checkpoint stays until the range writes or removes its own.
    EXPECT_EQ(read_file(checkpoint), c.text);
  }
}

TEST_F(ReportTest, ResumeOnlyPminKeyInsideABigRange) {
  write_file(checkpoint, "pmin=5000000000");
  prime_range.start = 1000000000;
  prime_range.pmax = 10000000000;
  factor_count = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(resume_checkpoint(split, 1000000000, 10000000000), 5000000000u);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(factor_count, 0u);
  EXPECT_LT(cpu_seconds(), 0.5);
}

TEST_F(ReportTest, ResumeWithoutCheckpoint) {
  factor_count = 7;
  testing::internal::CaptureStdout();
  EXPECT_EQ(resume_checkpoint(split, 1000, 2000), 1000u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(factor_count, 7u);
}

// The checkpoint line that write_checkpoint makes for pmin=1500 and the
// given range keys.
std::string keyed_checkpoint(const std::string &keys) {
  return "pmin=1500,factor_count=4,cpu_secs=30.250,frac_done=0.500000" + keys + "\n";
}

std::string hex(uint64_t value) {
  char text[20];
  snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

class CheckpointRangeTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    seq_count = 0;
    add_sequence(2, -1);
    add_sequence(4, 1);
    add_sequence(2, 1);
  }
  // The tests use the first three entries of the table.
  void TearDown() override {
    for (uint32_t i = 0; i < 3; i++) free(seqs[i].terms);
    seq_count = 0;
    ReportTest::TearDown();
  }
};

TEST_F(CheckpointRangeTest, SequenceSetHashIgnoresOrderAndTerms) {
  uint64_t hash = sequence_set_hash();
  seq_count = 0;
  add_sequence(2, 1);
  add_sequence(2, -1);
  add_sequence(4, 1);
  add_term(0, 17);
  EXPECT_EQ(sequence_set_hash(), hash);
  seqs[2].c = -1;
  EXPECT_NE(sequence_set_hash(), hash);
  seqs[2].c = 1;
  seqs[2].k = 6;
  EXPECT_NE(sequence_set_hash(), hash);
  seq_count = 2;
  EXPECT_NE(sequence_set_hash(), hash);
}

// A range of the same sequences resumes a checkpoint of a range that
// started where it starts or below, whatever its end.
TEST_F(CheckpointRangeTest, TheSameSequencesFromTheRangesStartOnResume) {
  const std::string own = ",sequences=" + hex(sequence_set_hash()) + ",sieve_start=";
  struct {
    std::string keys;
    std::string warned;  // the range the warning names, empty: no warning
  } cases[] = {
      {",range_start=1000,range_end=2000" + own + "1000", ""},
      {",range_start=1000,range_end=2001" + own + "1000", ""},
      {",range_start=1000,range_end=1600" + own + "1000", ""},
      {",range_start=999,range_end=2000" + own + "999", ""},
      {",range_start=999,range_end=1000000" + own + "1000", ""},
      // Resuming would leave the primes below its start untested.
      {",range_start=1001,range_end=2000" + own + "1001", "1001 <= p <= 2000"},
      {",range_start=1000,range_end=2000,sequences=" + hex(sequence_set_hash() ^ 1) +
           ",sieve_start=1000",
       "other sequences, 1000 <= p <= 2000"},
      // The same range asked for, sieved from elsewhere (raised above the
      // largest k, where this run takes the small primes too).
      {",range_start=1000,range_end=2000" + own + "1200", "1000 <= p <= 2000 sieved from 1200"},
  };
  for (const auto &c : cases) {
    const std::string text = keyed_checkpoint(c.keys);
    write_file(checkpoint, text);
    factor_count = 7;
    testing::internal::CaptureStdout();
    uint64_t start = resume_checkpoint(split, 1000, 2000);
    std::string out = testing::internal::GetCapturedStdout();
    if (c.warned.empty()) {
      EXPECT_EQ(start, 1500u) << text;
      EXPECT_EQ(factor_count, 4u) << text;
      EXPECT_EQ(out, "Resuming from checkpoint pmin=1500 in `" + checkpoint + "'.\n");
      continue;
    }
    EXPECT_EQ(start, 1000u) << text;
    EXPECT_EQ(factor_count, 7u) << text;
    EXPECT_EQ(out, "WARNING: Checkpoint `" + checkpoint + "' is for " + c.warned +
                       ": this range's first save replaces it.\n");
    // It stays when this range ends before its first save ...
    testing::internal::CaptureStdout();
    report_stop("range is complete", 2000);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(checkpoint), text);
  }

  // A checkpoint of a wider range whose pmin lies beyond this range is
  // kept for it; this range's own at its start is not.
  const std::string wider = "pmin=2500,factor_count=4,cpu_secs=30.250,frac_done=0.5"
                            ",range_start=500,range_end=3000" + own + "500\n";
  const std::string at_start = "pmin=1000,factor_count=0,cpu_secs=0.000,frac_done=0.0"
                               ",range_start=1000,range_end=2000" + own + "1000\n";
  for (const std::string &text : {wider, at_start}) {
    write_file(checkpoint, text);
    testing::internal::CaptureStdout();
    EXPECT_EQ(resume_checkpoint(split, 1000, 2000), 1000u);
    report_stop("range is complete", 2000);
    std::string out = testing::internal::GetCapturedStdout();
    if (text == wider) {
      EXPECT_EQ(out.substr(0, out.find('\n') + 1),
                "WARNING: Checkpoint `" + checkpoint +
                    "' is for 500 <= p <= 3000: this range's first save replaces it.\n");
      EXPECT_EQ(read_file(checkpoint), text);
    } else {
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
      EXPECT_FALSE(exists(checkpoint));
    }
  }

  // ... and the first save replaces it; from then on the checkpoint is this
  // range's own, which its end removes.
  write_file(checkpoint, keyed_checkpoint(",range_start=3000,range_end=5000" + own + "1000"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(resume_checkpoint(split, 1000, 2000), 1000u);
  write_checkpoint(1100);
  EXPECT_EQ(read_file(checkpoint).substr(0, 10), "pmin=1100,");
  report_stop("range is complete", 2000);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(exists(checkpoint));

  // A range of 2*10^9 <= p <= 4*10^9 never takes the checkpoint that a range
  // of 3*10^9 <= p <= 5*10^9 left at a prime they share.
  prime_range.requested_start = prime_range.start = 2000000000;
  prime_range.pmax = 4000000000;
  write_file(checkpoint, "pmin=3031086857,factor_count=4,cpu_secs=30.250,frac_done=0.015543"
                         ",range_start=3000000000,range_end=5000000000,sequences=" +
                             hex(sequence_set_hash()) + ",sieve_start=3000000000\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(resume_checkpoint(split, 2000000000, 4000000000), 2000000000u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: Checkpoint `" + checkpoint +
                "' is for 3000000000 <= p <= 5000000000: this range's first save replaces it.\n");
}

TEST_F(ReportTest, UnreadableCheckpointIsFatal) {
  // Nothing to read, and numbers that do not fit their types.
  for (const char *text :
       {"", "\n", "pmin=", "factor_count=3,pmin=1500", "PMIN=1500", "pmin=18446744073709551616",
        "pmin=-1500", "pmin=1500,factor_count=18446744073709551616", "pmin=1500,factor_count=-1",
        "pmin=1500,factor_count=1,cpu_secs=1e999", "pmin=1500,factor_count=1,cpu_secs=-2.000",
        "pmin=1500,factor_count=1,cpu_secs=inf", "pmin=1500,factor_count=1,cpu_secs=2,frac_done=nan",
        "pmin=1500,factor_count=1,cpu_secs=2,frac_done=0.5,range_start=18446744073709551616",
        "pmin=1500,factor_count=1,cpu_secs=2,frac_done=0.5,range_start=1000,range_end=-2000",
        "pmin=1500,factor_count=1,cpu_secs=2,frac_done=0.5,range_start=1000,range_end=2000,"
        "sequences=10000000000000000",
        "pmin=1500,factor_count=1,cpu_secs=2,frac_done=0.5,range_start=1000,range_end=2000,"
        "sequences=1,sieve_start=99999999999999999999",
        // Keys of the range without all eight keys in their order: hand-cut
        // or damaged, not a checkpoint of the older form.
        "pmin=1500,factor_count=0,range_start=1000,range_end=2000,sequences=1,sieve_start=1000",
        "pmin=1500,factor_count=1,cpu_secs=2,frac_done=0.5,range_start=1000,range_end=2000,"
        "sequences=1",
        "pmin=1500,factor_count=1,cpu_secs=2,frac_done=0.5,range_start=1000"}) {
    write_file(checkpoint, text);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          resume_checkpoint(split, 1000, 2000);
        },
        testing::ExitedWithCode(1),
        "^ERROR: Cannot read checkpoint from `" + checkpoint + "'.\n$")
        << text;
    EXPECT_EQ(read_file(checkpoint), text);
  }
  // A folder where the checkpoint should be cannot be read either.
  free(file_names.checkpoint);
  file_names.checkpoint = strdup(dir.c_str());
  EXPECT_EXIT(
      {
        dup2(2, 1);
        resume_checkpoint(split, 1000, 2000);
      },
      testing::ExitedWithCode(1), "Cannot read checkpoint from `" + dir + "'.");
}

TEST(ParseCheckpoint, FieldsInOrder) {
  struct {
    const char *text;
    int matched;
    uint64_t pmin;
    uint64_t factor_count;
    double cpu_secs;
  } cases[] = {
      {"pmin=123,factor_count=4,cpu_secs=5.500,frac_done=0.1", 4, 123, 4, 5.5},
      {"pmin=18446744073709551615,factor_count=4294967295,cpu_secs=1e3", 3,
       18446744073709551615u, 4294967295u, 1000},
      {"pmin=7,factor_count=2", 2, 7, 2, 0},
      {"pmin=7;factor_count=2", 1, 7, 0, 0},
      {"pmin=7", 1, 7, 0, 0},
      {"", 0, 0, 0, 0},
      {"pmin=,factor_count=2", 0, 0, 0, 0},
      {" pmin=7", 0, 0, 0, 0},
      // As the standard conversions read them: blanks and a plus sign before a number.
      {"pmin= +7,factor_count=+2,cpu_secs= 1.5", 3, 7, 2, 1.5},
      {"pmin=18446744073709551616", CHECKPOINT_OUT_OF_RANGE, 0, 0, 0},
      // The count is 64-bit.
      {"pmin=7,factor_count=4294967296", 2, 7, 4294967296u, 0},
      {"pmin=7,factor_count=18446744073709551616", CHECKPOINT_OUT_OF_RANGE, 0, 0, 0},
      // A key of the range makes all eight keys due, in their order.
      {"pmin=7,factor_count=0,range_start=5,range_end=9,sequences=0000000000000001,"
       "sieve_start=6",
       CHECKPOINT_INCOMPLETE, 0, 0, 0},
      {"pmin=7,factor_count=2,cpu_secs=1.000,frac_done=0.1,range_start=5", CHECKPOINT_INCOMPLETE,
       0, 0, 0},
      {"pmin=7,factor_count=2,cpu_secs=1.000,frac_done=0.1,range_end=9,range_start=5,"
       "sequences=0000000000000001,sieve_start=6",
       CHECKPOINT_INCOMPLETE, 0, 0, 0},
      // What follows the first line is no part of the checkpoint.
      {"pmin=7,factor_count=2\nsieve_start=6", 2, 7, 2, 0},
  };
  for (const auto &c : cases) {
    checkpoint_t checkpoint = {99, 99, 99, 99, 99, 99, 99};
    EXPECT_EQ(parse_checkpoint(c.text, &checkpoint), c.matched) << c.text;
    EXPECT_EQ(checkpoint.pmin, c.pmin) << c.text;
    EXPECT_EQ(checkpoint.factor_count, c.factor_count) << c.text;
    EXPECT_DOUBLE_EQ(checkpoint.cpu_secs, c.cpu_secs) << c.text;
  }

  checkpoint_t checkpoint;
  EXPECT_EQ(parse_checkpoint("pmin=7,factor_count=2,cpu_secs=1.000,frac_done=0.1,range_start=5,"
                             "range_end=9,sequences=FFffffffffffff01,sieve_start=6\n",
                             &checkpoint),
            CHECKPOINT_FIELDS);
  EXPECT_EQ(checkpoint.sieve_start, 6u);
  EXPECT_EQ(checkpoint.range_start, 5u);
  EXPECT_EQ(checkpoint.range_end, 9u);
  EXPECT_EQ(checkpoint.sequences, 0xffffffffffffff01u);
}

}  // namespace

// A range stopped by SIGINT, SIGTERM or SIGHUP: the stop report names the
// signal, a checkpoint for the prime being processed stays behind, the
// process ends by the signal, and the next start resumes from the
// checkpoint. The two runs then hold the factors of one uninterrupted run,
// each once: the resumed run reads the range's factors back, so a second
// factor of a term the first run eliminated is only a duplicate. Also: the
// checkpoint of another range is not resumed, a run that went on past its
// last save is resumed without writing a line twice, and a console piped
// into a program that has ended does not cost the checkpoint.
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

#include "reference.h"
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

// The signal, and the options of the stopped run and of the resumed one:
// with worker threads the stop names the first prime of the first block not
// yet committed, and the next start may take another thread count.
struct signal_case_t {
  int signal_number;
  std::vector<std::string> stopped_options, resumed_options;
  const char *name;
};

void PrintTo(const signal_case_t &c, std::ostream *out) { *out << c.name; }

std::vector<std::string> with_options(const std::vector<std::string> &options) {
  std::vector<std::string> args = sieve_args();
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

class SignalStop : public testing::TestWithParam<signal_case_t> {};

TEST_P(SignalStop, StopsResumesAndLosesNothing) {
  const int signal_number = GetParam().signal_number;
  const std::string reason = std::string(signal_number == SIGINT    ? "SIGINT"
                                          : signal_number == SIGTERM ? "SIGTERM"
                                                                     : "SIGHUP") +
                             " was received";
  const std::vector<std::string> &expected = uninterrupted_factors();
  ASSERT_GT(expected.size(), 1000u);

  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file());
  pid_t child = scratch.start(with_options(GetParam().stopped_options));
  // Factors are densest at the small primes: half of them lie in the first
  // third of the range.
  bool sieving = scratch.wait_for_sieving(child, scratch.path("factors.txt"),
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
  // It names its range as asked for.
  const std::string format = "pmin=%" SCNu64 ",factor_count=%u,cpu_secs=%lf,frac_done=%lf,"
                             "range_start=" + std::to_string(RANGE_MIN) +
                             ",range_end=" + std::to_string(RANGE_MAX) +
                             ",sequences=%*16[0-9a-f],sieve_start=" + std::to_string(RANGE_MIN) +
                             "%c";
  ASSERT_EQ(sscanf(checkpoint.c_str(), format.c_str(), &checkpoint_p, &checkpoint_count, &cpu_secs,
                   &frac_done, &end),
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

  run_result_t resumed = scratch.run(with_options(GetParam().resumed_options));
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
  for (const std::string &line : second) EXPECT_GE(parse_factor_line(line).p, checkpoint_p) << line;
  EXPECT_EQ(sorted(all), sorted(expected));

  // The count carries over from the checkpoint: the final report counts the
  // lines of both runs.
  EXPECT_NE(resumed.out.find("Found factors for " + std::to_string(expected.size()) + " terms in "),
            std::string::npos)
      << resumed.out;
}

INSTANTIATE_TEST_SUITE_P(
    EachSignal, SignalStop,
    testing::Values(signal_case_t{SIGINT, {}, {}, "Sigint"},
                    signal_case_t{SIGTERM, {}, {}, "Sigterm"},
                    signal_case_t{SIGHUP, {}, {}, "Sighup"},
                    signal_case_t{SIGINT, {"-t", "3"}, {"-t", "1"}, "SigintThreads3Then1"},
                    signal_case_t{SIGTERM, {"-t", "8"}, {"-t", "2"}, "SigtermThreads8Then2"}),
    [](const testing::TestParamInfo<signal_case_t> &info) {
      return std::string(info.param.name);
    });

}  // namespace

namespace {

// A range stopped by SIGTERM once the factors file holds min_factors lines:
// the factors file and checkpoint of an interrupted run, in scratch, and
// its console output in *out when asked for.
void stop_after(const scratch_t &scratch, const std::vector<std::string> &args,
                size_t min_factors, std::string *out = nullptr) {
  pid_t child = scratch.start(args);
  bool sieving = scratch.wait_for_sieving(child, scratch.path("factors.txt"), min_factors);
  kill(child, SIGTERM);
  run_result_t stopped = scratch.finish(child);
  ASSERT_TRUE(sieving) << stopped.out;
  ASSERT_EQ(stopped.signal, SIGTERM) << stopped.out;
  ASSERT_TRUE(scratch.exists("checkpoint.txt"));
  if (out != nullptr) *out = stopped.out;
}

// The checkpoint's keys after pmin and factor_count.
std::string checkpoint_tail(const std::string &checkpoint) {
  size_t at = checkpoint.find(",cpu_secs=");
  EXPECT_NE(at, std::string::npos) << checkpoint;
  return checkpoint.substr(at);
}

// A checkpoint of another range, even one at a prime inside this range, is
// not resumed: the warning names its range, the range is sieved whole (the
// other range's lines in it are read back, not written again), and the
// checkpoint stays for its own range, which resumes it.
TEST(StaleCheckpoint, WarnedLeftAndTheRangeSievedWhole) {
  const std::vector<std::string> &expected = uninterrupted_factors();
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file());
  // The other range starts above this one and leaves its checkpoint at a
  // prime of this range: resuming from it would skip this range's start.
  const uint64_t other_min = 2 * RANGE_MIN;
  const std::vector<std::string> other = {"-p", std::to_string(other_min), "-P",
                                          std::to_string(2 * RANGE_MAX), "-Z"};
  stop_after(scratch, other, expected.size() / 4);
  std::string checkpoint = scratch.read("checkpoint.txt");
  uint64_t checkpoint_p = std::stoull(checkpoint.substr(5));
  ASSERT_LT(checkpoint_p, RANGE_MAX);
  const std::string other_lines = scratch.read("factors.txt");

  run_result_t run = scratch.run(sieve_args());
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string warning = "WARNING: Checkpoint `checkpoint.txt' is for " +
                              std::to_string(other_min) + " <= p <= " +
                              std::to_string(2 * RANGE_MAX) +
                              ": this range's first save replaces it.\n";
  EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
  EXPECT_NE(scratch.read("quorvex.log").find(warning), std::string::npos);
  EXPECT_EQ(run.out.find("Resuming"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", " + std::to_string(RANGE_MIN) + " <= p <= " +
                         std::to_string(RANGE_MAX) + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Found factors for " + std::to_string(expected.size()) + " terms in "),
            std::string::npos)
      << run.out;
  // Every line of an uninterrupted run is there, unless the other range
  // already eliminated its term; each term of the range has one line.
  std::set<std::string> lines, terms, other_terms, expected_terms;
  for (const std::string &line : text_lines(other_lines))
    if (parse_factor_line(line).p <= RANGE_MAX) other_terms.insert(parse_factor_line(line).term);
  for (const std::string &line : text_lines(scratch.read("factors.txt"))) {
    factor_line_t factor = parse_factor_line(line);
    if (factor.p > RANGE_MAX) continue;
    lines.insert(line);
    EXPECT_TRUE(terms.insert(factor.term).second) << "twice: " << line;
  }
  for (const std::string &line : expected) {
    const std::string term = parse_factor_line(line).term;
    expected_terms.insert(term);
    EXPECT_TRUE(lines.count(line) || other_terms.count(term)) << "missing: " << line;
  }
  EXPECT_EQ(terms, expected_terms);
  EXPECT_EQ(scratch.read("checkpoint.txt"), checkpoint);

  run_result_t own = scratch.run(other);
  EXPECT_EQ(own.status, 0) << own.out;
  EXPECT_NE(own.out.find("Resuming from checkpoint pmin=" + std::to_string(checkpoint_p) +
                         " in `checkpoint.txt'."),
            std::string::npos)
      << own.out;
  EXPECT_FALSE(scratch.exists("checkpoint.txt"));
}

// Two runs on one checkpoint name: the second ends at once with an error,
// before it reads or writes anything, and the first one's files are whole.
// A run with its own -u sieves beside them.
TEST(TwoRuns, TheSecondOnTheSameCheckpointEndsAtOnce) {
  const std::vector<std::string> &expected = uninterrupted_factors();
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file());
  pid_t first = scratch.start(sieve_args());
  bool sieving = scratch.wait_for_sieving(first, scratch.path("factors.txt"), 1);
  kill(first, SIGSTOP);  // it holds its lock while it waits

  scratch_t other_console;  // the second run's console apart from the first's
  other_console.dir = scratch.dir;
  run_result_t second = other_console.run(sieve_args(), 30);
  std::vector<std::string> own_uid = sieve_args();
  own_uid.insert(own_uid.end(), {"-u", "2"});
  run_result_t beside = other_console.run(own_uid);
  kill(first, SIGCONT);
  run_result_t whole = scratch.finish(first);
  ASSERT_TRUE(sieving) << whole.out;

  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(ends_with_text(
      second.out, "ERROR: Checkpoint file `checkpoint.txt' is in use by another process.\n"))
      << second.out;
  EXPECT_EQ(second.out.find("Reading"), std::string::npos) << second.out;
  EXPECT_EQ(beside.status, 0) << beside.out;
  EXPECT_EQ(text_lines(scratch.read("factors-2.txt")), expected);
  EXPECT_EQ(whole.status, 0) << whole.out;
  EXPECT_EQ(text_lines(scratch.read("factors.txt")), expected);
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"factors-2.txt", "factors.txt",
                                                       "quorvex-2.log", "quorvex.log",
                                                       "qvxdata.txt"}));
}

// A checkpoint of this range with keys gone from its middle is refused,
// not taken for one of the older form (which any range would resume),
// and the files stay as they were.
TEST(DamagedCheckpoint, AKeyMissingIsRefused) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file());
  stop_after(scratch, sieve_args(), uninterrupted_factors().size() / 4);
  std::string checkpoint = scratch.read("checkpoint.txt");
  size_t gap = checkpoint.find(",cpu_secs="), gap_end = checkpoint.find(",range_start=");
  ASSERT_LT(gap, gap_end);
  checkpoint.erase(gap, gap_end - gap);
  scratch.write("checkpoint.txt", checkpoint);
  const std::string factors = scratch.read("factors.txt");
  run_result_t run = scratch.run(sieve_args());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ends_with_text(run.out, "ERROR: Cannot read checkpoint from `checkpoint.txt'.\n"))
      << run.out;
  EXPECT_EQ(scratch.read("checkpoint.txt"), checkpoint);
  EXPECT_EQ(scratch.read("factors.txt"), factors);
}

// A run that went on past its last save before it was killed: the resumed
// range reads the lines of the range back, writes none of them again and
// counts each term once; lines that do not parse or verify are reported by
// number and change nothing.
TEST(ResumedRange, WritesEachFactorOnceAndCountsItOnce) {
  const std::vector<std::string> &expected = uninterrupted_factors();
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file());
  stop_after(scratch, sieve_args(), uninterrupted_factors().size() / 2);
  std::vector<std::string> found = text_lines(scratch.read("factors.txt"));
  ASSERT_GT(found.size(), 100u);

  // The save the killed run made earlier, at the prime of its 40th line.
  const uint64_t saved_p = parse_factor_line(found[40]).p;
  size_t saved_count = 0;
  while (parse_factor_line(found[saved_count]).p < saved_p) saved_count++;
  scratch.write("checkpoint.txt", "pmin=" + std::to_string(saved_p) + ",factor_count=" +
                                      std::to_string(saved_count) +
                                      checkpoint_tail(scratch.read("checkpoint.txt")));
  // A cut line, a tampered one (the sign of its term changed), a line of
  // another range, a true factor of a term that is not in the sieve, and
  // the piece of a line that a kill tore.
  const factor_line_t last = parse_factor_line(found.back());
  std::string tampered = found.back();
  tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == '+' ? '-' : '+';
  const uint64_t other_p = next_prime(RANGE_MIN + 12345);
  uint64_t other_k = inverse_exact(powmod_exact(5, 1000, other_p), other_p);
  if (other_k % 2 != 0) other_k += other_p;
  ASSERT_TRUE(divides_exact(other_k, -1, 1000, other_p));
  scratch.write("factors.txt", scratch.read("factors.txt") + std::to_string(last.p) +
                                   " | 2*5^1000\n" + tampered + "\n" + "3 | 2*5^2+1\n" +
                                   std::to_string(other_p) + " | " + std::to_string(other_k) +
                                   "*5^1000-1\n" + std::to_string(last.p) + " | 2*5^");
  const size_t bad_first = found.size() + 1;

  run_result_t resumed = scratch.run(sieve_args());
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("Resuming from checkpoint pmin=" + std::to_string(saved_p)),
            std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find("WARNING: Line " + std::to_string(bad_first) +
                             ": Malformed line in factors file `factors.txt'.\n"
                             "WARNING: Line " + std::to_string(bad_first + 1) +
                             ": Factor does not divide its term in factors file `factors.txt'.\n"),
            std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find("Found factors for " + std::to_string(expected.size()) + " terms in "),
            std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find(
                "WARNING: Factors file `factors.txt' ends in a torn line: it is cut.\n"),
            std::string::npos)
      << resumed.out;

  std::vector<std::string> all = text_lines(scratch.read("factors.txt"));
  std::vector<std::string> factors(all.begin(), all.begin() + found.size());
  factors.insert(factors.end(), all.begin() + found.size() + 4, all.end());
  EXPECT_EQ(sorted(factors), sorted(expected));
}

// The same start with another end, below or above the stopped run's and
// beyond its checkpoint, resumes from the checkpoint: the end does not
// decide whether the checkpoint covers the range.
TEST(ResumedRange, AnotherEndResumesFromTheCheckpoint) {
  const std::vector<std::string> &expected = uninterrupted_factors();
  for (uint64_t stopped_end : {2 * RANGE_MAX, RANGE_MAX - RANGE_MAX / 4}) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", sieve_file());
    std::vector<std::string> stopped = sieve_args();
    stopped[5] = std::to_string(stopped_end);
    stop_after(scratch, stopped, expected.size() / 2);
    const uint64_t checkpoint_p = std::stoull(scratch.read("checkpoint.txt").substr(5));
    ASSERT_LT(checkpoint_p, RANGE_MAX - RANGE_MAX / 4);

    run_result_t resumed = scratch.run(sieve_args());
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_NE(resumed.out.find("Resuming from checkpoint pmin=" + std::to_string(checkpoint_p) +
                               " in `checkpoint.txt'.\n"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(resumed.out.find("WARNING"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find(", " + std::to_string(checkpoint_p) + " <= p <= " +
                               std::to_string(RANGE_MAX) + "\n"),
              std::string::npos)
        << resumed.out;
    EXPECT_NE(resumed.out.find("Found factors for " + std::to_string(expected.size()) + " terms in "),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(sorted(text_lines(scratch.read("factors.txt"))), sorted(expected)) << stopped_end;
    EXPECT_FALSE(scratch.exists("checkpoint.txt"));
  }
}

// A run killed before its first save had sieved the upper half of the
// range: the next start reads those lines back and counts them at once.
// Stopped below them, its stop report and its checkpoint count only the
// terms of the primes below it, since the run that resumes there reads the
// others back and counts them again.
TEST(ResumedRange, StoppedBelowItsLinesCountsThemOnce) {
  const std::vector<std::string> &expected = uninterrupted_factors();
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_file());
  const size_t half = expected.size() / 2;
  std::string upper;
  for (size_t i = half; i < expected.size(); i++) upper += expected[i] + "\n";
  scratch.write("factors.txt", upper);
  std::string stopped_out;
  stop_after(scratch, sieve_args(), expected.size() - half + 10, &stopped_out);
  const std::string checkpoint = scratch.read("checkpoint.txt");
  const uint64_t checkpoint_p = std::stoull(checkpoint.substr(5));
  size_t below = 0;
  for (const std::string &line : expected) below += parse_factor_line(line).p < checkpoint_p;
  EXPECT_EQ(checkpoint.substr(0, checkpoint.find(",cpu_secs=")),
            "pmin=" + std::to_string(checkpoint_p) + ",factor_count=" + std::to_string(below));
  EXPECT_NE(screen_lines(stopped_out)
                .find("quorvex stopped: at p=" + std::to_string(checkpoint_p) +
                      " because SIGTERM was received.\nFound factors for " +
                      std::to_string(below) + " term" + (below == 1 ? "" : "s") + " in "),
            std::string::npos)
      << stopped_out;

  run_result_t resumed = scratch.run(sieve_args());
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("Resuming from checkpoint pmin=" + std::to_string(checkpoint_p)),
            std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find("Found factors for " + std::to_string(expected.size()) + " terms in "),
            std::string::npos)
      << resumed.out;
  EXPECT_EQ(sorted(text_lines(scratch.read("factors.txt"))), sorted(expected));
}

// The read end of the console's pipe, for a program whose console reader
// has gone.
pid_t start_piped(const scratch_t &scratch, const std::vector<std::string> &args, int *read_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    if (chdir(scratch.dir.c_str()) != 0) _exit(127);
    // As from a shell: whatever this test inherited, a closed pipe kills.
    signal(SIGPIPE, SIG_DFL);
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char *> argv = {(char *)QUORVEX_BINARY};
    for (const std::string &arg : args) argv.push_back((char *)arg.c_str());
    argv.push_back(nullptr);
    execv(QUORVEX_BINARY, argv.data());
    _exit(127);
  }
  close(fds[1]);
  *read_fd = fds[0];
  return child;
}

// True once the process catches the signal (its handler is installed).
bool catches(pid_t child, int signal_number) {
  std::istringstream status(read_text("/proc/" + std::to_string(child) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 7, "SigCgt:") == 0)
      return std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1;
  return false;
}

class PipedConsole : public testing::TestWithParam<int> {};

// A console piped into a program that has ended: the stop report cannot be
// shown, but the checkpoint is written and the signal ends the process.
TEST_P(PipedConsole, StopLeavesTheCheckpoint) {
  const int signal_number = GetParam();
  scratch_t scratch;
  // Few terms and large primes: no factor line comes while the pipe is closed.
  std::string text = "ABCD 2*5^$a-1 [1000]\n";
  for (int i = 0; i < 200; i++) text += "3\n";
  scratch.write("qvxdata.txt", text);
  int console = -1;
  pid_t child = start_piped(scratch, {"-p", "1e12", "-P", "2e12", "-Z"}, &console);
  ASSERT_GT(child, 0);
  std::string out;
  char buffer[4096];
  while (out.find("quorvex started: ") == std::string::npos) {
    ssize_t length = read(console, buffer, sizeof buffer);
    if (length <= 0) break;
    out.append(buffer, length);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!catches(child, signal_number) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  close(console);
  kill(child, signal_number);
  run_result_t result = scratch.finish(child);
  EXPECT_EQ(result.signal, signal_number) << out;
  ASSERT_TRUE(scratch.exists("checkpoint.txt")) << out;
  uint64_t checkpoint_p = std::stoull(scratch.read("checkpoint.txt").substr(5));
  EXPECT_GT(checkpoint_p, 1000000000000u);
  EXPECT_NE(scratch.read("quorvex.log").find("quorvex stopped: at p=" +
                                             std::to_string(checkpoint_p) + " because "),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(TermAndHangup, PipedConsole, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup");
                         });

}  // namespace

// Worker threads (-t N) against one thread: the same factors file byte for
// byte, and the same factor and duplicate lines on the console in the same
// order, for N = 1, 2, 3 and 8 on every code path (x87, SSE2, native), on
// the end-to-end files below 2^32, above 2^32 and just below 2^62, on a
// file with many factors in every block (duplicates across blocks, hits
// beyond a block's first buffer, the primes 3 and 5), and in work-file
// mode; one order of the lines of one prime over every code path, method
// pair and thread count; the set-up's lines once; the thread count of -t 0 and the warning
// for more threads than CPUs. Tests must not assume more than two cores:
// eight workers on two are only oversubscribed.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/cpu_features.h"
#include "run_quorvex.h"
#include "sieve_datasets.h"

namespace {

const std::vector<std::string> THREAD_COUNTS = {"1", "2", "3", "8"};

// Each path with one fixed method pair: the order of the factors of one
// prime follows the baby-step width, and the timing may choose another one
// from run to run.
const std::vector<std::vector<std::string>> CODE_PATHS = {
    {"--no-sse2", "-B", "gen/4", "-G", "gen/4"},
    {"--sse2", "-B", "sse2/8", "-G", "sse2/8"},
    {"--native", "-B", "shoup/4", "-G", "shoup/4"},
};
const char *const PATH_NAMES[] = {"X87", "Sse2", "Native"};

// The factor and duplicate lines of the console, in order.
std::string console_factor_lines(const std::string &out) {
  std::string lines, screen = screen_lines(out);
  size_t start = 0;
  while (start < screen.size()) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    if (line.find(" | ") != std::string::npos) lines += line + "\n";
    start = end + 1;
  }
  return lines;
}

struct threads_run_t {
  std::string what, factors, console;
};

// Runs the sieve text with each thread count, `parallel' runs at a time, in
// folders of their own; every run must complete the range.
std::vector<threads_run_t> run_thread_counts(const std::string &sieve,
                                             const std::vector<std::string> &args,
                                             size_t parallel,
                                             const std::vector<std::string> &counts = THREAD_COUNTS) {
  std::vector<threads_run_t> runs;
  for (size_t first = 0; first < counts.size(); first += parallel) {
    std::vector<std::unique_ptr<scratch_t>> folders;
    std::vector<pid_t> children;
    const size_t last = std::min(counts.size(), first + parallel);
    for (size_t i = first; i < last; i++) {
      folders.push_back(std::make_unique<scratch_t>());
      folders.back()->write("qvxdata.txt", sieve);
      std::vector<std::string> full = args;
      full.insert(full.end(), {"-t", counts[i]});
      children.push_back(folders.back()->start(full));
    }
    for (size_t i = first; i < last; i++) {
      const scratch_t &folder = *folders[i - first];
      run_result_t result = folder.finish(children[i - first], 300);
      std::string what = "-t " + counts[i];
      for (const std::string &arg : args) what += " " + arg;
      EXPECT_EQ(result.status, 0) << what << "\n" << result.out << result.err;
      EXPECT_EQ(result.err, "") << what;
      EXPECT_NE(result.out.find("because range is complete."), std::string::npos) << what;
      runs.push_back({what, folder.read("factors.txt"), console_factor_lines(result.out)});
    }
  }
  return runs;
}

void expect_same_as_one_thread(const std::vector<threads_run_t> &runs, size_t minimum_lines) {
  ASSERT_EQ(runs.size(), THREAD_COUNTS.size());
  EXPECT_GE(std::count(runs[0].factors.begin(), runs[0].factors.end(), '\n'),
            (long)minimum_lines)
      << runs[0].what;
  for (size_t i = 1; i < runs.size(); i++) {
    EXPECT_EQ(runs[i].factors, runs[0].factors) << runs[i].what << " against " << runs[0].what;
    EXPECT_EQ(runs[i].console, runs[0].console) << runs[i].what << " against " << runs[0].what;
  }
}

std::vector<std::string> range_args(uint64_t pmin, uint64_t pmax) {
  return {"-Z", "-p", std::to_string(pmin), "-P", std::to_string(pmax)};
}

struct threads_case_t {
  const char *name;
  dataset_t (*dataset)();
  uint64_t extra_below, extra_above;  // the range widened, for blocks enough
  size_t minimum_lines, parallel;
};

// Each run near 2^62 builds a prime table of 1.2 Gb: two at a time.
const threads_case_t THREADS_CASES[] = {
    {"BelowTwoTo32", low_dataset, 0, 600000, 60, 4},
    {"AboveTwoTo32", planted_dataset, 0, 600000, 6, 4},
    {"NearTwoTo62", top_dataset, 1000000, 0, 1, 2},
};

void PrintTo(const threads_case_t &c, std::ostream *out) { *out << c.name; }

class ThreadsEndToEnd : public testing::TestWithParam<std::tuple<threads_case_t, size_t>> {};

TEST_P(ThreadsEndToEnd, SameFactorsAsOneThread) {
  const threads_case_t &c = std::get<0>(GetParam());
  const dataset_t data = c.dataset();
  std::vector<std::string> args = range_args(data.pmin - c.extra_below, data.pmax + c.extra_above);
  const std::vector<std::string> &path = CODE_PATHS[std::get<1>(GetParam())];
  args.insert(args.end(), path.begin(), path.end());
  expect_same_as_one_thread(run_thread_counts(abcd_text(data.seqs), args, c.parallel),
                            c.minimum_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ThreadsEndToEnd,
    testing::Combine(testing::ValuesIn(THREADS_CASES), testing::Values(0, 1, 2)),
    [](const testing::TestParamInfo<std::tuple<threads_case_t, size_t>> &info) {
      return std::string(std::get<0>(info.param).name) + PATH_NAMES[std::get<1>(info.param)];
    });

// Every exponent of 2*5^n+-1 and 14*5^n+1 up to 6000 from p = 3 on (-s):
// the
// small primes hit most terms, every block holds many factors and more hits
// than a block's first buffer, the same term is hit again in later blocks
// (printed with -D), and 3 and 5 take their direct test, both dividing
// 14*5^0+1.
std::string dense_sieve() {
  std::vector<sequence_t> seqs;
  for (auto [k, c] : {std::pair{2u, -1}, {2u, +1}, {14u, +1}}) {
    sequence_t s{k, c, {}};
    for (uint32_t n = 0; n <= 6000; n++) s.ns.push_back(n);
    seqs.push_back(s);
  }
  return abcd_text(seqs);
}

TEST(Threads, ManyFactorsAndDuplicatesPerBlock) {
  for (const std::vector<std::string> &path : CODE_PATHS) {
    std::vector<std::string> args = range_args(3, 400000);
    args.insert(args.end(), {"-D", "-s"});
    args.insert(args.end(), path.begin(), path.end());
    std::vector<threads_run_t> runs = run_thread_counts(dense_sieve(), args, 4);
    expect_same_as_one_thread(runs, 5000);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].factors.compare(0, 12, "3 | 2*5^1-1\n"), 0) << runs[0].factors.substr(0, 50);
    EXPECT_NE(runs[0].factors.find("\n3 | 14*5^0+1\n"), std::string::npos);
    EXPECT_EQ(runs[0].console.find("5 | 14*5^0+1"), std::string::npos);
    size_t duplicates = 0;
    for (size_t at = runs[0].console.find(" (duplicate)\n"); at != std::string::npos;
         at = runs[0].console.find(" (duplicate)\n", at + 1))
      duplicates++;
    EXPECT_GT(duplicates, 1000u);
  }
}

// Many factors of every prime, in many sequences: k below 5000, every n of
// a range, p from above the largest k. The lines of one prime come in one
// order whatever wrote them: their sequence's place in the sieve file, then
// n increasing, on every code path, with every method pair and thread count,
// so that two hosts return the same bytes for one work unit.
std::vector<sequence_t> many_per_prime_sequences() {
  std::vector<sequence_t> seqs;
  std::mt19937 rng(2323);
  std::set<std::pair<uint32_t, int32_t>> used;
  while (seqs.size() < 16) {
    const uint32_t k = 2 + 2 * (uint32_t)(rng() % 2499);
    const int32_t c = rng() % 2 ? 1 : -1;
    if (k % 5 == 0 || !used.insert({k, c}).second) continue;
    sequence_t s{k, c, {}};
    for (uint32_t n = 1000; n < 9000; n++) s.ns.push_back(n);
    seqs.push_back(s);
  }
  return seqs;
}

// The first line where two texts of many lines differ, with its number, or
// nothing when they are the same (a whole diff of them takes minutes).
std::string first_difference(const std::string &a, const std::string &b) {
  std::istringstream in_a(a), in_b(b);
  std::string line_a, line_b;
  for (size_t number = 1;; number++) {
    bool more_a = (bool)std::getline(in_a, line_a), more_b = (bool)std::getline(in_b, line_b);
    if (!more_a && !more_b) return "";
    if (more_a != more_b || line_a != line_b)
      return "line " + std::to_string(number) + ": `" + (more_a ? line_a : "(end)") +
             "' against `" + (more_b ? line_b : "(end)") + "'";
  }
}

// Each line's prime, its sequence's place and n are strictly increasing.
void expect_canonical_order(const std::string &factors, const std::vector<sequence_t> &seqs) {
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < seqs.size(); i++)
    place[std::to_string(seqs[i].k) + (seqs[i].c > 0 ? "+1" : "-1")] = i;
  std::tuple<uint64_t, size_t, uint32_t> previous{0, 0, 0};
  std::istringstream lines(factors);
  size_t count = 0, after_same_prime = 0;
  for (std::string line; std::getline(lines, line); count++) {
    unsigned long long p;
    unsigned k, n;
    int c;
    ASSERT_EQ(sscanf(line.c_str(), "%llu | %u*5^%u%d", &p, &k, &n, &c), 4) << line;
    auto key = std::make_tuple((uint64_t)p, place.at(std::to_string(k) + (c > 0 ? "+1" : "-1")), n);
    ASSERT_LT(previous, key) << "line " << count + 1 << ": " << line;
    if (std::get<0>(previous) == p) after_same_prime++;
    previous = key;
  }
  EXPECT_GT(after_same_prime, count / 2) << "too few primes with several lines";
}

TEST(Threads, OneOrderOfFactorLinesWhateverWroteThem) {
  const std::vector<sequence_t> seqs = many_per_prime_sequences();
  const std::string sieve = abcd_text(seqs);
  std::vector<std::vector<std::string>> choices = {
      {"--no-sse2", "-B", "gen/1", "-G", "gen/8"},
      {"--no-sse2", "-B", "gen/8", "-G", "gen/2"},
      {"--sse2", "-B", "sse2/2", "-G", "sse2/16"},
      {"--sse2", "-B", "sse2/16", "-G", "gen/1"},
      {"--native", "-B", "shoup/1", "-G", "shoup/4"},
      {"--native", "-B", "shoup/4", "-G", "shoup/1"},
      {"--native"},
  };
  if (cpu_has_avx2_fma()) {
    choices.push_back({"--native", "-B", "avx2/16", "-G", "fma/8"});
    choices.push_back({"--native", "-B", "fma/32", "-G", "mix/12"});
  }
  std::vector<threads_run_t> runs;
  for (const std::vector<std::string> &choice : choices) {
    std::vector<std::string> args = range_args(10007, 120000);
    args.insert(args.end(), choice.begin(), choice.end());
    for (threads_run_t &run : run_thread_counts(sieve, args, 3, {"1", "3", "8"}))
      runs.push_back(run);
  }
  ASSERT_FALSE(runs.empty());
  EXPECT_GT(count_lines(runs[0].factors), 20000u);
  expect_canonical_order(runs[0].factors, seqs);
  for (const threads_run_t &run : runs) {
    EXPECT_EQ(first_difference(run.factors, runs[0].factors), "")
        << run.what << " against " << runs[0].what;
    EXPECT_EQ(first_difference(run.console, runs[0].factors), "") << run.what << ", console";
  }
}

// Two ranges of one work file on the same workers. With k up to 2*22349^2
// the line 0,1 starts above the largest k, a few tens of blocks below 10^9,
// where factors are planted: for a prime p0 of the range, k = -c*5^-n0 mod
// p0 for an n0 that makes k even, below that and of small square-free
// part. The second line finds the terms of the first gone.
TEST(Threads, WorkFileRangesShareTheWorkers) {
  const uint64_t low = 998955602, high = 1000000000;
  std::mt19937 rng(5005);
  std::vector<sequence_t> seqs = {{(uint32_t)low, -1, random_exponents(rng, 500, 1000, 60000)}};
  std::set<uint32_t> used = {(uint32_t)low};
  uint64_t p0 = low + 1;
  for (int i = 0; i < 12; i++) {
    p0 = next_prime(p0 + 40000 + rng() % 40000);
    const int32_t c = i % 2 ? +1 : -1;
    const uint64_t inverse5 = powmod_exact(5, p0 - 2, p0);
    uint32_t n0 = 1000 + rng() % 50000;
    uint64_t k = mulmod_exact(c < 0 ? 1 : p0 - 1, powmod_exact(inverse5, n0, p0), p0);
    while (k % 2 != 0 || k >= low || used.count((uint32_t)k) || square_free_part(k) > 30000) {
      n0++;
      k = mulmod_exact(k, inverse5, p0);
    }
    used.insert((uint32_t)k);
    std::vector<uint32_t> ns = random_exponents(rng, 300, 1000, 60000);
    ns.push_back(n0);
    std::sort(ns.begin(), ns.end());
    ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
    seqs.push_back({(uint32_t)k, c, ns});
  }
  ASSERT_LT(p0, high);
  std::string results[2];
  for (int t = 0; t < 2; t++) {
    scratch_t folder;
    folder.write("qvxdata.txt", abcd_text(seqs));
    folder.write("qvxwork.txt", "0,1\n0,1\n");
    run_result_t result =
        folder.run({"-Z", "-t", t ? "3" : "1", "--no-sse2", "-B", "gen/2", "-G", "gen/2"});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(folder.read("qvxwork.txt"), "");
    results[t] = folder.read("factors0.txt");
  }
  EXPECT_GE(std::count(results[0].begin(), results[0].end(), '\n'), 12);
  EXPECT_EQ(results[1], results[0]);
}

// The set-up speaks once, whatever the number of workers, and -v tells
// how many threads sieve.
TEST(Threads, SetUpLinesOnce) {
  scratch_t folder;
  folder.write("qvxdata.txt", dense_sieve());
  run_result_t result = folder.run({"-Z", "-s", "-v", "-p", "1000", "-P", "30000", "-t", "3"});
  ASSERT_EQ(result.status, 0) << result.out;
  for (const char *line : {"Kb for the baby-steps giant-steps hashtable", "Using baby step method",
                           "Kb for the Sieve of Eratosthenes bitmap", "\nSieving with 3 threads.\n"}) {
    size_t count = 0;
    for (size_t at = result.out.find(line); at != std::string::npos;
         at = result.out.find(line, at + 1))
      count++;
    EXPECT_EQ(count, 1u) << line << "\n" << result.out;
  }
}

// The progress lines of a run with worker threads: every figure is shown
// with digits that can be read, CPU seconds per factor below one second
// included, where one thread's line rounds them down to whole seconds.
TEST(Threads, ProgressFiguresCanBeRead) {
  static const std::regex LINE(
      "p=[0-9]+, [0-9]+ p/sec, [0-9]+ factors?, [0-9]+\\.[0-9]{2}% done, "
      "(|ETA .*|([0-9.]+(e-[0-9]+)?) sec/factor)");
  for (const char *threads : {"1", "2"}) {
    scratch_t folder;
    folder.write("qvxdata.txt", dense_sieve());
    run_result_t result =
        folder.run({"-Z", "-s", "-q", "-p", "3", "-P", "300000", "-t", threads});
    ASSERT_EQ(result.status, 0) << result.out;
    size_t per_factor = 0, below_one = 0;
    std::string text = result.out;
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line.rfind("p=", 0) != 0) continue;
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, LINE)) << line;
      if (!match[2].matched) continue;
      per_factor++;
      if (std::stod(match[2]) < 1) below_one++;
      if (threads[0] == '1') {
        EXPECT_EQ(match[2].str().find('.'), std::string::npos) << line;
      } else {
        EXPECT_GT(std::stod(match[2]), 0) << line;
      }
    }
    EXPECT_GT(per_factor, 0u) << threads << "\n" << result.out;
    if (threads[0] != '1') {
      EXPECT_GT(below_one, 0u) << result.out;
    }
  }
}

// The CPUs a process may use come from its affinity mask, which the
// program started here inherits.
class OneCpu : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  }
  void TearDown() override { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

TEST_F(OneCpu, MoreThreadsThanCpusWarnAndRun) {
  for (const char *threads : {"0", "1", "2"}) {
    scratch_t folder;
    folder.write("qvxdata.txt", dense_sieve());
    run_result_t result = folder.run({"-Z", "-s", "-p", "1000", "-P", "30000", "-t", threads});
    EXPECT_EQ(result.status, 0) << threads << "\n" << result.out;
    const std::string warning = "WARNING: 2 threads requested, 1 CPUs available.\n";
    const bool warned = result.out.find(warning) != std::string::npos;
    EXPECT_EQ(warned, threads[0] == '2') << threads << "\n" << result.out;
    EXPECT_EQ(folder.read("quorvex.log").find("2 threads requested, 1 CPUs available.") !=
                  std::string::npos,
              warned);
    EXPECT_NE(result.out.find("because range is complete."), std::string::npos);
  }
}

}  // namespace

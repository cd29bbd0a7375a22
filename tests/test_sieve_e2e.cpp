// The whole sieve, run as the built program on sieve files generated here,
// against a brute-force search over every prime of the range and every
// remaining term: ranges below 2^32, above 2^32, both sides of 2^50 and
// just below 2^62, the primes 3 and 5, every baby-step and giant-step
// method pair of every code path's registry (the native one in both its
// instances), forced subsequence bases and hash-table sizes. Also the
// method selection's messages and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "arith/modulus_limit.h"
#include "bsgs/paths/native_path.h"
#include "bsgs/paths/sse2_path.h"
#include "bsgs/paths/x87_path.h"
#include "run_quorvex.h"
#include "sieve_datasets.h"
#include "reference.h"

namespace {

std::string factor_line(uint64_t p, uint32_t k, uint32_t n, int32_t c) {
  char line[96];
  snprintf(line, sizeof line, "%" PRIu64 " | %u*5^%u%+d", p, k, n, c);
  return line;
}

// 5^n mod p for n below 2^20 from two tables of 1024 powers.
struct power_table_t {
  uint64_t p;
  std::vector<uint64_t> low, high;
  explicit power_table_t(uint64_t modulus) : p(modulus), low(1024), high(1024) {
    low[0] = high[0] = 1 % p;
    for (int i = 1; i < 1024; i++) low[i] = mulmod_exact(low[i - 1], 5, p);
    uint64_t step = mulmod_exact(low[1023], 5, p);
    for (int i = 1; i < 1024; i++) high[i] = mulmod_exact(high[i - 1], step, p);
  }
  uint64_t operator()(uint32_t n) const { return mulmod_exact(low[n % 1024], high[n / 1024], p); }
};

// k*5^n+c == p: the term is the prime itself, which is no factor of it.
bool term_is_prime_p(uint32_t k, uint32_t n, int32_t c, uint64_t p) {
  if (n > 27) return false;  // 5^27 is above 2^62
  u128 term = k;
  for (uint32_t i = 0; i < n; i++) term *= 5;
  return term + c == p;
}

// Every prime of the range in increasing order, every term still in the
// sieve: k*5^n + c mod p. A term leaves the sieve with its first factor
// below itself; a prime term stays.
std::vector<std::string> brute_force(const dataset_t &data) {
  std::vector<std::string> lines;
  std::vector<std::vector<bool>> gone;
  for (const sequence_t &s : data.seqs) gone.emplace_back(s.ns.size(), false);
  for (uint64_t p = data.pmin | 1; p <= data.pmax; p += 2) {
    if (!is_prime(p)) continue;
    power_table_t power(p);
    for (size_t i = 0; i < data.seqs.size(); i++) {
      const sequence_t &s = data.seqs[i];
      const uint64_t minus_c = s.c < 0 ? 1 : p - 1;
      for (size_t j = 0; j < s.ns.size(); j++)
        if (!gone[i][j] && mulmod_exact(s.k, power(s.ns[j]), p) == minus_c &&
            !term_is_prime_p(s.k, s.ns[j], s.c, p)) {
          gone[i][j] = true;
          lines.push_back(factor_line(p, s.k, s.ns[j], s.c));
        }
    }
  }
  return lines;
}

uint64_t line_prime(const std::string &line) { return strtoull(line.c_str(), nullptr, 10); }

// The factors file as lines; the file's primes must not decrease and no
// term may be reported twice. Within one prime the order follows the
// giant steps, which depend on the baby-step width, so lines are compared
// as sets per prime (the brute force lists primes in the same order).
std::vector<std::string> factor_lines(const std::string &text, const std::string &what) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << what << ": unterminated last line";
      end = text.size();
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 1; i < lines.size(); i++)
    EXPECT_LE(line_prime(lines[i - 1]), line_prime(lines[i])) << what << ": " << lines[i];
  std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(distinct.size(), lines.size()) << what << ": a term is reported twice";
  std::stable_sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
    return line_prime(a) < line_prime(b);
  });
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j < lines.size() && line_prime(lines[j]) == line_prime(lines[i])) j++;
    std::sort(lines.begin() + i, lines.begin() + j);
    i = j;
  }
  return lines;
}

// The runs of one data set: each is a list of extra options. With
// share_cache the first run writes the Legendre cache, which the others
// load instead of building the tables again.
void check_runs(const dataset_t &data, const std::vector<std::vector<std::string>> &runs,
                size_t expected_minimum, bool share_cache = true) {
  std::vector<std::string> expected = factor_lines(
      [&] {
        std::string text;
        for (const std::string &line : brute_force(data)) text += line + "\n";
        return text;
      }(),
      data.name + " brute force");
  ASSERT_GE(expected.size(), expected_minimum) << data.name;

  // Runs that force the same baby-step width have the same range table,
  // and every kernel reports the same matches in the same order: their
  // factors files must agree byte for byte.
  std::map<std::string, std::string> by_width;
  auto width_of = [](const std::vector<std::string> &args) -> std::string {
    for (size_t i = 0; i + 1 < args.size(); i++)
      if (args[i] == "-Q" || args[i] == "-H") return "";
    for (size_t i = 0; i + 1 < args.size(); i++)
      if (args[i] == "-B") return args[i + 1].substr(args[i + 1].find('/') + 1);
    return "";
  };

  // Several runs at a time.
  std::string cache;
  const std::string sieve = abcd_text(data.seqs);
  auto run_batch = [&](size_t first, size_t last) {
    std::vector<std::unique_ptr<scratch_t>> folders;
    std::vector<pid_t> children;
    for (size_t r = first; r < last; r++) {
      folders.push_back(std::make_unique<scratch_t>());
      scratch_t &folder = *folders.back();
      folder.write("qvxdata.txt", sieve);
      std::vector<std::string> args = {"-p", std::to_string(data.pmin), "-P",
                                       std::to_string(data.pmax), "-Z"};
      if (share_cache && r == 0)
        args.push_back("-c");
      else if (share_cache)
        folder.write("qvxcache.bin", cache);
      args.insert(args.end(), runs[r].begin(), runs[r].end());
      children.push_back(folder.start(args));
    }
    for (size_t i = 0; i < children.size(); i++) {
      const scratch_t &folder = *folders[i];
      run_result_t result = folder.finish(children[i]);
      std::string what = data.name;
      for (const std::string &arg : runs[first + i]) what += " " + arg;
      ASSERT_EQ(result.status, 0) << what << "\n" << result.out << result.err;
      EXPECT_NE(result.out.find("because range is complete"), std::string::npos) << what;
      const std::string text = folder.read("factors.txt");
      EXPECT_EQ(factor_lines(text, what), expected) << what;
      const std::string width = width_of(runs[first + i]);
      if (!width.empty() && !by_width.emplace(width, text).second) {
        EXPECT_EQ(text, by_width[width]) << what << ": order differs from another width-"
                                         << width << " run";
      }
      if (share_cache && first == 0) cache = folder.read("qvxcache.bin");
    }
  };
  size_t first = 0;
  if (share_cache) {
    run_batch(0, 1);
    if (testing::Test::HasFatalFailure()) return;
    first = 1;
  }
  const size_t batch = 8;
  for (; first < runs.size(); first += batch)
    run_batch(first, std::min(runs.size(), first + batch));
}

// The names of a path's registry that -B and -G take for primes below
// limit on this processor, in registry order.
template <class Path> std::vector<std::string> methods_of(uint64_t limit = MODULUS_LIMIT) {
  std::vector<std::string> names;
  for (const method_t<Path> &m : Path::methods)
    if (m.baby != nullptr && m.giant != nullptr && cpu_has(m.features) && m.p_limit >= limit)
      names.push_back(m.name);
  return names;
}

// The native methods that can run here: those of the instance below 2^50
// or of the one from 2^50 on.
std::vector<std::string> native_methods(bool below_2_50) {
  return methods_of<native_path>(below_2_50 ? NATIVE_FMA_LIMIT : MODULUS_LIMIT);
}

// --native as chosen, then every pair of its methods.
std::vector<std::vector<std::string>> native_runs(bool below_2_50) {
  std::vector<std::vector<std::string>> runs = {{"--native"}};
  const std::vector<std::string> names = native_methods(below_2_50);
  for (const std::string &b : names)
    for (const std::string &g : names) runs.push_back({"--native", "-B", b, "-G", g});
  return runs;
}

// Every baby-step and giant-step method pair of every code path, for a
// range below 2^50.
std::vector<std::vector<std::string>> method_runs() {
  std::vector<std::vector<std::string>> runs = native_runs(true);
  runs.push_back({"--no-sse2"});
  runs.push_back({"--sse2"});
  const std::vector<std::string> x87 = methods_of<x87_path>();
  const std::vector<std::string> sse2 = methods_of<sse2_path>();
  for (const std::string &b : x87)
    for (const std::string &g : x87) runs.push_back({"--no-sse2", "-B", b, "-G", g});
  for (const std::string &b : sse2)
    for (const std::string &g : sse2) runs.push_back({"--sse2", "-B", b, "-G", g});
  return runs;
}

// Near 2^50 the planted term is k*5^9+c, from k = 3*2^50/5^9 down (p0
// below 2^50) or up (p0 above it).
dataset_t near_two_to_50_dataset(bool above) {
  const uint64_t k = (uint64_t)(((u128)3 << 50) / 1953125) & ~UINT64_C(1);
  if (above)
    return third_of_term_dataset("above 2^50", 5051, 9, k, 2,
                                 [](uint64_t p0) { return p0 >= UINT64_C(1) << 50; });
  return third_of_term_dataset("below 2^50", 5050, 9, k, -2,
                               [](uint64_t p0) { return p0 < UINT64_C(1) << 50; });
}

TEST(SieveEndToEnd, BelowTwoTo32EveryMethodPair) {
  std::vector<std::vector<std::string>> runs = method_runs();
  // Forced subsequence bases and hash-table sizes (1 Kb caps the baby
  // steps at 512).
  for (const char *path : {"--no-sse2", "--sse2", "--native"}) {
    for (const char *q : {"60", "720"}) runs.push_back({path, "-Q", q});
    for (const char *h : {"1", "64"}) runs.push_back({path, "-H", h});
  }
  check_runs(low_dataset(), runs, 60);
}

TEST(SieveEndToEnd, AboveTwoTo32EveryMethodPair) {
  check_runs(planted_dataset(), method_runs(), 6);
}

// Both sides of 2^50, on each code path and with methods of every kind; a
// range across 2^50 itself, where these terms have no factor, finds none.
// The native path's instance below 2^50 and the one above it each run
// every pair of their methods; across 2^50 both serve one range.
TEST(SieveEndToEnd, NearTwoTo50) {
  for (bool above : {false, true}) {
    std::vector<std::vector<std::string>> runs = native_runs(!above);
    for (std::vector<std::string> run : std::vector<std::vector<std::string>>{
             {"--no-sse2"},
             {"--sse2"},
             {"--no-sse2", "-B", "gen/1", "-G", "gen/8"},
             {"--sse2", "-B", "sse2/16", "-G", "sse2/16"},
             {"--sse2", "-B", "gen/4", "-G", "sse2/4"}})
      runs.push_back(run);
    dataset_t data = near_two_to_50_dataset(above);
    ASSERT_EQ(data.pmin < UINT64_C(1) << 50, !above);
    check_runs(data, runs, 1);
  }
  dataset_t across = near_two_to_50_dataset(true);
  across.name = "across 2^50";
  across.pmin = (UINT64_C(1) << 50) - 20000;
  across.pmax = (UINT64_C(1) << 50) + 20000;
  check_runs(across, {{"--no-sse2"}, {"--sse2"}, {"--native"}, {"--native", "-B", "shoup/4", "-G", "shoup/1"}}, 0);
}

TEST(SieveEndToEnd, JustBelowTwoTo62) {
  dataset_t data = top_dataset();
  ASSERT_LT(data.pmax, UINT64_C(1) << 62);
  // Each run builds the prime generator's table up to 2^31 (1.2 Gb, seconds):
  // a few runs, side by side.
  const std::vector<std::string> native = native_methods(false);
  check_runs(data,
             {{"--no-sse2"},
              {"--sse2", "-B", "sse2/16", "-G", "sse2/16"},
              {"--native"},
              {"--native", "-B", native.front(), "-G", native.back()}},
             1, false);
}

// Sequences whose Legendre symbol is taken per prime, not from a table, on
// every code path and with worker threads: above 2^32 with planted
// factors, and from the prime 3 on (-s), where small primes divide some k.
TEST(SieveEndToEnd, LargeSquareFreeParts) {
  std::vector<std::vector<std::string>> runs = {
      {"--no-sse2"},
      {"--sse2"},
      {"--native"},
      {"--no-sse2", "-B", "gen/2", "-G", "gen/8"},
      {"--sse2", "-B", "sse2/16", "-G", "sse2/4"},
      {"--native", "-B", "shoup/1", "-G", "shoup/4"},
      {"--native", "-Q", "720"},
      {"--no-sse2", "-t", "2"},
      {"--sse2", "-t", "3"},
      {"--native", "-t", "2"}};
  check_runs(large_square_free_dataset(), runs, 6);

  std::mt19937 rng(2203);
  dataset_t small{"large square-free parts, small primes", {}, 3, 30000};
  while (small.seqs.size() < 6) {
    const uint32_t k = (uint32_t)(UINT32_MAX - rng() % 100000000) & ~1u;
    if (square_free_part(k) <= 429496728) continue;
    std::vector<uint32_t> ns = random_exponents(rng, 250, 4, 5000, (int)small.seqs.size() % 3);
    small.seqs.push_back({k, small.seqs.size() % 2 ? +1 : -1, ns});
  }
  small.seqs.push_back({6006, +1, random_exponents(rng, 250, 0, 5000)});
  for (std::vector<std::string> &run : runs) run.push_back("-s");
  check_runs(small, runs, 1000);
}

// With every k at 2 the range may start at 3; with k up to 4, at 5. The
// prime 3 divides every 2*5^n+1 with even n and 2*5^n-1 with odd n; 5
// divides only 4*5^0+1, which is 5 itself.
TEST(SieveEndToEnd, PrimesThreeAndFive) {
  std::mt19937 rng(4004);
  dataset_t two{"k = 2", {}, 3, 30000};
  for (int32_t c : {-1, +1}) {
    std::vector<uint32_t> ns = random_exponents(rng, 300, 2, 6000);
    ns.insert(ns.begin(), {0, 1});
    two.seqs.push_back({2, c, ns});
  }
  check_runs(two, {{"--no-sse2"}, {"--sse2"}, {"--native"}}, 300);

  dataset_t four{"k = 2, 4", {}, 5, 30000};
  for (int32_t c : {-1, +1}) {
    std::vector<uint32_t> ns = random_exponents(rng, 300, 2, 6000);
    ns.insert(ns.begin(), {0, 1});
    four.seqs.push_back({4, c, ns});
    four.seqs.push_back({2, c, random_exponents(rng, 300, 0, 6000)});
  }
  // The terms 5 = 4*5^0+1 and 19 = 4*5^1-1 are the primes 5 and 19
  // themselves: they stay.
  std::vector<std::string> expected = brute_force(four);
  for (const char *prime_term : {"5 | 4*5^0+1", "19 | 4*5^1-1"})
    EXPECT_EQ(std::find(expected.begin(), expected.end(), prime_term), expected.end());
  check_runs(four, {{"--no-sse2"}, {"--sse2"}, {"--native"}}, 100);
}

// A sieve from the small primes (-s): k of every kind up to 60000 (a power
// of two, k divisible by 3, 5, 7, 11 and 13, k = 1 modulo small primes, k
// near the top), both signs, both parities and the smallest n, so that the
// primes up to the largest k hit terms from sequences they do not divide,
// skip the ones they divide and meet terms that are primes themselves.
dataset_t small_primes_dataset(uint64_t pmin) {
  std::mt19937 rng(5005);
  dataset_t data{"small primes", {}, pmin, 60000};
  const struct {
    uint32_t k;
    int32_t c;
  } list[] = {{2, +1},     {10, -1},    {12, +1},    {44, -1},    {1000, -1}, {6006, +1},
              {30030, -1}, {21846, +1}, {32768, -1}, {59998, +1}, {60000, -1}};
  for (auto &s : list) {
    std::vector<uint32_t> ns = random_exponents(rng, 250, 4, 5000);
    ns.insert(ns.begin(), {0, 1, 2, 3});
    data.seqs.push_back({s.k, s.c, ns});
  }
  return data;
}

// Every term with a factor up to the largest k is found on both code paths,
// with every width of kernel and with worker threads, from 3 on (a lower -p
// starts at 3) and from a start inside the k; without -s such a range is
// refused as before.
TEST(SieveEndToEnd, SmallPrimesFromThree) {
  check_runs(small_primes_dataset(2),
             {{"-s", "--no-sse2"},
              {"-s", "--sse2"},
              {"--small-primes", "--no-sse2", "-B", "gen/1", "-G", "gen/1"},
              {"-s", "--no-sse2", "-B", "gen/8", "-G", "gen/4"},
              {"-s", "--sse2", "-B", "sse2/16", "-G", "sse2/16"},
              {"-s", "--sse2", "-B", "gen/2", "-G", "sse2/2"},
              {"-s", "--sse2", "-Q", "720"},
              {"-s", "--no-sse2", "-t", "3"},
              {"-s", "--sse2", "-t", "2"},
              {"-s", "--native"},
              {"-s", "--native", "-B", "shoup/1", "-G", "shoup/4"},
              {"-s", "--native", "-Q", "720"},
              {"-s", "--native", "-t", "3"}},
             2000);
  check_runs(small_primes_dataset(1000), {{"-s", "--no-sse2"}, {"-s", "--sse2"}}, 200);

  scratch_t folder;
  folder.write("qvxdata.txt", abcd_text(small_primes_dataset(3).seqs));
  for (const char *path : {"--no-sse2", "--sse2"}) {
    run_result_t run = folder.run({"-Z", path, "-p", "3", "-P", "60000"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ERROR: `-p --pmin P0' and `-P --pmax P1' must satisfy 60000 < P0 < "
                           "P1 < 2^62.\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(folder.exists("factors.txt"));
  }
}

// Exponents from 0 to 2^32 - 1 in one window: for the smallest primes 5^Q
// has a short period, and each target's hits recur all across the window.
// They stay one record per target, so the sieve runs in the memory of its
// bit arrays on every path and with worker threads.
TEST(SieveEndToEnd, ShortPeriodsAcrossTheWholeExponentRange) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need an unlimited address space";
#endif
  dataset_t data{"n from 0 to 2^32 - 1", {}, 3, 100};
  for (uint32_t k : {2u, 4u, 6u})
    for (int32_t c : {-1, +1}) {
      std::vector<uint32_t> ns;
      for (uint32_t n = 0; n < 12; n++) ns.push_back(n);
      ns.push_back(UINT32_MAX);
      data.seqs.push_back({k, c, ns});
    }
  std::string text;
  std::vector<std::vector<bool>> gone;
  for (const sequence_t &s : data.seqs) gone.emplace_back(s.ns.size(), false);
  for (uint64_t p = data.pmin; p <= data.pmax; p += 2) {
    if (!is_prime(p)) continue;
    for (size_t i = 0; i < data.seqs.size(); i++) {
      const sequence_t &s = data.seqs[i];
      for (size_t j = 0; j < s.ns.size(); j++)
        if (!gone[i][j] && divides_exact(s.k, s.c, s.ns[j], p) &&
            !term_is_prime_p(s.k, s.ns[j], s.c, p)) {
          gone[i][j] = true;
          text += factor_line(p, s.k, s.ns[j], s.c) + "\n";
        }
    }
  }
  const std::vector<std::string> expected = factor_lines(text, "brute force");
  ASSERT_GE(expected.size(), 40u);

  for (const std::vector<std::string> &options :
       std::vector<std::vector<std::string>>{{"--no-sse2"}, {"--sse2"}, {"--native"},
                                             {"--native", "-t", "3"}}) {
    scratch_t folder;
    folder.address_space_limit = 512 << 20;
    folder.write("qvxdata.txt", abcd_text(data.seqs));
    std::vector<std::string> args = {"-Z", "-s", "-q", "-p", "3", "-P", "100"};
    args.insert(args.end(), options.begin(), options.end());
    run_result_t run = folder.run(args);
    ASSERT_EQ(run.status, 0) << options[0] << "\n" << run.out << run.err;
    EXPECT_EQ(factor_lines(folder.read("factors.txt"), options[0]), expected) << options[0];
  }
}

// --------------------------------------------------------- method selection

// One sequence 2*5^n-1 with ten offsets mod 60 and R = 1000 exponents.
std::string thousand_exponents() {
  std::vector<uint32_t> ns;
  for (uint32_t n = 0; n < 10; n++) ns.push_back(n);
  for (uint32_t n = 59940; n < 59950; n++) ns.push_back(n);
  return abcd_text({{2, -1, ns}});
}

struct selection_run_t {
  run_result_t result;
  std::string screen;
  size_t count(const std::string &text) const {
    size_t n = 0;
    for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1))
      n++;
    return n;
  }
};

selection_run_t run_selection(const std::vector<std::string> &options) {
  scratch_t folder;
  folder.write("qvxdata.txt", thousand_exponents());
  std::vector<std::string> args = {"-p", "3", "-P", "2000", "-Z", "-Q", "60"};
  args.insert(args.end(), options.begin(), options.end());
  selection_run_t run;
  run.result = folder.run(args);
  run.screen = screen_lines(run.result.out);
  return run;
}

TEST(MethodSelection, RangeLineAndTimingLines) {
  selection_run_t x87 = run_selection({"--no-sse2", "-vv", "-B", "gen/1"});
  ASSERT_EQ(x87.result.status, 0) << x87.result.out;
  EXPECT_NE(x87.screen.find("\nBSGS range: 32*32 - 100*10.\n"), std::string::npos) << x87.screen;
  EXPECT_EQ(x87.count("Best time for baby step method"), 0u);
  EXPECT_EQ(x87.count("Best time for giant step method"), 4u);
  EXPECT_EQ(x87.count("Best time for ladder method"), 5u);
  EXPECT_EQ(x87.count("Using baby step method gen/1, giant step method "), 1u);

  selection_run_t sse2 = run_selection({"--sse2", "-vv"});
  ASSERT_EQ(sse2.result.status, 0) << sse2.result.out;
  EXPECT_EQ(sse2.count("Best time for baby step method"), 8u);
  EXPECT_EQ(sse2.count("Best time for giant step method"), 8u);
  EXPECT_EQ(sse2.count("Best time for ladder method"), 9u);
  EXPECT_EQ(sse2.count("Best time for ladder method add/1: "), 1u);
  // Each group follows its own workload's timing.
  EXPECT_LT(sse2.screen.find("Best time for baby step method gen/8"),
            sse2.screen.find("Best time for giant step method sse2/2"));
  EXPECT_LT(sse2.screen.find("Best time for giant step method gen/8"),
            sse2.screen.find("Best time for ladder method sse2/2"));
  EXPECT_LT(sse2.screen.find("Best time for ladder method add/1"),
            sse2.screen.find("Using baby step method"));

  selection_run_t quiet = run_selection({"--sse2", "-v", "-G", "sse2/4"});
  ASSERT_EQ(quiet.result.status, 0);
  EXPECT_EQ(quiet.count("Best time for"), 0u);
  EXPECT_EQ(quiet.count("giant step method sse2/4, ladder method "), 1u);
  EXPECT_EQ(quiet.count("BSGS range"), 0u);
}

TEST(MethodSelection, MethodNamesOfTheCodePath) {
  struct {
    std::vector<std::string> options;
    const char *error;  // null: accepted
  } cases[] = {
      {{"--no-sse2", "-B", "sse2/8"}, "ERROR: Unknown baby step method `sse2/8'."},
      {{"--sse2", "-B", "sse2/8"}, nullptr},
      {{"--no-sse2", "-G", "sse2/16"}, "ERROR: Unknown giant step method `sse2/16'."},
      {{"--sse2", "-G", "gen/3"}, "ERROR: Unknown giant step method `gen/3'."},
      {{"--sse2", "-B", "GEN/1"}, "ERROR: Unknown baby step method `GEN/1'."},
      {{"--no-sse2", "-B", "gen/4", "-G", "gen/2"}, nullptr},
      {{"--native", "-B", "shoup/4", "-G", "shoup/1"}, nullptr},
      {{"--native", "-B", "gen/4"}, "ERROR: Unknown baby step method `gen/4'."},
      {{"--sse2", "-G", "shoup/4"}, "ERROR: Unknown giant step method `shoup/4'."},
  };
  for (const auto &c : cases) {
    selection_run_t run = run_selection(c.options);
    std::string what = c.options[0] + " " + c.options[1] + " " + c.options[2];
    if (c.error == nullptr) {
      EXPECT_EQ(run.result.status, 0) << what << run.result.out;
    } else {
      EXPECT_EQ(run.result.status, 1) << what;
      EXPECT_NE(run.screen.find(c.error), std::string::npos) << what << run.screen;
      EXPECT_EQ(run.screen.find("quorvex started"), std::string::npos) << what;
    }
  }
}

// With no path option, methods the native path lacks run on the SSE2 path,
// which every x86-64 processor has; a name no path knows meets the SSE2
// path's error.
TEST(MethodSelection, NamedMethodsChooseTheDefaultPath) {
  struct {
    std::vector<std::string> options;
    const char *path;
    const char *outcome;  // the methods chosen, or the error
  } cases[] = {
      {{"-B", "gen/1", "-G", "sse2/8"}, "SSE2",
       "Using baby step method gen/1, giant step method sse2/8, "},
      {{"-B", "sse2/4", "-G", "gen/2"}, "SSE2",
       "Using baby step method sse2/4, giant step method gen/2, "},
      {{"--giant=gen/8"}, "SSE2", "giant step method gen/8, "},
      {{"-B", "shoup/4", "-G", "shoup/1"}, "native",
       "Using baby step method shoup/4, giant step method shoup/1, "},
      {{"-G", "shoup/4"}, "native", "giant step method shoup/4, "},
      {{"-B", "gen/9"}, "SSE2", "ERROR: Unknown baby step method `gen/9'."},
      {{"-B", "shoup/4", "-G", "gen/1"}, "SSE2", "ERROR: Unknown baby step method `shoup/4'."},
  };
  for (const auto &c : cases) {
    std::vector<std::string> options = c.options;
    options.push_back("-v");
    selection_run_t run = run_selection(options);
    const std::string what = c.options[0] + " " + c.options.back();
    EXPECT_EQ(run.result.status, c.outcome[0] == 'E' ? 1 : 0) << what << run.result.out;
    EXPECT_NE(run.screen.find(std::string("Using ") + c.path + " code path, L1 data cache"),
              std::string::npos)
        << what << run.screen;
    EXPECT_NE(run.screen.find(c.outcome), std::string::npos) << what << run.screen;
  }
}

// The native path: its line before the cache sizes, the timing lines of
// the instance below 2^50 (those that can run here), and a method that
// cannot run where it is asked to, with an error of its own.
TEST(MethodSelection, NativeMethodsAndTheirDomains) {
  const size_t runnable = native_methods(true).size();
  selection_run_t native = run_selection({"--native", "-vv"});
  ASSERT_EQ(native.result.status, 0) << native.result.out;
  EXPECT_NE(native.screen.find("Using native code path, L1 data cache"), std::string::npos)
      << native.screen;
  EXPECT_EQ(native.count("Best time for baby step method"), runnable);
  EXPECT_EQ(native.count("Best time for giant step method"), runnable);
  EXPECT_EQ(native.count("Best time for ladder method"), runnable + 1);
  EXPECT_EQ(native.count("Using up to "), 1u);
  EXPECT_EQ(native.count("Using baby step method "), 1u);

  scratch_t folder;
  folder.write("qvxdata.txt", thousand_exponents());
  const std::string p0 = std::to_string((UINT64_C(1) << 50) + 1000);
  const std::string p1 = std::to_string((UINT64_C(1) << 50) + 3000);
  run_result_t above = folder.run({"-Z", "--native", "-p", p0, "-P", p1, "-B", "fma/16"});
  EXPECT_EQ(above.status, 1);
  if (cpu_has_avx2_fma())
    EXPECT_NE(above.out.find("ERROR: Baby step method `fma/16' runs only on primes below 2^50."),
              std::string::npos)
        << above.out;
  else
    EXPECT_NE(above.out.find("ERROR: Baby step method `fma/16' needs AVX2 and FMA, which this "
                             "processor lacks."),
              std::string::npos)
        << above.out;
  EXPECT_EQ(above.out.find("quorvex started"), std::string::npos);
  // Below 2^50 the same method runs, where the processor has it.
  selection_run_t below = run_selection({"--native", "-B", "fma/16", "-G", "fma/32"});
  EXPECT_EQ(below.result.status, cpu_has_avx2_fma() ? 0 : 1) << below.result.out;
}

}  // namespace

// The built program killed at random moments and started again, over and
// over, until its work is done: with SIGKILL (nothing written on the way
// out), with SIGTERM (stop report and checkpoint) and with SIGTERM followed
// at once by SIGKILL (killed while the checkpoint is being written). After
// every kill the factors file holds only whole lines, each a true factor,
// and the checkpoint and the work file are whole; at the end the factors
// file holds the lines of an uninterrupted run, each once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "factor_lines.h"
#include "run_quorvex.h"

namespace {

// A whole checkpoint line; returns its pmin (0 when there is none).
uint64_t checked_checkpoint(const scratch_t &folder, const std::string &what) {
  if (!folder.exists("checkpoint.txt")) return 0;
  static const std::regex LINE(
      "pmin=([0-9]+),factor_count=[0-9]+,cpu_secs=[0-9]+\\.[0-9]{3},frac_done=[0-9.]+,"
      "range_start=[0-9]+,range_end=[0-9]+,sequences=[0-9a-f]{16},sieve_start=[0-9]+\n");
  std::string text = folder.read("checkpoint.txt");
  std::smatch field;
  if (!std::regex_match(text, field, LINE)) {
    ADD_FAILURE() << what << ": torn checkpoint `" << text << "'";
    return 0;
  }
  return std::stoull(field[1]);
}

// The factors file after a kill: the text up to its last line end, which
// must hold only whole lines. SIGKILL may stop a write where it crosses a
// page boundary, and leave a piece of the line being written after it; the
// next start cuts that piece before it appends a line.
std::string whole_lines(const std::string &text, const std::string &what, int *torn) {
  static const std::regex PIECE("[0-9]+( (\\|( [0-9]*(\\*(5(\\^[0-9]*([+-]1?)?)?)?)?)?)?)?");
  size_t end = text.rfind('\n') + 1;  // 0 when there is none
  if (end == text.size()) return text;
  ++*torn;
  EXPECT_TRUE(std::regex_match(text.substr(end), PIECE))
      << what << ": the file ends in `" << text.substr(end) << "'";
  return text.substr(0, end);
}

enum kill_kind_t { KILL, TERM, TERM_THEN_KILL, KIND_COUNT };
const char *const KIND_NAMES[KIND_COUNT] = {"SIGKILL", "SIGTERM", "SIGTERM+SIGKILL"};

struct kill_count_t {
  int kills[KIND_COUNT] = {};
  int total() const { return kills[KILL] + kills[TERM] + kills[TERM_THEN_KILL]; }
  std::string text() const {
    std::ostringstream out;
    out << total() << " kills survived (";
    for (int kind = 0; kind < KIND_COUNT; kind++)
      out << (kind ? ", " : "") << kills[kind] << " " << KIND_NAMES[kind];
    out << ")";
    return out.str();
  }
};

// Starts the program, lets it run for a random time and kills it in a
// random way. True when it finished on its own first (exit status 0).
bool run_and_kill(const scratch_t &folder, const std::vector<std::string> &args,
                  std::mt19937 &random, kill_count_t *count) {
  pid_t child = folder.start(args);
  std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 200000));
  kill_kind_t kind = (kill_kind_t)(random() % 10 < 5 ? KILL : random() % 2 ? TERM : TERM_THEN_KILL);
  if (kind == KILL) {
    kill(child, SIGKILL);
  } else {
    kill(child, SIGTERM);
    if (kind == TERM_THEN_KILL) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      kill(child, SIGKILL);
    }
  }
  run_result_t result = folder.finish(child);
  if (result.status == 0) return true;
  EXPECT_TRUE(result.signal == SIGKILL || result.signal == SIGTERM)
      << "status " << result.status << ", signal " << result.signal << "\n" << result.out;
  count->kills[kind]++;
  return false;
}

// Seconds of killing before the program is left to finish.
const int KILL_PHASE_S = 20;

int completed_ranges(const scratch_t &folder) {
  const std::string log = folder.exists("quorvex.log") ? folder.read("quorvex.log") : "";
  const std::string report = "because range is complete.";
  int count = 0;
  for (size_t at = log.find(report); at != std::string::npos; at = log.find(report, at + 1))
    count++;
  return count;
}

std::set<std::string> eliminated_terms(const std::vector<factor_t> &factors) {
  std::set<std::string> terms;
  for (const factor_t &f : factors) terms.insert(f.term);
  return terms;
}

// Every line of the uninterrupted run is there. A line it does not have is a
// second factor of a term it eliminated with a smaller prime: a process that
// starts a range afresh does not know the terms that an earlier process
// eliminated in another range (the sieve file is not rewritten).
void expect_same_factors(const std::vector<factor_t> &reference,
                         const std::vector<factor_t> &killed) {
  std::set<factor_t> reference_set(reference.begin(), reference.end());
  std::set<factor_t> killed_set(killed.begin(), killed.end());
  for (const factor_t &f : reference_set)
    EXPECT_TRUE(killed_set.count(f)) << "lost: " << f.p << " | " << f.term;
  std::map<std::string, uint64_t> first_factor;
  for (const factor_t &f : reference_set)
    if (!first_factor.count(f.term)) first_factor[f.term] = f.p;
  for (const factor_t &f : killed_set) {
    if (!reference_set.count(f)) {
      EXPECT_TRUE(first_factor.count(f.term) && first_factor[f.term] < f.p)
          << "invented: " << f.p << " | " << f.term;
    }
  }
  EXPECT_EQ(eliminated_terms(reference), eliminated_terms(killed));
}

// Every line of the uninterrupted run is there, once, and no other: a run
// resumed after a kill reads the range's lines back, so that what it finds
// again, or finds for a term already gone, is a duplicate and not written.
void expect_each_factor_once(const std::vector<factor_t> &reference,
                         const std::vector<factor_t> &killed) {
  std::multiset<factor_t> reference_set(reference.begin(), reference.end());
  std::multiset<factor_t> killed_set(killed.begin(), killed.end());
  for (const factor_t &f : reference_set)
    EXPECT_TRUE(killed_set.count(f)) << "lost: " << f.p << " | " << f.term;
  for (auto f = killed_set.begin(); f != killed_set.end(); f = killed_set.upper_bound(*f)) {
    EXPECT_TRUE(reference_set.count(*f)) << "not of the uninterrupted run: " << f->p << " | " << f->term;
    EXPECT_LE(killed_set.count(*f), 1u) << "written " << killed_set.count(*f) << " times: " << f->p
                                         << " | " << f->term;
  }
  EXPECT_EQ(eliminated_terms(reference), eliminated_terms(killed));
  EXPECT_EQ(killed.size(), reference.size());
}

// With worker threads (-t 4) a kill meets the workers anywhere in their
// blocks and the commit anywhere in its replay.
class KillRange : public testing::TestWithParam<const char *> {};

TEST_P(KillRange, LosesNoFactorWhenKilledAtRandom) {
  const std::string sieve = sieve_file(1500);
  const std::vector<std::string> args = {"-Z", "-p", "10000000", "-P", "20000000", "-t",
                                         GetParam()};

  scratch_t uninterrupted;
  uninterrupted.write("qvxdata.txt", sieve);
  run_result_t whole = uninterrupted.run(args);
  ASSERT_EQ(whole.status, 0) << whole.out;
  std::vector<factor_t> reference =
      checked_factors(uninterrupted.read("factors.txt"), "uninterrupted run");
  ASSERT_GT(reference.size(), 50u);
  EXPECT_FALSE(uninterrupted.exists("checkpoint.txt"));

  scratch_t folder;
  folder.write("qvxdata.txt", sieve);
  std::mt19937 random(7);
  kill_count_t count;
  uint64_t last_checkpoint = 0;
  int torn = 0;
  bool finished = false;
  auto kill_phase_end = std::chrono::steady_clock::now() + std::chrono::seconds(KILL_PHASE_S);
  while (!finished && std::chrono::steady_clock::now() < kill_phase_end) {
    // A run killed after its stop report has removed the checkpoint has
    // done the range: a later start would sieve it again from the start.
    finished = run_and_kill(folder, args, random, &count) || completed_ranges(folder) > 0;
    std::string what = "after kill " + std::to_string(count.total());
    if (folder.exists("factors.txt"))
      checked_factors(whole_lines(folder.read("factors.txt"), what, &torn), what);
    uint64_t checkpoint = checked_checkpoint(folder, what);
    if (checkpoint != 0) {
      EXPECT_GE(checkpoint, last_checkpoint) << what << ": the checkpoint went back";
      EXPECT_TRUE(checkpoint > 10000000 && checkpoint < 20000000) << what;
      last_checkpoint = checkpoint;
    }
    if (HasFailure()) break;
  }
  if (!finished) {
    run_result_t rest = folder.run(args);
    ASSERT_EQ(rest.status, 0) << rest.out;
    EXPECT_NE(rest.out.find("because range is complete."), std::string::npos);
  }
  EXPECT_FALSE(folder.exists("checkpoint.txt"));
  std::vector<factor_t> killed = checked_factors(folder.read("factors.txt"), "killed runs");
  expect_each_factor_once(reference, killed);

  std::cout << "[ FIGURES  ] range: " << count.text() << ", last checkpoint p=" << last_checkpoint
            << ", " << killed.size() << " lines for " << reference.size() << " factors, " << torn
            << " torn line" << (torn == 1 ? "" : "s") << " cut\n";
  RecordProperty("kills", count.total());
  EXPECT_GT(count.kills[TERM], 0);
  EXPECT_GT(count.kills[KILL], 0);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, KillRange, testing::Values("1", "4"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param[0] == '1' ? "OneThread" : "Threads4");
                         });

// Many short ranges: with k just below 4*10^9 every line A,4 (A below 4)
// starts at kmax + 1 and holds a few dozen primes, so the work file is
// rewritten hundreds of times a second while the kills fall.
TEST(KillTest, WorkFileStaysWholeWhenKilledAtRandom) {
  const uint32_t k = 42u * 9759u * 9759u;  // 3999999402, square-free part 42
  const std::string sieve = sieve_file(50, k);
  const int line_count = 1500;
  std::vector<std::string> lines;
  for (int i = 0; i < line_count; i++)
    lines.push_back(std::to_string(i % 4) + ",4 range " + std::to_string(i) + "\n");
  auto work_text = [&](int first) {
    std::string text;
    for (int i = first; i < line_count; i++) text += lines[i];
    return text;
  };
  // After a kill (torn given) each file's whole lines, else the files whole.
  auto factors_texts = [](const scratch_t &folder, int *torn = nullptr) {
    std::string all;
    for (int a = 0; a < 4; a++) {
      std::string name = "factors" + std::to_string(a) + ".txt";
      if (!folder.exists(name)) continue;
      all += torn != nullptr ? whole_lines(folder.read(name), name, torn) : folder.read(name);
    }
    return all;
  };

  scratch_t uninterrupted;
  uninterrupted.write("qvxdata.txt", sieve);
  uninterrupted.write("qvxwork.txt", work_text(0));
  run_result_t whole = uninterrupted.run({"-Z"});
  ASSERT_EQ(whole.status, 0) << whole.out.substr(0, 2000);
  ASSERT_EQ(uninterrupted.read("qvxwork.txt"), "");
  std::vector<factor_t> reference = checked_factors(factors_texts(uninterrupted), "uninterrupted");

  scratch_t folder;
  folder.write("qvxdata.txt", sieve);
  folder.write("qvxwork.txt", work_text(0));
  std::mt19937 random(11);
  kill_count_t count;
  int lines_done = 0, torn = 0;
  bool finished = false;
  auto kill_phase_end = std::chrono::steady_clock::now() + std::chrono::seconds(KILL_PHASE_S / 2);
  while (!finished && std::chrono::steady_clock::now() < kill_phase_end) {
    finished = run_and_kill(folder, {"-Z"}, random, &count);
    std::string what = "after kill " + std::to_string(count.total());
    std::string work = folder.read("qvxwork.txt");
    int done = lines_done;
    while (done <= line_count && work != work_text(done)) done++;
    ASSERT_LE(done, line_count) << what << ": the work file is torn:\n" << work.substr(0, 400);
    // A line goes only after its range is complete, and the log has the
    // stop report of every completed range (of some twice, when a kill
    // came between the report and the removal of the line).
    EXPECT_LE(done, completed_ranges(folder)) << what << ": lines lost from the work file";
    lines_done = done;
    checked_factors(factors_texts(folder, &torn), what);
    checked_checkpoint(folder, what);
    if (HasFailure()) break;
  }
  if (!finished) {
    run_result_t rest = folder.run({"-Z"});
    ASSERT_EQ(rest.status, 0) << rest.out.substr(0, 2000);
  }
  EXPECT_EQ(folder.read("qvxwork.txt"), "");
  EXPECT_FALSE(folder.exists("checkpoint.txt"));
  std::vector<factor_t> killed = checked_factors(factors_texts(folder), "killed runs");
  expect_same_factors(reference, killed);
  // A range reads its own factors file back when it starts: no file holds
  // a line twice.
  for (int a = 0; a < 4; a++) {
    std::string name = "factors" + std::to_string(a) + ".txt";
    if (!folder.exists(name)) continue;
    std::vector<factor_t> lines = checked_factors(folder.read(name), name);
    std::set<factor_t> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), lines.size()) << name << " holds a line twice";
  }

  std::cout << "[ FIGURES  ] work file: " << count.text() << ", " << lines_done << " of "
            << line_count << " lines done by the kill phase, " << torn << " torn line"
            << (torn == 1 ? "" : "s") << " cut\n";
  RecordProperty("kills", count.total());
}

}  // namespace

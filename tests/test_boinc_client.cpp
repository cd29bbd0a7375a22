// The BOINC build under the real client (Debian's boinc-client): `boinc
// --run_test_app` starts ./test_app in its folder through the client's
// runtime (shared memory, init_data.xml) and suspends and resumes it every
// few tenths of a second until it exits. Every run ends by itself through
// boinc_finish with status 0 and leaves the plain program's factors file,
// with one thread and with four; a run killed mid-range and started again
// under the client resumes from its checkpoint and ends with the same file.
// Skipped where the client is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "factor_lines.h"
#include "run_quorvex.h"

namespace {

const char *const PLAIN = QUORVEX_PLAIN_BINARY;
// Wall seconds a run may take under the client, which keeps it suspended a
// third of the time and waits two seconds in boinc_finish.
const int RUN_LIMIT_S = 120;

// The client's path on PATH, or nothing.
std::string client_binary() {
  const char *path = getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/boinc";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A run of the client's test: the threads and the end of the range, whose
// start is 10^7.
struct client_case_t {
  const char *name;
  const char *threads;
  const char *pmax;
};
void PrintTo(const client_case_t &c, std::ostream *out) { *out << c.name; }

// Without -Z, at idle priority as under a client, where the end through
// boinc_finish hung the most often (2 runs in 12) before it was guarded.
std::vector<std::string> range_args(const client_case_t &run) {
  return {"-t", run.threads, "-p", "10000000", "-P", run.pmax};
}

// The plain program's factors file of the range, with one thread.
const std::string &plain_factors(const client_case_t &run) {
  static std::map<std::string, std::string> factors;
  if (factors.count(run.pmax) == 0) {
    scratch_t folder;
    folder.write("qvxdata.txt", sieve_file(1500));
    std::vector<std::string> args = range_args({"", "1", run.pmax});
    args.push_back("-Z");
    run_result_t result = folder.run(args, 120, PLAIN);
    EXPECT_EQ(result.status, 0) << result.out;
    factors[run.pmax] = folder.read("factors.txt");
  }
  return factors[run.pmax];
}

// A slot folder for the client's test run: the sieve file and test_app,
// which notes its process id, asks for a checkpoint every second (as a
// volunteer's preference would) and becomes the program on the range.
void prepare_slot(const scratch_t &slot, const client_case_t &run) {
  slot.write("qvxdata.txt", sieve_file(1500));
  std::string command = "exec '" + std::string(QUORVEX_BINARY) + "'";
  for (const std::string &arg : range_args(run)) command += " " + arg;
  slot.write("test_app",
             "#!/bin/sh\necho $$ > app.pid\n"
             "sed -i 's|<checkpoint_period>[^<]*<|<checkpoint_period>1<|' init_data.xml\n" +
                 command + "\n");
  ASSERT_EQ(chmod(slot.path("test_app").c_str(), 0755), 0);
}

// Kills the program the client started, by the id test_app noted.
void kill_app(const scratch_t &slot) {
  std::string pid = slot.read("app.pid");
  if (!pid.empty()) kill((pid_t)std::stol(pid), SIGKILL);
}

// Runs the client until it ends; on the time limit both are killed.
run_result_t run_client(const scratch_t &slot, pid_t client) {
  run_result_t result = slot.finish(client, RUN_LIMIT_S);
  if (result.signal == SIGKILL) kill_app(slot);
  return result;
}

// A run that ended by itself: the client saw the program finish, the
// program went through boinc_finish with 0, the range is complete.
void expect_finished(const scratch_t &slot, const run_result_t &client,
                     const client_case_t &run) {
  EXPECT_EQ(client.status, 0) << "the client was stopped after " << RUN_LIMIT_S << " s:\n"
                              << client.out << client.err << slot.read("stderr.txt");
  EXPECT_NE((client.out + client.err).find("test app finished - exiting"), std::string::npos);
  ASSERT_TRUE(slot.exists("boinc_finish_called")) << slot.read("stderr.txt");
  EXPECT_EQ(slot.read("boinc_finish_called"), "0\n");
  EXPECT_NE(slot.read("quorvex.log").find("because range is complete."), std::string::npos);
  EXPECT_FALSE(slot.exists("checkpoint.txt"));
  EXPECT_TRUE(slot.read("factors.txt") == plain_factors(run))
      << count_lines(slot.read("factors.txt")) << " lines against the plain program's "
      << count_lines(plain_factors(run));
}

class BoincRealClient : public testing::TestWithParam<client_case_t> {
 protected:
  void SetUp() override {
    client_ = client_binary();
    if (client_.empty()) GTEST_SKIP() << "the BOINC client (boinc-client) is not installed";
    ASSERT_GT(count_lines(plain_factors(GetParam())), 100u);
  }
  pid_t start_client(const scratch_t &slot) const {
    return slot.start({"--run_test_app"}, client_.c_str());
  }

 private:
  std::string client_;
};

TEST_P(BoincRealClient, RunEndsByItself) {
  scratch_t slot;
  prepare_slot(slot, GetParam());
  run_result_t client = run_client(slot, start_client(slot));
  expect_finished(slot, client, GetParam());
}

// Four runs with one thread and four with four, each some 0.4 CPU seconds
// (which the client's suspends stretch to several seconds).
INSTANTIATE_TEST_SUITE_P(
    Runs, BoincRealClient,
    testing::Values(client_case_t{"One1", "1", "13000000"}, client_case_t{"One2", "1", "13000000"},
                    client_case_t{"One3", "1", "13000000"}, client_case_t{"One4", "1", "13000000"},
                    client_case_t{"Four1", "4", "13000000"}, client_case_t{"Four2", "4", "13000000"},
                    client_case_t{"Four3", "4", "13000000"},
                    client_case_t{"Four4", "4", "13000000"}),
    [](const testing::TestParamInfo<client_case_t> &info) { return std::string(info.param.name); });

class BoincRealClientKill : public BoincRealClient {};

// SIGKILL once a checkpoint is written and some factors lie beyond it; the
// client sees the program end, and started again it resumes the range.
TEST_P(BoincRealClientKill, ResumesFromCheckpoint) {
  scratch_t slot;
  prepare_slot(slot, GetParam());
  pid_t client = start_client(slot);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_LIMIT_S);
  while (!slot.exists("checkpoint.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const size_t lines_at_checkpoint = count_lines(slot.read("factors.txt"));
  while (count_lines(slot.read("factors.txt")) < lines_at_checkpoint + 5 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(slot.exists("checkpoint.txt")) << "no checkpoint within " << RUN_LIMIT_S << " s";
  kill_app(slot);
  run_result_t killed = run_client(slot, client);
  const std::string checkpoint = slot.read("checkpoint.txt");
  EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
  EXPECT_FALSE(slot.exists("boinc_finish_called"));
  ASSERT_LT(count_lines(slot.read("factors.txt")), count_lines(plain_factors(GetParam())))
      << "the range ended before the kill";

  run_result_t resumed = run_client(slot, start_client(slot));
  // The log's start line of the second run names the checkpoint's pmin.
  ASSERT_EQ(checkpoint.compare(0, 5, "pmin="), 0) << checkpoint;
  const std::string pmin = checkpoint.substr(5, checkpoint.find(',') - 5);
  EXPECT_NE(slot.read("quorvex.log").find(", " + pmin + " <= p <= " + GetParam().pmax + "\n"),
            std::string::npos)
      << checkpoint << slot.read("quorvex.log");
  expect_finished(slot, resumed, GetParam());
}

// The program looks at the client's request for a checkpoint once a CPU
// second: one thread on a range of some two CPU seconds.
INSTANTIATE_TEST_SUITE_P(
    Runs, BoincRealClientKill, testing::Values(client_case_t{"One", "1", "25000000"}),
    [](const testing::TestParamInfo<client_case_t> &info) { return std::string(info.param.name); });

}  // namespace

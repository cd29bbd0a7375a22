// Disk trouble met by the built program: a factors file on a device that
// takes no data, a disk that fills up while the range runs, a factors file
// removed while it is open, and a checkpoint that finds the disk full. A factor that cannot be written ends the run
// with its message and leaves only whole lines; a restart once the disk has
// room finds it again. A checkpoint that cannot be written costs a warning.
// A rewrite of the sieve file that does not fit ends the run with status 1.
// The small disks are tmpfs mounts; where mounting is not allowed those
// tests are skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "base/output.h"
#include "base/settings.h"
#include "env/events.h"
#include "env/report.h"
#include "factor_lines.h"
#include "commit/commit.h"
#include "run_quorvex.h"
#include "small_disk.h"

namespace {

const std::vector<std::string> RANGE = {"-Z", "-p", "10000000", "-P", "15000000"};

// The factors of the range from an uninterrupted run, and the sieve file it
// was read from (outside every small disk, given with -i).
class DiskTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    reference_folder = new scratch_t;
    reference_folder->write("qvxdata.txt", sieve_file(1500));
    sieve_path = new std::string(reference_folder->path("qvxdata.txt"));
    run_result_t whole = reference_folder->run(RANGE);
    ASSERT_EQ(whole.status, 0) << whole.out;
    reference = new std::vector<factor_t>(
        checked_factors(reference_folder->read("factors.txt"), "uninterrupted run"));
  }
  static void TearDownTestSuite() {
    delete reference;
    delete sieve_path;
    delete reference_folder;
  }

  static std::vector<std::string> range_args() {
    std::vector<std::string> args = RANGE;
    args.insert(args.end(), {"-i", *sieve_path});
    return args;
  }

  // The distinct factors of a factors file match the uninterrupted run's.
  static void expect_reference_factors(const std::string &text) {
    std::vector<factor_t> found = checked_factors(text, "factors file");
    std::set<factor_t> found_set(found.begin(), found.end());
    std::set<factor_t> reference_set(reference->begin(), reference->end());
    EXPECT_EQ(found_set.size(), reference_set.size());
    EXPECT_TRUE(found_set == reference_set);
  }

  static scratch_t *reference_folder;
  static std::string *sieve_path;
  static std::vector<factor_t> *reference;
};

scratch_t *DiskTest::reference_folder = nullptr;
std::string *DiskTest::sieve_path = nullptr;
std::vector<factor_t> *DiskTest::reference = nullptr;

const char WRITE_ERROR[] = "ERROR: Could not write to factors file `factors.txt'.";

TEST_F(DiskTest, FactorsFileOnADeviceThatTakesNoData) {
  ASSERT_GT(reference->size(), 100u);
  scratch_t folder;
  ASSERT_EQ(symlink("/dev/full", folder.path("factors.txt").c_str()), 0);
  run_result_t full = folder.run(range_args());
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.out.find(WRITE_ERROR), std::string::npos) << full.out;
  EXPECT_NE(folder.read("quorvex.log").find(WRITE_ERROR), std::string::npos);
  // The run ended before any checkpoint could pass the lost factor.
  EXPECT_FALSE(folder.exists("checkpoint.txt"));

  ASSERT_EQ(unlink(folder.path("factors.txt").c_str()), 0);
  run_result_t again = folder.run(range_args());
  ASSERT_EQ(again.status, 0) << again.out;
  std::vector<factor_t> found = checked_factors(folder.read("factors.txt"), "restarted run");
  EXPECT_EQ(found.size(), reference->size());
  expect_reference_factors(folder.read("factors.txt"));
}

TEST_F(DiskTest, DiskFillingUpDuringTheRange) {
  scratch_t folder;
  // Two pages: one for the log, one for the first 4096 bytes of factors.
  small_disk_t disk(folder.dir, "8k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  run_result_t full = folder.run(range_args());
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.out.find(WRITE_ERROR), std::string::npos) << full.out;
  EXPECT_FALSE(folder.exists("checkpoint.txt"));
  // Whole lines only, though the disk took part of the last one.
  std::vector<factor_t> written = checked_factors(folder.read("factors.txt"), "full disk");
  EXPECT_GT(written.size(), 10u);
  EXPECT_LT(written.size(), reference->size());

  ASSERT_TRUE(disk.resize("1m"));
  run_result_t again = folder.run(range_args());
  ASSERT_EQ(again.status, 0) << again.out;
  expect_reference_factors(folder.read("factors.txt"));
}

TEST_F(DiskTest, CheckpointOnAFullDiskWarnsAndTheRangeResumesFromTheStart) {
  scratch_t folder;
  // Three pages: the filler, the log, the factors file; none left for the
  // checkpoint when SIGTERM comes.
  small_disk_t disk(folder.dir, "12k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  {
    FILE *filler = fopen(folder.path("filler").c_str(), "w");
    ASSERT_NE(filler, nullptr);
    static const char page[4096] = {};
    fwrite(page, 1, sizeof page, filler);
    ASSERT_EQ(fclose(filler), 0);
  }
  std::vector<std::string> args = {"-Z", "-p", "10000000", "-P", "10500000", "-i", *sieve_path};
  pid_t child = folder.start(args);
  // Long enough for the first factors, short of the end of the range.
  for (int waited = 0; waited < 5000 && !folder.exists("factors.txt"); waited++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(child, SIGTERM);
  run_result_t stopped = folder.finish(child);
  if (stopped.status == 0) GTEST_SKIP() << "the range ended before SIGTERM came";
  EXPECT_EQ(stopped.signal, SIGTERM) << stopped.out;
  EXPECT_NE(stopped.out.find("because SIGTERM was received."), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.out.find("WARNING: "), std::string::npos) << stopped.out;
  EXPECT_FALSE(folder.exists("checkpoint.txt"));
  EXPECT_FALSE(folder.exists("checkpoint.txt.tmp"));
  checked_factors(folder.read("factors.txt"), "stopped run");

  ASSERT_EQ(unlink(folder.path("filler").c_str()), 0);
  run_result_t again = folder.run(args);
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("Resuming from checkpoint"), std::string::npos);
  checked_factors(folder.read("factors.txt"), "restarted run");
}

// The factors file stays open while the range runs: one removed meanwhile
// takes the lines written to it since, and the stop ends with an error
// instead of a checkpoint that would claim them. A restart finds them again.
TEST_F(DiskTest, FactorsFileRemovedWhileTheRangeRunsLosesNothing) {
  scratch_t folder;
  pid_t child = folder.start(range_args());
  ASSERT_TRUE(folder.wait_for_sieving(child, folder.path("factors.txt"), 5));
  ASSERT_EQ(unlink(folder.path("factors.txt").c_str()), 0);
  kill(child, SIGTERM);
  run_result_t stopped = folder.finish(child);
  EXPECT_EQ(stopped.status, 1) << stopped.out;
  EXPECT_NE(stopped.out.find("ERROR: Factors file `factors.txt' was removed while the range ran: "
                             "the factors since the last checkpoint are lost."),
            std::string::npos)
      << stopped.out;
  EXPECT_FALSE(folder.exists("checkpoint.txt"));

  run_result_t again = folder.run(range_args());
  ASSERT_EQ(again.status, 0) << again.out;
  expect_reference_factors(folder.read("factors.txt"));
}

// In the process: the periodic save of a running range meets a full disk,
// warns, keeps the checkpoint it had and returns to the prime loop.
TEST(CheckpointOnFullDisk, WarnsKeepsTheOldCheckpointAndReturns) {
  scratch_t folder;
  small_disk_t disk(folder.dir, "8k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  const std::string old = "pmin=1100,factor_count=1,cpu_secs=1.000,frac_done=0.100000\n";
  folder.write("checkpoint.txt", old);
  fill_disk(folder.dir);
  file_names.checkpoint = strdup(folder.path("checkpoint.txt").c_str());
  file_names.factors = nullptr;
  log_file_name = nullptr;
  prime_range.start = prime_range.pmin = 1000;
  prime_range.pmax = 2000;

  testing::internal::CaptureStdout();
  notify_event(EVENT_SAVE);
  handle_events(1500);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("WARNING: ", 0), 0u) << out;
  EXPECT_EQ(folder.read("checkpoint.txt"), old);
  EXPECT_FALSE(folder.exists("checkpoint.txt.tmp"));

  // Once there is room the next save goes through.
  ASSERT_TRUE(disk.resize("1m"));
  testing::internal::CaptureStdout();
  write_checkpoint(1600);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(folder.read("checkpoint.txt").rfind("pmin=1600,", 0), 0u);
  free(file_names.checkpoint);
  file_names.checkpoint = nullptr;
}

// -d and -r on a full disk: the new sieve file cannot be written, the run
// says so and ends with status 1 before it claims to have written anything,
// and the old file stays, with no temporary file beside it.
struct rewrite_case_t {
  const char *name;
  std::vector<std::string> args;
};

class RewriteOnAFullDisk : public testing::TestWithParam<rewrite_case_t> {};

TEST_P(RewriteOnAFullDisk, FailsWithStatusOneAndKeepsTheOldFile) {
  scratch_t folder;
  small_disk_t disk(folder.dir, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  std::string sieve = "ABCD 2*5^$a+1 [1]\n";
  for (int n = 2; n <= 4000; n++) sieve += "1\n";
  sieve += "ABCD 6*5^$a-1 [1]\n";
  folder.write("qvxdata.txt", sieve);
  folder.write("f.txt", "3 | 2*5^2+1\n");  // 2*5^2+1 = 3*17
  fill_disk(folder.dir);
  const std::vector<std::string> before = folder.files();
  run_result_t run = folder.run(GetParam().args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("ERROR: Failed to write `qvxdata.txt'.\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Wrote "), std::string::npos) << run.out;
  EXPECT_EQ(folder.read("qvxdata.txt"), sieve);
  std::vector<std::string> after = folder.files();
  std::erase(after, "quorvex.log");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, RewriteOnAFullDisk,
    testing::Values(rewrite_case_t{"Delete", {"-d", "6"}},
                    rewrite_case_t{"RemoveFactors", {"-r", "f.txt", "--sieved-to", "1e6"}}),
    [](const testing::TestParamInfo<rewrite_case_t> &info) { return info.param.name; });

}  // namespace

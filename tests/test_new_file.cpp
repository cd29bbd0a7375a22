// A new sieve file (-n), through the program: its content, what it refuses
// to overwrite, and the names and ranges it refuses, each with its message.
#include <gtest/gtest.h>

#include "run_quorvex.h"
#include "small_disk.h"

namespace {

const char BANNER[] = "quorvex 1.5.20 -- A sieve for the Veldane projects.\n";

TEST(NewSieveFile, EveryExponentOfTheRangeForEachSequence) {
  scratch_t scratch;
  run_result_t run = scratch.run({"-n", "1382*5^n+1,24518*5^n-1,1382*5^n-1", "100", "104"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(BANNER) +
                         "Wrote 12 terms for 3 sequences to ABCD format file `qvxdata.txt'.\n");
  const char expected[] =
      "ABCD 1382*5^$a+1 [100]\n1\n1\n1\n"
      "ABCD 24518*5^$a-1 [100]\n1\n1\n1\n"
      "ABCD 1382*5^$a-1 [100]\n1\n1\n1\n";
  EXPECT_EQ(scratch.read("qvxdata.txt"), expected);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"qvxdata.txt"});
  // The file reads back as written: the export lists the same exponents.
  run = scratch.run({"-a", "24518"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.read("24518.txt"), "ABC 24518*5^$a-1\n100\n101\n102\n103\n");

  // -i names the file; one term and one sequence read without a plural;
  // the top of the exponent range is 2^32 - 2.
  run = scratch.run({"--create", "2*5^n-1", "4294967294", "4294967295", "-i", "one.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ends_with_text(run.out, "Wrote 1 term for 1 sequence to ABCD format file `one.txt'.\n"));
  EXPECT_EQ(scratch.read("one.txt"), "ABCD 2*5^$a-1 [4294967294]\n");
}

TEST(NewSieveFile, ReplacesAFileOnlyWhenForced) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 6*5^$a+1 [3]\n");
  symlink("missing.txt", scratch.path("link.txt").c_str());
  for (const char *name : {"qvxdata.txt", "link.txt"}) {
    run_result_t run = scratch.run({"-n", "2*5^n+1", "1", "3", "-i", name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(BANNER) + "ERROR: `" + name +
                           "' already exists: --force replaces it.\n");
  }
  EXPECT_EQ(scratch.read("qvxdata.txt"), "ABCD 6*5^$a+1 [3]\n");
  run_result_t run = scratch.run({"-n", "2*5^n+1", "1", "3", "--force"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.read("qvxdata.txt"), "ABCD 2*5^$a+1 [1]\n1\n");
  // Through a link, the file it points to is written.
  run = scratch.run({"-n", "4*5^n-1", "7", "8", "--force", "-i", "link.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.read("missing.txt"), "ABCD 4*5^$a-1 [7]\n");
  struct stat info;
  EXPECT_TRUE(lstat(scratch.path("link.txt").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
}

TEST(NewSieveFile, RefusedNamesAndRanges) {
  struct case_t {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"1382*5^n+1,", "1", "9"}, "Malformed sequence name `'."},
      {{"1382*5^n+2", "1", "9"}, "Malformed sequence name `1382*5^n+2'."},
      {{"1382*7^n+1", "1", "9"}, "Malformed sequence name `1382*7^n+1'."},
      {{"+1382*5^n+1", "1", "9"}, "Malformed sequence name `+1382*5^n+1'."},
      {{"1382*5^n+1 ", "1", "9"}, "Malformed sequence name `1382*5^n+1 '."},
      {{"2*5^n+1,1383*5^n-1", "1", "9"}, "1383*5^n-1: Every term is divisible by 2."},
      {{"0*5^n+1", "1", "9"}, "0*5^n+1: k in k*b^n+c must be positive."},
      {{"4294967296*5^n+1", "1", "9"}, "4294967296*5^n+1: k in k*b^n+c must be below 2^32."},
      {{"2*5^n+1,4*5^n-1,2*5^n+1", "1", "9"}, "2*5^n+1 is named twice."},
      {{"2*5^n+1", "9", "9"}, "-n --create needs N0 < N1, not 9 and 9."},
      {{"2*5^n+1", "10", "9"}, "-n --create needs N0 < N1, not 10 and 9."},
      {{"2*5^n+1,2*5^n-1", "0", "4294967295"},
       "8589934590 terms are more than one sieve file can hold."},
      // Every exponent is below 2^32, and N0 and N1 are whole numbers.
      {{"1382*5^n+1", "100", "5000000000"},
       "-n --create needs N0 and N1 below 2^32, not 5000000000."},
      {{"2*5^n+1", "4294967296", "4294967297"},
       "-n --create needs N0 and N1 below 2^32, not 4294967296."},
      {{"2*5^n+1", "1e3", "9999"}, "-n --create needs whole numbers N0 and N1, not `1e3'."},
      {{"2*5^n+1", "+1", "9"}, "-n --create needs whole numbers N0 and N1, not `+1'."},
      {{"2*5^n+1", "1", "9x"}, "-n --create needs whole numbers N0 and N1, not `9x'."},
      {{"2*5^n+1", "", "9"}, "-n --create needs whole numbers N0 and N1, not `'."},
  };
  for (const case_t &c : cases) {
    scratch_t scratch;
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result_t run = scratch.run(args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.out, std::string(BANNER) + "ERROR: " + c.message + "\n");
    EXPECT_EQ(scratch.files(), std::vector<std::string>{"quorvex.log"}) << c.message;
  }
}

TEST(NewSieveFile, FailureLeavesNoFile) {
  scratch_t scratch;
  run_result_t run = scratch.run({"-n", "2*5^n+1", "1", "3", "-i", "missing/new.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            std::string(BANNER) + "ERROR: Failed to open output file `missing/new.txt'.\n");
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"quorvex.log"});
  // A folder in the file's place is never replaced, even with --force.
  mkdir(scratch.path("qvxdata.txt").c_str(), 0755);
  run = scratch.run({"-n", "2*5^n+1", "1", "3", "--force"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(BANNER) + "ERROR: Failed to open output file `qvxdata.txt'.\n");
}

// A file that would not fit the disk is refused before a byte is written.
TEST(NewSieveFile, RefusedWhenTheDiskHasNoRoomForIt) {
  scratch_t scratch;
  small_disk_t disk(scratch.dir, "64k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  // 18 bytes of header and 2 per further term.
  run_result_t run = scratch.run({"-n", "2*5^n+1", "0", "100000"});
  EXPECT_EQ(run.status, 1);
  const std::string refusal =
      "ERROR: 200016 bytes for `qvxdata.txt' are more than the ";
  EXPECT_EQ(run.out.find(std::string(BANNER) + refusal), 0u) << run.out;
  EXPECT_TRUE(ends_with_text(run.out, " bytes free on its disk.\n")) << run.out;
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"quorvex.log"});
  // One that fits is written.
  run = scratch.run({"-n", "2*5^n+1", "0", "1000"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(scratch.read("qvxdata.txt").size(), 2016u);
}

// A stop signal while the file is written ends the program by that signal
// and leaves nothing of the new file: the file it was to replace is as it
// was, and no temporary file is left beside it.
TEST(NewSieveFile, StopSignalLeavesNoTemporaryFile) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", "ABCD 6*5^$a+1 [3]\n");
    // A gigabyte: long enough to be stopped on the way.
    pid_t child = scratch.start({"-n", "2*5^n+1", "0", "500000000", "--force"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
      for (const std::string &name : scratch.files())
        if (ends_with_text(name, ".tmp")) {
          struct stat info;
          writing = stat(scratch.path(name).c_str(), &info) == 0 && info.st_size > 0;
        }
      siginfo_t info = {};
      if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, signal_number);
    run_result_t run = scratch.finish(child);
    if (run.out.find(" bytes free on its disk.") != std::string::npos)
      GTEST_SKIP() << "no gigabyte free here";
    ASSERT_TRUE(writing) << run.out;
    EXPECT_EQ(run.signal, signal_number) << run.out;
    EXPECT_EQ(scratch.files(), std::vector<std::string>{"qvxdata.txt"});
    EXPECT_EQ(scratch.read("qvxdata.txt"), "ABCD 6*5^$a+1 [3]\n");
  }
}

}  // namespace

// The BOINC build in standalone mode (no client, as boinc_init finds): the
// same factors file, checkpoint, log, console and exit status as the plain
// program built beside it; the end told through boinc_finish (whose file
// boinc_finish_called holds the status) but not on a signal; a range stopped
// by SIGTERM, or killed by SIGKILL after a checkpoint the client asked for,
// resumes and loses no factor; the logical names of a work unit reach the
// project's files through link files; the actions other than a range refuse
// to run; a range without factors leaves an empty factors file; the example
// work unit gives the result kept beside it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "factor_lines.h"
#include "run_quorvex.h"

namespace {

const char *const PLAIN = QUORVEX_PLAIN_BINARY;
const std::vector<std::string> SHORT_RANGE = {"-Z", "-p", "10000000", "-P", "20000000"};
// Some five CPU seconds: long enough for a stop in the middle.
const std::vector<std::string> LONG_RANGE = {"-Z", "-p", "10000000", "-P", "40000000"};
// With four worker threads: about nine times as many primes, so that after the
// first status message (which may come late on a loaded machine) enough
// work is left for a suspend, a resume and a checkpoint.
const std::vector<std::string> THREADED_RANGE = {"-Z", "-t", "4", "-p", "10000000",
                                                 "-P", "300000000"};

// The -P value of a range's arguments.
uint64_t range_end(const std::vector<std::string> &range) {
  return std::stoull(*(std::find(range.begin(), range.end(), "-P") + 1));
}

// Files of the API, not of the program.
const std::set<std::string> API_FILES = {"stderr.txt", "boinc_finish_called", "init_data.xml"};

// What a client writes into the slot folder: here only the checkpoint
// period, one second, so that the API asks for a checkpoint at once.
const char CHECKPOINT_EVERY_SECOND[] =
    "<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n";

// A log or console text without what differs between two runs of a job:
// the time stamps, the CPU seconds and the progress lines.
std::string steady_text(const std::string &text) {
  static const std::regex STAMP("(^|\n)[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4} ");
  static const std::regex CPU_SECONDS("in [0-9]+\\.[0-9]{3} cpu sec");
  static const std::regex PROGRESS("(^|\n)p=[^\n]*");
  std::string steady = std::regex_replace(text, STAMP, "$1");
  steady = std::regex_replace(steady, PROGRESS, "$1p=...");
  return std::regex_replace(steady, CPU_SECONDS, "in - cpu sec");
}

// The program's files of a folder, with the log made steady (the sieve
// file is the same in both folders: its name stands for it).
std::map<std::string, std::string> program_files(const scratch_t &folder) {
  std::map<std::string, std::string> files;
  for (const std::string &name : folder.files())
    if (API_FILES.count(name) == 0)
      files[name] = name == "quorvex.log"   ? steady_text(folder.read(name))
                    : name == "qvxdata.txt" ? "(sieve file)"
                                            : folder.read(name);
  return files;
}

// Each term with the smallest prime of the lines that name it.
std::map<std::string, uint64_t> smallest_factors(const std::string &factors_text) {
  std::map<std::string, uint64_t> smallest;
  for (const factor_t &factor : checked_factors(factors_text, "factors file")) {
    auto [entry, added] = smallest.emplace(factor.term, factor.p);
    if (!added && factor.p < entry->second) entry->second = factor.p;
  }
  return smallest;
}

// The plain program's factors file of a range, run once.
const std::string &uninterrupted_factors(const std::vector<std::string> &range) {
  static std::map<std::vector<std::string>, std::string> factors;
  if (factors.count(range) == 0) {
    scratch_t folder;
    folder.write("qvxdata.txt", sieve_file(1500));
    run_result_t result = folder.run(range, 120, PLAIN);
    EXPECT_EQ(result.status, 0) << result.out;
    factors[range] = folder.read("factors.txt");
  }
  return factors[range];
}

// The pmin of a whole checkpoint line below the range's end, or 0.
uint64_t checkpoint_pmin(const std::string &text,
                         const std::vector<std::string> &range = LONG_RANGE) {
  static const std::regex LINE(
      "pmin=([0-9]+),factor_count=[0-9]+,cpu_secs=[0-9]+\\.[0-9]{3},frac_done=[0-9.]+,"
      "range_start=[0-9]+,range_end=[0-9]+,sequences=[0-9a-f]{16},sieve_start=[0-9]+\n");
  std::smatch field;
  if (!std::regex_match(text, field, LINE)) return 0;
  uint64_t pmin = std::stoull(field[1]);
  return pmin < range_end(range) ? pmin : 0;
}

// The factors file after a stop at checkpoint pmin and a resumed run: every
// factor of an uninterrupted run below pmin was there before the resume,
// and at the end the file is the uninterrupted run's, line for line (the
// resumed run reads back the lines found after the checkpoint and does not
// write them again).
void expect_nothing_lost(const std::string &before_resume, uint64_t pmin,
                         const std::string &after_resume,
                         const std::vector<std::string> &range = LONG_RANGE) {
  const std::string &uninterrupted = uninterrupted_factors(range);
  std::map<std::string, uint64_t> expected = smallest_factors(uninterrupted);
  ASSERT_GT(expected.size(), 300u);
  std::map<std::string, uint64_t> before = smallest_factors(before_resume);
  for (const auto &[term, p] : expected)
    if (p < pmin) {
      EXPECT_EQ(before.count(term), 1u) << p << " | " << term << " lost by the stop";
    }
  EXPECT_EQ(smallest_factors(after_resume), expected);
  EXPECT_EQ(after_resume, uninterrupted);
}

// A stopped range resumed by the next start with args: the checkpoint names
// a pmin inside the range, the start resumes from it, finishes the range
// and removes the checkpoint, and no factor is lost.
void expect_resume_loses_nothing(const scratch_t &folder, const std::vector<std::string> &args,
                                 const std::string &checkpoint_path,
                                 const std::string &factors_path,
                                 const std::vector<std::string> &range = LONG_RANGE) {
  const std::string checkpoint = read_text(checkpoint_path);
  uint64_t pmin = checkpoint_pmin(checkpoint, range);
  ASSERT_NE(pmin, 0u) << checkpoint;
  std::string before = read_text(factors_path);

  run_result_t resumed = folder.run(args);
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("Resuming from checkpoint pmin=" + std::to_string(pmin) +
                             " in `checkpoint.txt'."),
            std::string::npos)
      << resumed.out;
  EXPECT_FALSE(file_exists(checkpoint_path));
  expect_nothing_lost(before, pmin, read_text(factors_path), range);
}

struct same_case_t {
  const char *name;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // besides the sieve file
  int status;
};
void PrintTo(const same_case_t &job, std::ostream *out) { *out << job.name; }

class BoincSameAsPlain : public testing::TestWithParam<same_case_t> {};

TEST_P(BoincSameAsPlain, FilesConsoleAndStatus) {
  const same_case_t &job = GetParam();
  scratch_t boinc, plain;
  const std::string sieve = sieve_file(1500);
  for (const scratch_t *folder : {&boinc, &plain}) {
    folder->write("qvxdata.txt", sieve);
    for (const auto &[name, text] : job.files) folder->write(name, text);
  }
  run_result_t boinc_run = boinc.run(job.args);
  run_result_t plain_run = plain.run(job.args, 120, PLAIN);

  EXPECT_EQ(plain_run.status, job.status) << plain_run.out;
  EXPECT_EQ(boinc_run.status, plain_run.status) << boinc_run.out;
  EXPECT_EQ(boinc_run.signal, 0);
  EXPECT_EQ(steady_text(screen_lines(boinc_run.out)), steady_text(screen_lines(plain_run.out)));
  EXPECT_EQ(program_files(boinc), program_files(plain));
  EXPECT_EQ(boinc.read("qvxdata.txt"), sieve);
  // The end went through boinc_finish with the status.
  ASSERT_TRUE(boinc.exists("boinc_finish_called"));
  EXPECT_EQ(std::stoi(boinc.read("boinc_finish_called")), job.status);
  EXPECT_NE(boinc.read("stderr.txt").find("standalone"), std::string::npos);
}

const std::string RESUMED_CHECKPOINT = "pmin=15000000,factor_count=5,cpu_secs=2.000\n";

INSTANTIATE_TEST_SUITE_P(
    Jobs, BoincSameAsPlain,
    testing::Values(
        same_case_t{"WholeRange", SHORT_RANGE, {}, 0},
        same_case_t{"ResumedRange", SHORT_RANGE, {{"checkpoint.txt", RESUMED_CHECKPOINT}}, 0},
        same_case_t{"CacheWritten", {"-Z", "-c", "-p", "10000000", "-P", "11000000"}, {}, 0},
        same_case_t{"CheckpointOfAnotherRange",
                    SHORT_RANGE, {{"checkpoint.txt", "pmin=30000000,factor_count=1\n"}}, 0},
        same_case_t{"RangeBelowK", {"-Z", "-p", "5", "-P", "10"}, {}, 1},
        same_case_t{"UnreadableCheckpoint", SHORT_RANGE, {{"checkpoint.txt", ""}}, 1},
        same_case_t{"MissingSieveFile", {"-Z", "-i", "none.txt", "-P", "20000000"}, {}, 1},
        same_case_t{"UnknownOption", {"-x"}, {}, 1}),
    [](const testing::TestParamInfo<same_case_t> &info) { return std::string(info.param.name); });

TEST(BoincStandalone, RangeWithoutFactorsLeavesEmptyFactorsFile) {
  scratch_t folder;
  folder.write("qvxdata.txt", "ABCD 2*5^$a-1 [1000]\n4\n");
  run_result_t result = folder.run({"-Z", "-p", "1000000000000", "-P", "1000000001000"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("Found factors for 0 terms"), std::string::npos) << result.out;
  ASSERT_TRUE(folder.exists("factors.txt"));
  EXPECT_EQ(folder.read("factors.txt"), "");
}

struct refusal_t {
  const char *name;
  std::vector<std::string> args;
  const char *message;
};
void PrintTo(const refusal_t &refusal, std::ostream *out) { *out << refusal.name; }

class BoincRefuses : public testing::TestWithParam<refusal_t> {};

TEST_P(BoincRefuses, AllButARange) {
  const refusal_t &refusal = GetParam();
  scratch_t folder;
  const std::string sieve = sieve_file(20);
  folder.write("qvxdata.txt", sieve);
  folder.write("qvxwork.txt", "10,20\n");
  run_result_t result = folder.run(refusal.args);
  EXPECT_EQ(result.status, 1);
  const std::string error = std::string("ERROR: ") + refusal.message + "\n";
  EXPECT_NE(result.out.find(error), std::string::npos) << result.out;
  EXPECT_NE(folder.read("quorvex.log").find(error), std::string::npos);
  EXPECT_EQ(folder.read("qvxdata.txt"), sieve);
  EXPECT_EQ(folder.read("qvxwork.txt"), "10,20\n");
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"boinc_finish_called", "quorvex.log",
                                                      "qvxdata.txt", "qvxwork.txt", "stderr.txt"}));
  EXPECT_EQ(std::stoi(folder.read("boinc_finish_called")), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, BoincRefuses,
    testing::Values(
        refusal_t{"Delete",
                  {"-d", "2", "-p", "10000000", "-P", "20000000"},
                  "-d --delete does not run in a BOINC application: the sieve file is only read."},
        refusal_t{"Create", {"-n", "2*5^n-1", "1000", "2000"},
                  "-n --create does not run in a BOINC application: it writes a sieve file."},
        refusal_t{"RemoveFactors", {"-r", "factors.txt"},
                  "-r --remove-factors does not run in a BOINC application: the sieve file is "
                  "only read."},
        refusal_t{"NewPGen", {"-g", "2"},
                  "-g --newpgen and -a --abc do not run in a BOINC application."},
        refusal_t{"Abc", {"-a", "4", "100", "200"},
                  "-g --newpgen and -a --abc do not run in a BOINC application."},
        refusal_t{"WorkFile", {"-Z"},
                  "No work file in a BOINC application: the range comes from `-p --pmin P0' and "
                  "`-P --pmax P1'."}),
    [](const testing::TestParamInfo<refusal_t> &info) { return std::string(info.param.name); });

// SIGTERM: the stop report and the checkpoint, then the re-raised signal,
// not boinc_finish; the next start resumes.
TEST(BoincStandalone, SigtermResumesAndLosesNothing) {
  scratch_t folder;
  folder.write("qvxdata.txt", sieve_file(1500));
  pid_t child = folder.start(LONG_RANGE);
  bool sieving = folder.wait_for_sieving(child, folder.path("factors.txt"), 150);
  kill(child, SIGTERM);
  run_result_t stopped = folder.finish(child);
  ASSERT_TRUE(sieving) << stopped.out;
  EXPECT_EQ(stopped.signal, SIGTERM) << stopped.out;
  EXPECT_NE(stopped.out.find("because SIGTERM was received."), std::string::npos) << stopped.out;
  EXPECT_FALSE(folder.exists("boinc_finish_called"));
  expect_resume_loses_nothing(folder, LONG_RANGE, folder.path("checkpoint.txt"),
                              folder.path("factors.txt"));
  EXPECT_EQ(std::stoi(folder.read("boinc_finish_called")), 0);
}

// SIGKILL once the client's request for a checkpoint has been met: nothing
// is written on the way out, and the next start resumes from that checkpoint.
TEST(BoincStandalone, SigkillAfterClientCheckpointResumesAndLosesNothing) {
  scratch_t folder;
  folder.write("qvxdata.txt", sieve_file(1500));
  folder.write("init_data.xml", CHECKPOINT_EVERY_SECOND);
  pid_t child = folder.start(LONG_RANGE);
  bool sieving = folder.wait_for_sieving(child, folder.path("factors.txt"), 1,
                                         folder.path("checkpoint.txt"));
  size_t lines_at_checkpoint = count_lines(folder.read("factors.txt"));
  // Some factors beyond the checkpoint, which the resumed run finds again.
  folder.wait_for_sieving(child, folder.path("factors.txt"), lines_at_checkpoint + 5);
  kill(child, SIGKILL);
  run_result_t killed = folder.finish(child);
  ASSERT_TRUE(sieving) << killed.out;
  EXPECT_EQ(killed.signal, SIGKILL) << killed.out;
  EXPECT_EQ(killed.out.find("quorvex stopped"), std::string::npos) << killed.out;
  EXPECT_FALSE(folder.exists("checkpoint.txt.tmp"));
  expect_resume_loses_nothing(folder, LONG_RANGE, folder.path("checkpoint.txt"),
                              folder.path("factors.txt"));
}

// A work unit as the client lays it out: the slot folder holds link files
// under the logical names, each naming a file of the project's folder two
// levels up. The argument file, the sieve file, the factors file and the
// checkpoint are the project's files; the links stay as they are, and the
// checkpoint's temporary file stands beside the checkpoint, not the link.
TEST(BoincStandalone, LogicalNamesReachTheFilesTheirLinksName) {
  scratch_t folder;
  const std::string project = folder.dir + "/projects/x";
  ASSERT_EQ(system(("mkdir -p '" + folder.dir + "/slots/0' '" + project + "'").c_str()), 0);
  folder.dir += "/slots/0";
  const std::string sieve = sieve_file(1500);
  write_text(project + "/sieve.abcd", sieve);
  write_text(project + "/args", "quorvex -Z -p 10000000 -P 40000000\n");
  const std::map<std::string, std::string> links = {
      {"qvxdata.txt", "sieve.abcd"},
      {"quorvex-command-line.txt", "args"},
      {"factors.txt", "result"},
      {"checkpoint.txt", "state"}};
  for (const auto &[logical, physical] : links)
    folder.write(logical, "<soft_link>../../projects/x/" + physical + "</soft_link>\n");

  pid_t child = folder.start({});
  bool sieving = folder.wait_for_sieving(child, project + "/result", 150);
  kill(child, SIGTERM);
  run_result_t stopped = folder.finish(child);
  ASSERT_TRUE(sieving) << stopped.out;
  EXPECT_NE(stopped.out.find("(Read 5 command line arguments from file "
                             "`quorvex-command-line.txt')."),
            std::string::npos)
      << stopped.out;
  EXPECT_EQ(stopped.signal, SIGTERM) << stopped.out;
  expect_resume_loses_nothing(folder, {}, project + "/state", project + "/result");

  for (const auto &[logical, physical] : links)
    EXPECT_EQ(folder.read(logical), "<soft_link>../../projects/x/" + physical + "</soft_link>\n");
  EXPECT_EQ(read_text(project + "/sieve.abcd"), sieve);
  EXPECT_EQ(folder.files(),
            (std::vector<std::string>{"boinc_finish_called", "checkpoint.txt", "factors.txt",
                                      "quorvex-command-line.txt", "quorvex.log", "qvxdata.txt",
                                      "stderr.txt"}));
  EXPECT_FALSE(file_exists(project + "/state.tmp"));
}

// The example work unit of examples/boinc, laid out in a slot folder as the
// client lays it out: its result is the factors file kept beside it.
TEST(BoincStandalone, ExampleWorkUnit) {
  scratch_t folder;
  const std::string project = folder.dir + "/projects/x";
  ASSERT_EQ(system(("mkdir -p '" + folder.dir + "/slots/0' '" + project + "'").c_str()), 0);
  folder.dir += "/slots/0";
  const std::string examples = QUORVEX_EXAMPLES;
  write_text(project + "/qvx_sieve_1", read_text(examples + "/qvxdata.txt"));
  write_text(project + "/qvx_wu_1_args", read_text(examples + "/boinc/quorvex-command-line.txt"));
  folder.write("qvxdata.txt", "<soft_link>../../projects/x/qvx_sieve_1</soft_link>\n");
  folder.write("quorvex-command-line.txt", "<soft_link>../../projects/x/qvx_wu_1_args</soft_link>\n");
  folder.write("factors.txt", "<soft_link>../../projects/x/qvx_wu_1_0</soft_link>\n");
  run_result_t result = folder.run({});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(std::stoi(folder.read("boinc_finish_called")), 0);
  EXPECT_EQ(read_text(project + "/qvx_wu_1_0"), read_text(examples + "/boinc/factors.txt"));
}

// The client's side of a slot folder: init_data.xml (checkpoints every
// second, messages through the mapped file) and the mapped file itself,
// eight message channels of 1024 bytes whose first byte is set while a
// message waits in it.
class fake_client_t {
 public:
  enum { CONTROL = 0, HEARTBEAT = 4, APP_STATUS = 5, CHANNELS = 8, CHANNEL_SIZE = 1024 };

  explicit fake_client_t(const scratch_t &slot) {
    slot.write("init_data.xml",
               "<app_init_data>\n<shm_key>-1</shm_key>\n<checkpoint_period>1</checkpoint_period>\n"
               "</app_init_data>\n");
    int fd = open(slot.path("boinc_mmap_file").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(ftruncate(fd, CHANNELS * CHANNEL_SIZE), 0);
    void *memory = mmap(nullptr, CHANNELS * CHANNEL_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    EXPECT_NE(memory, MAP_FAILED);
    memory_ = (char *)memory;
  }
  ~fake_client_t() { munmap(memory_, CHANNELS * CHANNEL_SIZE); }

  void send(int channel, const char *message) {
    char *buffer = memory_ + channel * CHANNEL_SIZE;
    strcpy(buffer + 1, message);
    __atomic_store_n(buffer, 1, __ATOMIC_RELEASE);
  }
  // Takes the application's latest status message, if one waits.
  void take_status() {
    char *buffer = memory_ + APP_STATUS * CHANNEL_SIZE;
    if (__atomic_load_n(buffer, __ATOMIC_ACQUIRE) == 0) return;
    status_ = buffer + 1;
    __atomic_store_n(buffer, 0, __ATOMIC_RELEASE);
  }
  // Waits for wall seconds, beating the heart (without it the application
  // ends itself) and reading status messages as the client does.
  void wait(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      if (__atomic_load_n(memory_ + HEARTBEAT * CHANNEL_SIZE, __ATOMIC_ACQUIRE) == 0)
        send(HEARTBEAT, "<heartbeat/>");
      take_status();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
  }
  // A number of the latest status message (fraction_done, current_cpu_time),
  // or -1.
  double status_value(const std::string &tag) const {
    size_t at = status_.find("<" + tag + ">");
    return at == std::string::npos ? -1 : std::stod(status_.substr(at + tag.size() + 2));
  }
  double fraction_done() const { return status_value("fraction_done"); }

 private:
  char *memory_ = nullptr;
  std::string status_;
};

// CPU seconds (user and system) the process has used so far.
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; i++) fields >> field;  // state ... cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / (double)sysconf(_SC_CLK_TCK);
}

// Under a client: the fraction done reaches it; a suspended task uses no
// CPU time and writes no factor until it is resumed; a quit ends the task
// without boinc_finish (the client starts it again), and the next start
// resumes from the checkpoint the client asked for and loses nothing. With
// worker threads, the suspend reaches one thread only: no block is handed
// out while it lasts.
class BoincClient : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BoincClient, FractionDoneSuspendResumeAndQuit) {
  const std::vector<std::string> &range = GetParam();
  scratch_t folder;
  folder.write("qvxdata.txt", sieve_file(1500));
  fake_client_t client(folder);
  pid_t child = folder.start(range);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(client.fraction_done() > 0) && std::chrono::steady_clock::now() < deadline)
    client.wait(0.01);
  EXPECT_GT(client.fraction_done(), 0);
  EXPECT_LT(client.fraction_done(), 1);

  client.send(fake_client_t::CONTROL, "<suspend/>");
  client.wait(1);
  double cpu_suspended = process_cpu_seconds(child);
  size_t lines_suspended = count_lines(folder.read("factors.txt"));
  client.wait(1.5);
  EXPECT_LT(process_cpu_seconds(child) - cpu_suspended, 0.3);
  EXPECT_EQ(count_lines(folder.read("factors.txt")), lines_suspended);
  // The CPU time the client is told is the whole process's, all threads
  // (as of the last status message before the suspend: up to a second old).
  EXPECT_GT(client.status_value("current_cpu_time"), 0.6 * cpu_suspended);
  EXPECT_LE(client.status_value("current_cpu_time"), cpu_suspended + 0.05);

  client.send(fake_client_t::CONTROL, "<resume/>");
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (process_cpu_seconds(child) < cpu_suspended + 0.5 &&
         std::chrono::steady_clock::now() < deadline)
    client.wait(0.01);
  EXPECT_GE(process_cpu_seconds(child), cpu_suspended + 0.5);
  // The checkpoint the client asks for every second.
  while (!folder.exists("checkpoint.txt") && std::chrono::steady_clock::now() < deadline)
    client.wait(0.01);
  EXPECT_TRUE(folder.exists("checkpoint.txt"));

  client.send(fake_client_t::CONTROL, "<quit/>");
  run_result_t quit = folder.finish(child);
  EXPECT_EQ(quit.status, 0) << quit.out;
  EXPECT_EQ(quit.out.find("quorvex stopped"), std::string::npos) << quit.out;
  EXPECT_FALSE(folder.exists("boinc_finish_called"));
  // Started again, standalone: no client beats the heart.
  ASSERT_EQ(remove(folder.path("init_data.xml").c_str()), 0);
  expect_resume_loses_nothing(folder, range, folder.path("checkpoint.txt"),
                              folder.path("factors.txt"), range);
  EXPECT_EQ(std::stoi(folder.read("boinc_finish_called")), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, BoincClient, testing::Values(LONG_RANGE, THREADED_RANGE),
                         [](const testing::TestParamInfo<std::vector<std::string>> &info) {
                           return info.param == LONG_RANGE ? std::string("One")
                                                           : std::string("Four");
                         });

// Every checkpoint the client asks for fails (its folder does not exist),
// and each failure still tells the client, which closes the critical
// section that its request opened: a quit still ends the task.
TEST(BoincClientCheckpoint, QuitAfterFailedCheckpoints) {
  scratch_t folder;
  folder.write("qvxdata.txt", sieve_file(1500));
  folder.write("checkpoint.txt", "<soft_link>no-such-folder/checkpoint.txt</soft_link>\n");
  fake_client_t client(folder);
  // Ten times the long range, which the quit ends: the two requests come on
  // the API's timer, and a loaded machine must not let the range end first.
  pid_t child = folder.start({"-Z", "-p", "10000000", "-P", "400000000"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto warnings = [&] {
    std::string out = read_text(folder.stdout_path());
    size_t count = 0;
    for (size_t at = out.find("WARNING: "); at != std::string::npos; at = out.find("WARNING: ", at + 1))
      count++;
    return count;
  };
  while (warnings() < 2 && std::chrono::steady_clock::now() < deadline) client.wait(0.01);
  client.send(fake_client_t::CONTROL, "<quit/>");
  client.wait(0.5);
  run_result_t quit = folder.finish(child, 30);
  EXPECT_GE(warnings(), 2u) << quit.out;
  EXPECT_EQ(quit.status, 0) << quit.out;
  EXPECT_EQ(quit.out.find("quorvex stopped"), std::string::npos) << quit.out;
}

}  // namespace

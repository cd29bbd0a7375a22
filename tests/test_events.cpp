// Event flags, CPU-time timers and the event handler: the order in which
// handle_events acts, the report-soon event, the skipped report within one
// CPU millisecond, and the stop on SIGINT, SIGTERM and SIGHUP.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "env/events.h"
#include "env/report.h"
#include "commit/commit.h"
#include "subseq/subseq.h"

namespace {

std::string read_file(const std::string &name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state the program starts in, taken before any test runs.
const bool pending_at_start = events_pending.load();
const std::string flags_at_start = [] {
  std::string flags;
  for (int e = 0; e < EVENT_LIMIT; e++) flags += take_event(e) ? '1' : '0';
  return flags;
}();

TEST(Events, StartEventPendingAtStart) {
  EXPECT_TRUE(pending_at_start);
  EXPECT_EQ(flags_at_start, std::string("1") + std::string(EVENT_LIMIT - 1, '0'));
}

TEST(Events, NotifyAndTake) {
  events_pending = false;
  notify_event(EVENT_SAVE);
  EXPECT_TRUE(events_pending.load());
  EXPECT_FALSE(take_event(EVENT_REPORT));
  EXPECT_TRUE(take_event(EVENT_SAVE));
  EXPECT_FALSE(take_event(EVENT_SAVE));
  events_pending = false;
}

TEST(Timers, InitTimers) {
  uint32_t s0 = timer_seconds();
  init_timers(12345);
  uint32_t s1 = timer_seconds();
  EXPECT_EQ(last_report_p, 12345u);
  EXPECT_GE(next_report_s, s0 + 60);
  EXPECT_LE(next_report_s, s1 + 60);
  EXPECT_GE(next_save_s, s0 + 300);
  EXPECT_LE(next_save_s, s1 + 300);
}

// With N workers the timers run on the process's CPU time divided by N.
TEST(Timers, RunOnProcessTimeDividedByTheWorkers) {
  for (uint32_t threads : {1u, 4u}) {
    set_timer_threads(threads);
    uint64_t w0 = cpu_millis_wide();
    uint32_t ms = timer_millis(), s = timer_seconds();
    uint64_t w1 = cpu_millis_wide();
    EXPECT_GE(ms, (uint32_t)(w0 / threads)) << threads;
    EXPECT_LE(ms, (uint32_t)(w1 / threads)) << threads;
    EXPECT_GE(s, (uint32_t)(w0 / 1000 / threads)) << threads;
    EXPECT_LE(s, (uint32_t)(w1 / 1000 / threads)) << threads;
  }
  set_timer_threads(1);
}

TEST(Timers, DeadlinesAdvanceFromTheirOldValue) {
  // The test has used well under a minute of CPU time: deadline 0 is due,
  // 60 is not, and the due one moves to 60 and 300, not to now + 60.
  ASSERT_LT(timer_seconds(), 60u);
  next_report_s = 0;
  next_save_s = 0;
  events_pending = false;
  poll_timers();
  EXPECT_TRUE(events_pending.load());
  EXPECT_TRUE(take_event(EVENT_REPORT));
  EXPECT_TRUE(take_event(EVENT_SAVE));
  EXPECT_EQ(next_report_s, 60u);
  EXPECT_EQ(next_save_s, 300u);
  events_pending = false;
  poll_timers();
  EXPECT_FALSE(events_pending.load());

  // Deadlines in the future raise nothing, however often polled.
  for (int i = 0; i < 3; i++) poll_timers();
  EXPECT_FALSE(take_event(EVENT_REPORT));
  EXPECT_FALSE(take_event(EVENT_SAVE));
  EXPECT_EQ(next_report_s, 60u);
  EXPECT_EQ(next_save_s, 300u);
}

class HandleEventsTest : public testing::Test {
 protected:
  std::string dir, checkpoint;

  void SetUp() override {
    char pattern[] = "/tmp/quorvex_events_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    checkpoint = dir + "/checkpoint.txt";
    file_names.checkpoint = strdup(checkpoint.c_str());
    file_names.factors = strdup((dir + "/factors.txt").c_str());
    log_file_name = nullptr;
    prime_range.start = prime_range.pmin = 1000000;
    prime_range.pmax = 2000000;
    prime_range.terms_read = 10;
    factor_count = 0;
    start_time = time(nullptr);
    transient_length = 0;
    for (int e = 0; e < EVENT_LIMIT; e++) take_event(e);
    events_pending = false;
    init_timers(prime_range.pmin);
  }

  void TearDown() override {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    for (int e = 0; e < EVENT_LIMIT; e++) take_event(e);
    events_pending = false;
    free(file_names.checkpoint);
    free(file_names.factors);
    file_names.checkpoint = file_names.factors = nullptr;
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  static std::string handle(uint64_t p) {
    testing::internal::CaptureStdout();
    handle_events(p);
    transient_length = 0;
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(HandleEventsTest, StartInstallsTheSignalHandlerAndStartsTimers) {
  notify_event(EVENT_START);
  EXPECT_EQ(handle(1500000), "");
  EXPECT_FALSE(events_pending.load());
  EXPECT_EQ(last_report_p, 1500000u);
  // The signals now only raise their events.
  raise(SIGINT);
  EXPECT_TRUE(events_pending.load());
  EXPECT_TRUE(take_event(EVENT_INTERRUPT));
  raise(SIGTERM);
  EXPECT_TRUE(take_event(EVENT_TERMINATE));
  raise(SIGHUP);
  EXPECT_TRUE(take_event(EVENT_HANGUP));
  EXPECT_FALSE(take_event(EVENT_REPORT));
}

TEST_F(HandleEventsTest, RestartTimers) {
  notify_event(EVENT_RESTART_TIMERS);
  next_save_s = 0;
  handle(1700000);
  EXPECT_EQ(last_report_p, 1700000u);
  EXPECT_GE(next_save_s, 300u);
}

TEST_F(HandleEventsTest, TimersRestartBeforeTheProgressLine) {
  // With restart first, the line (if any CPU time passed at all) measures
  // the speed from p itself, not from the old position.
  last_report_p = 1000000;
  last_report_ms = timer_millis() - 1000;
  notify_event(EVENT_REPORT);
  notify_event(EVENT_RESTART_TIMERS);
  std::string out = handle(1500000);
  EXPECT_TRUE(out.empty() || out.find(", 0 p/sec,") != std::string::npos) << out;
}

TEST_F(HandleEventsTest, ProgressLineWithSpeed) {
  uint32_t ms;
  std::string out;
  do {  // until no CPU millisecond passed in between
    ms = timer_millis();
    last_report_p = 1000000;
    last_report_ms = ms - 500;
    notify_event(EVENT_REPORT);
    out = handle(1250000);
  } while (timer_millis() != ms);
  EXPECT_EQ(out.substr(0, out.find(" factors")), "p=1250000, 500000 p/sec, 0");
  EXPECT_EQ(out.back(), '\n');  // a status line, ended off a terminal
  EXPECT_EQ(last_report_p, 1250000u);
  EXPECT_EQ(last_report_ms, ms);
}

TEST_F(HandleEventsTest, TwoReportsInOneMillisecondSkipTheSecond) {
  std::string out;
  uint32_t ms;
  do {
    ms = timer_millis();
    last_report_p = 1100000;
    last_report_ms = ms;
    notify_event(EVENT_REPORT);
    out = handle(1200000);
  } while (timer_millis() != ms);
  EXPECT_EQ(out, "");
  EXPECT_EQ(last_report_p, 1100000u);
  EXPECT_FALSE(take_event(EVENT_REPORT));
}

TEST_F(HandleEventsTest, ReportSoonMakesTheNextPollReport) {
  notify_event(EVENT_REPORT_SOON);
  uint32_t before = timer_seconds();
  handle(1300000);
  uint32_t after = timer_seconds();
  EXPECT_GE(next_report_s, before);
  EXPECT_LE(next_report_s, after);
  poll_timers();
  EXPECT_TRUE(take_event(EVENT_REPORT));
  EXPECT_GE(next_report_s, before + 60);
}

TEST_F(HandleEventsTest, ProgressLineBeforeCheckpoint) {
  // A folder in the temporary checkpoint's place makes the save warn, which
  // shows where in the output it happened.
  ASSERT_EQ(mkdir((checkpoint + ".tmp").c_str(), 0700), 0);
  last_report_p = 1000000;
  last_report_ms = timer_millis() - 1000;
  notify_event(EVENT_SAVE);
  notify_event(EVENT_REPORT);
  std::string out = handle(1400000);
  size_t line = out.find("p=1400000, ");
  size_t warning = out.find("WARNING: Failed to open output file `" + checkpoint + ".tmp'.");
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_NE(warning, std::string::npos) << out;
  EXPECT_LT(line, warning);
  rmdir((checkpoint + ".tmp").c_str());

  notify_event(EVENT_SAVE);
  EXPECT_EQ(handle(1600000), "");
  EXPECT_EQ(read_file(checkpoint).substr(0, 13), "pmin=1600000,");
}

TEST_F(HandleEventsTest, SigintStopsWithReportAndCheckpoint) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        notify_event(EVENT_START);
        handle_events(1100000);
        raise(SIGINT);
        notify_event(EVENT_REPORT);
        notify_event(EVENT_SAVE);
        handle_events(1234567);
        fprintf(stderr, "returned\n");
        exit(0);
      },
      testing::KilledBySignal(SIGINT),
      "^quorvex stopped: at p=1234567 because SIGINT was received.\n"
      "Found factors for 0 terms in [0-9.]+ cpu sec. \\(expected about [0-9.]+\\)\n$");
  EXPECT_EQ(read_file(checkpoint).substr(0, 28), "pmin=1234567,factor_count=0,");
}

// A closed terminal sends SIGHUP: it stops the range as SIGTERM does. Of
// several signals the first one received is reported, and ends the process.
TEST_F(HandleEventsTest, FirstStopSignalReceivedIsReported) {
  const struct {
    int first, second;
    const char *reason;
  } cases[] = {
      {SIGINT, SIGTERM, "SIGINT"},
      {SIGTERM, SIGINT, "SIGTERM"},
      {SIGHUP, SIGTERM, "SIGHUP"},
      {SIGINT, SIGHUP, "SIGINT"},
      {SIGHUP, 0, "SIGHUP"},
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          notify_event(EVENT_START);
          handle_events(1100000);
          raise(c.first);
          if (c.second != 0) raise(c.second);
          handle_events(1345679);
          exit(0);
        },
        testing::KilledBySignal(c.first),
        std::string("^quorvex stopped: at p=1345679 because ") + c.reason +
            " was received.\nFound factors for 0 terms in")
        << c.reason;
    EXPECT_EQ(read_file(checkpoint).substr(0, 13), "pmin=1345679,");
    remove(checkpoint.c_str());
  }
}

TEST_F(HandleEventsTest, SignalBeforeTheStartEventEndsAtOnce) {
  // Until the first prime, the signals keep their default action.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        raise(SIGINT);
        exit(0);
      },
      testing::KilledBySignal(SIGINT), "^$");
  EXPECT_EQ(access(checkpoint.c_str(), F_OK), -1);
}

}  // namespace

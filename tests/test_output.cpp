// Console and log output, fatal errors, checked and aligned allocation, and
// the file open and close helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/output.h"
#include "run_quorvex.h"
#include "sieve_file/abcd_file.h"

namespace {

// Output state is process-wide: each test starts from a clean console and
// no log file.
class OutputTest : public testing::Test {
 protected:
  void SetUp() override {
    transient_length = 0;
    log_file_name = nullptr;
  }
  void TearDown() override {
    // Tests point log_file_name at the buffer of a local string, which is gone once the test body
    // returns. Clearing the pointer here keeps a later message from following it.
    transient_length = 0;
    log_file_name = nullptr;
  }
};

// The parameter is a plain function pointer, so only lambdas without captures convert to it; that
// is why the tests build their strings inside the lambda and again outside. While captured,
// standard output is a file, so this gives the console behaviour without a terminal.
std::string capture(void (*action)()) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

// What action prints with standard output on a terminal: a pseudo-terminal
// in raw mode, so that its characters come through unchanged.
std::string capture_on_terminal(void (*action)()) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  struct termios mode;
  EXPECT_EQ(tcgetattr(terminal, &mode), 0);
  // Raw mode switches off output processing, which could otherwise turn each "\n" into "\r\n" and
  // spoil the exact comparisons.
  cfmakeraw(&mode);
  EXPECT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);
  // Text still buffered from before must leave while descriptor 1 is the old output, or it would
  // show up in the terminal's text.
  fflush(stdout);
  int saved = dup(1);
  dup2(terminal, 1);
  action();
  // The action's own text must be flushed before descriptor 1 is switched back, or its buffered
  // part would go to the old output and be missing from the result.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(terminal);
  std::string out;
  char buffer[4096];
  // Nothing more will be written, so a blocking read could wait forever once the text is drained.
  // Now read returns 0 or -1 at the end, and either stops the loop. As reading starts only after
  // the action, its output has to fit the terminal's kernel buffer.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  close(master);
  return out;
}

TEST_F(OutputTest, StatusLinesEraseEachOther) {
  std::string out = capture_on_terminal([] {
    std::string sixty(60, 'a'), forty(40, 'b'), seventy(70, 'c');
    console_print(false, "%s", sixty.c_str());
    EXPECT_EQ(transient_length, 60);
    console_print(false, "%s", forty.c_str());
    EXPECT_EQ(transient_length, 40);
    console_print(true, "%s", "short");
    EXPECT_EQ(transient_length, 0);
    console_print(false, "%s", seventy.c_str());
    console_print(true, "%s", seventy.c_str());  // as long as the status line: no blanks
  });
  std::string sixty(60, 'a'), forty(40, 'b'), seventy(70, 'c');
  // Blanks cover what a shorter line leaves of the one before: 60 - 40 = 20 after the b's, 40 - 5
  // = 35 after "short". The permanent line resets the length to 0, so the c's that follow it need
  // none.
  EXPECT_EQ(out, sixty + "\r" + forty + std::string(20, ' ') + "\r" + "short" +
                     std::string(35, ' ') + "\n" + seventy + "\r" + seventy + "\n");
}

TEST_F(OutputTest, StatusLineIsCutAtEightyCharacters) {
  const auto print = [] {
    std::string long_text(120, 'x');
    console_print(false, "%s", long_text.c_str());
    console_print(true, "%s", long_text.c_str());  // permanent lines are not cut
  };
  const std::string long_text(120, 'x');
  // The status line counts as 80 characters after the cut, not 120, and the permanent line covers
  // them all, so no blanks follow.
  EXPECT_EQ(capture_on_terminal(print), std::string(80, 'x') + "\r" + long_text + "\n");
  EXPECT_EQ(capture(print), std::string(80, 'x') + "\n" + long_text + "\n");
}

// A message after a status line starts on a fresh line. Where the console
// is a file or a pipe, every status line is a line of its own at once.
TEST_F(OutputTest, MessagesStartOnAFreshLine) {
  const auto print = [] {
    console_print(false, "p=%d, working", 5);
    print_warning("Problem %s.", "here");
    console_print(false, "Reading `%s' ...", "a.txt");
    console_print(true, "Read %d", 7);
    print_notice("note %u", 7u);
  };
  // The warning finds a status line pending and prints "\n" first, hence "\r\n". "Read 7" instead
  // overwrites its status line: 19 characters less 6 leaves 13 blanks.
  EXPECT_EQ(capture_on_terminal(print),
            "p=5, working\r\nWARNING: Problem here.\nReading `a.txt' ...\rRead 7" +
                std::string(13, ' ') + "\nnote 7\n");
  EXPECT_EQ(transient_length, 0);
  EXPECT_EQ(capture(print),
            "p=5, working\nWARNING: Problem here.\nReading `a.txt' ...\nRead 7\nnote 7\n");
  EXPECT_EQ(transient_length, 0);
}

TEST_F(OutputTest, MessagesReachTheLogFile) {
  scratch_t scratch;
  std::string log = scratch.path("test.log");
  log_file_name = log.data();
  std::string out = capture([] {
    print_warning("first %d", 1);
    print_notice("second");
  });
  EXPECT_EQ(out, "WARNING: first 1\nsecond\n");
  // Each line: the local time stamp ("%c "), the prefix, the text.
  std::string text = read_text(log);
  size_t first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  std::string first = text.substr(0, first_end), second = text.substr(first_end + 1);
  // " WARNING: first 1" is 17 characters, so a longer line proves that something stands before it.
  // The time stamp varies with clock and locale, so only the end of each entry is compared.
  ASSERT_GT(first.size(), 17u);
  EXPECT_EQ(first.substr(first.size() - 17), " WARNING: first 1");
  EXPECT_EQ(second.substr(second.size() - 8), " second\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  // Appended, never rewritten.
  capture([] { print_notice("third"); });
  EXPECT_EQ(read_text(log).substr(0, text.size()), text);
}

TEST_F(OutputTest, UnopenableLogFileCostsOnlyTheEntry) {
  char name[] = "/nonexistent-folder/quorvex.log";
  log_file_name = name;
  std::string out = capture([] {
    print_warning("lost %s", "entry");
    print_notice("next");
  });
  // The complaint precedes both messages: a failed open leaves log_file_name set, and the next
  // message tries the file again.
  EXPECT_EQ(out,
            "WARNING: could not open log file `/nonexistent-folder/quorvex.log'WARNING: lost "
            "entry\n"
            "WARNING: could not open log file `/nonexistent-folder/quorvex.log'next\n");
}

// Runs in the child process of EXPECT_EXIT, which matches its pattern against standard error only.
// Descriptor 1 is therefore pointed at descriptor 2; the parent's output is not affected.
void fatal_to_stderr(const char *text) {
  dup2(2, 1);
  fatal_error("%s", text);
}

TEST_F(OutputTest, FatalErrorEndsWithStatusOne) {
  EXPECT_EXIT(fatal_to_stderr("bad thing."), testing::ExitedWithCode(1),
              "^ERROR: bad thing\\.\n$");
  // Messages are cut to 199 characters.
  std::string long_text(300, 'm');
  // The limit applies to the text alone: "ERROR: " and the newline come on top of the 199
  // characters.
  EXPECT_EXIT(fatal_to_stderr(long_text.c_str()), testing::ExitedWithCode(1),
              "^ERROR: m{199}\n$");
}

TEST_F(OutputTest, FatalErrorIsLogged) {
  scratch_t scratch;
  std::string log = scratch.path("fatal.log");
  log_file_name = log.data();
  // The child inherits log_file_name and writes the entry; the file outlives it, so the parent can
  // read it back.
  EXPECT_EXIT(fatal_to_stderr("logged."), testing::ExitedWithCode(1), "ERROR: logged\\.");
  std::string text = read_text(log);
  EXPECT_EQ(text.substr(text.size() - 16), " ERROR: logged.\n");
}

TEST_F(OutputTest, AlignedMalloc) {
  for (size_t alignment : {1, 2, 4, 8, 16, 64, 4096}) {
    for (size_t size : {1, 7, 64, 100000}) {
      void *block = aligned_malloc(alignment, size);
      EXPECT_EQ((uintptr_t)block % alignment, 0u);
      // Alignments below 8 must still give a block on an 8-byte boundary.
      EXPECT_EQ((uintptr_t)block % 8, 0u);
      memset(block, 0xa5, size);
      aligned_free(block);
    }
  }
  aligned_free(nullptr);
}

void aligned_to_stderr(size_t alignment, size_t size) {
  dup2(2, 1);
  aligned_malloc(alignment, size);
  // Reached only if the allocation returns; status 0 then fails the expected status 1.
  exit(0);
}

TEST_F(OutputTest, AlignedMallocFailures) {
  EXPECT_EXIT(aligned_to_stderr(3, 64), testing::ExitedWithCode(1), "^ERROR: memalign failed\\.\n$");
  EXPECT_EXIT(aligned_to_stderr(0, 64), testing::ExitedWithCode(1), "^ERROR: memalign failed\\.\n$");
  EXPECT_EXIT(aligned_to_stderr(64, 0), testing::ExitedWithCode(1), "^ERROR: memalign failed\\.\n$");
  // Rounded up to a multiple of 64, this size would wrap to 0, so it must be refused and not
  // turned into a tiny block.
  EXPECT_EXIT(aligned_to_stderr(64, SIZE_MAX - 10), testing::ExitedWithCode(1),
              "^ERROR: memalign failed\\.\n$");
}

void malloc_to_stderr(bool grow) {
  dup2(2, 1);
  // With a null block realloc acts as malloc, so the two branches differ only in which name the
  // error gives.
  if (grow)
    checked_realloc(nullptr, SIZE_MAX / 2);
  else
    checked_malloc(SIZE_MAX / 2);
  exit(0);
}

TEST_F(OutputTest, CheckedAllocationFailures) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers end the process on an impossible allocation";
#endif
  EXPECT_EXIT(malloc_to_stderr(false), testing::ExitedWithCode(1), "^ERROR: malloc failed\\.\n$");
  EXPECT_EXIT(malloc_to_stderr(true), testing::ExitedWithCode(1), "^ERROR: realloc failed\\.\n$");
}

TEST_F(OutputTest, OpenStream) {
  scratch_t scratch;
  std::string missing = scratch.path("missing.txt");
  // A nonzero value makes the reset visible: open_stream must set line_number to 0 even when the
  // open fails.
  line_number = 12;
  testing::internal::CaptureStdout();
  EXPECT_EQ(open_stream(missing.c_str(), "r", nullptr), nullptr);  // silent
  EXPECT_EQ(line_number, 0);
  line_number = 5;
  EXPECT_EQ(open_stream(missing.c_str(), "rb", print_warning), nullptr);
  EXPECT_EQ(line_number, 0);
  // Mode "a" creates a missing file but not missing folders, so this open fails too. The mode also
  // picks the wording: "rb" reports an input file, "a" an output file.
  std::string folder_file = scratch.path("no/such/file");
  EXPECT_EQ(open_stream(folder_file.c_str(), "a", print_warning), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WARNING: Failed to open input file `" + missing + "'.\n" +
                     "WARNING: Failed to open output file `" + folder_file + "'.\n");

  line_number = 9;
  FILE *stream = open_stream(scratch.path("new.txt").c_str(), "w", fatal_error);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(line_number, 0);
  fputs("text\n", stream);
  EXPECT_TRUE(close_stream(stream, "new.txt"));
  EXPECT_EQ(scratch.read("new.txt"), "text\n");
  // A null stream counts as closed successfully.
  EXPECT_TRUE(close_stream(nullptr, "ignored"));
}

TEST_F(OutputTest, FailedWriteIsReportedAtClose) {
  FILE *stream = fopen("/dev/full", "w");
  if (stream == nullptr) GTEST_SKIP() << "no /dev/full";
  std::string text(100000, 'x');  // more than one buffer: the write fails before the close
  // The result of fputs is ignored, so close_stream alone has to bring the earlier failure to
  // light.
  fputs(text.c_str(), stream);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(close_stream(stream, "full.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Problem closing file `full.txt'.\n");

  stream = fopen("/dev/full", "w");
  fputs("short", stream);  // fails only at the close
  testing::internal::CaptureStdout();
  EXPECT_FALSE(close_stream(stream, "full.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Problem closing file `full.txt'.\n");
}

}  // namespace

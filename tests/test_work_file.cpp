// The work-file loop: the range scan and the line removal called directly,
// and the loop run through the program (its errors, the removal of finished
// lines, the factors file of each range).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "cli/work_file.h"
#include "run_quorvex.h"
#include "small_disk.h"
#include "reference.h"

namespace {

using namespace std::string_literals;

const char BANNER[] = "quorvex 1.5.20 -- A sieve for the Veldane projects.\n";

FILE *text_stream(const std::string &text) {
  FILE *stream = tmpfile();
  fwrite(text.data(), 1, text.size(), stream);
  rewind(stream);
  return stream;
}

TEST(ScanWorkRange, Forms) {
  struct case_t {
    std::string text;
    work_scan_t scan;
    uint64_t a, b;
    uint32_t line;
  } cases[] = {
      {"1000,1001\n", WORK_RANGE, 1000, 1001, 0},
      {"1000-1001\n", WORK_RANGE, 1000, 1001, 0},
      {"1000 1001\n", WORK_RANGE, 1000, 1001, 0},
      {"1000\t1001", WORK_RANGE, 1000, 1001, 0},
      {"1000 ,-\t 1001 anything after B\n2,3\n", WORK_RANGE, 1000, 1001, 0},
      {"\n\n  1000,1001\n2000,2001\n", WORK_RANGE, 1000, 1001, 2},
      {" \r\n\t1,2\r\n", WORK_RANGE, 1, 2, 1},
      {"1000, \n1001\n", WORK_RANGE, 1000, 1001, 1},  // B may follow on the next line
      {"18446744073709551615,5", WORK_RANGE, UINT64_MAX, 5, 0},
      {"", WORK_EMPTY, 0, 0, 0},
      {"  \n\t\n\n", WORK_EMPTY, 0, 0, 0},
      {"1000\n", WORK_MALFORMED, 0, 0, 0},
      {"1000", WORK_MALFORMED, 0, 0, 0},
      {"1000\n1001\n", WORK_MALFORMED, 0, 0, 0},
      {"1000,x\n", WORK_MALFORMED, 0, 0, 0},
      {"1000;1001\n", WORK_MALFORMED, 0, 0, 0},
      {"range 1000,1001\n", WORK_MALFORMED, 0, 0, 0},
      // Numbers that do not fit, or would wrap, and NUL bytes on the line.
      {"18446744073709551616,5\n", WORK_MALFORMED, 0, 0, 0},
      {"5,18446744073709551616\n", WORK_MALFORMED, 0, 0, 0},
      {"5,99999999999999999999999\n", WORK_MALFORMED, 0, 0, 0},
      {"-5,10\n", WORK_MALFORMED, 0, 0, 0},
      {"5, -10\n", WORK_RANGE, 5, 10, 0},  // the minus is a separator
      {"5,\n-10\n", WORK_MALFORMED, 0, 0, 0},
      {"+5,+10\n", WORK_RANGE, 5, 10, 0},
      {"5,10\0\n"s, WORK_MALFORMED, 0, 0, 0},
      {"5,10 text \0\n"s, WORK_MALFORMED, 0, 0, 0},
      {"5,10\n\0 later lines are not read\n"s, WORK_RANGE, 5, 10, 0},
      {"\0"s, WORK_MALFORMED, 0, 0, 0},
  };
  for (const case_t &c : cases) {
    FILE *stream = text_stream(c.text);
    uint64_t a = 0, b = 0;
    uint32_t line = 99;
    EXPECT_EQ(scan_work_range(stream, &a, &b, &line), c.scan) << c.text;
    if (c.scan == WORK_RANGE) {
      EXPECT_EQ(a, c.a) << c.text;
      EXPECT_EQ(b, c.b) << c.text;
      EXPECT_EQ(line, c.line) << c.text;
    }
    fclose(stream);
  }
}

TEST(ScanWorkRange, ReadErrorOnAFolder) {
  FILE *stream = fopen("/", "r");
  if (stream == nullptr) GTEST_SKIP() << "folders cannot be opened as streams here";
  uint64_t a, b;
  uint32_t line;
  EXPECT_EQ(scan_work_range(stream, &a, &b, &line), WORK_READ_ERROR);
  fclose(stream);
}

// The finished range's lines leave the file wherever they now stand; every
// other byte stays.
TEST(RemoveRangeLines, TheFirstRunOfTheRangesLinesGoes) {
  std::string many;
  for (int i = 0; i < 3000; i++) many += std::to_string(i) + "," + std::to_string(i + 1) + "\n";
  const std::string long_line(5000, 'L');
  struct case_t {
    std::string text;
    uint32_t lines;  // the range's lines: the first ones of the text when it was read
    std::string now, rest;
  } cases[] = {
      {"1,2\n3,4\n", 1, "1,2\n3,4\n", "3,4\n"},
      {"1,2\n3,4", 1, "1,2\n3,4", "3,4"},
      {"1,2", 1, "1,2", ""},
      {"1,2\n", 1, "1,2\n", ""},
      {"\n\n1,2\n3,4\n\n", 3, "\n\n1,2\n3,4\n\n", "3,4\n\n"},
      {"1,2\r\n3,4\r\n", 1, "1,2\r\n3,4\r\n", "3,4\r\n"},
      {"1,2\n" + long_line + "\n" + many, 1, "1,2\n" + long_line + "\n" + many,
       long_line + "\n" + many},
      {many, 1, many + "7,8\n", many.substr(4) + "7,8\n"},  // appended meanwhile
      {"1,2\n3,4\n", 1, "5,6\n1,2\n3,4\n", "5,6\n3,4\n"},   // inserted at the top
      {"1,2\n3,4\n", 1, "3,4\n1,2\n1,2\n", "3,4\n1,2\n"},   // the first copy goes
      {"1,2\n3,4\n", 1, "1,2 \n11,2\n1,2", "1,2 \n11,2\n"},  // whole lines only
      {"1,\n2\n3,4\n", 2, "0,1\n1,\n2\n3,4\n", "0,1\n3,4\n"},  // a range over two lines
      {"1,2\n3,4\n", 1, "3,4\n", "3,4\n"},                  // gone already: nothing removed
  };
  for (const case_t &c : cases) {
    const std::string range_lines = first_lines(c.text, c.lines);
    std::string rest = "untouched";
    bool found = remove_range_lines(c.now, range_lines, &rest);
    EXPECT_EQ(found, c.now != c.rest) << c.now.substr(0, 40);
    EXPECT_EQ(found ? rest : c.now, c.rest) << c.now.substr(0, 40);
    if (!found) {
      EXPECT_EQ(rest, "untouched");
    }
  }
  EXPECT_EQ(first_lines("a\nb\nc", 2), "a\nb\n");
  EXPECT_EQ(first_lines("a\nb", 5), "a\nb");
}

// A sieve whose largest k is 999999000: the range 0,1 starts at kmax + 1
// and holds only the 999 numbers up to 10^9, a quick range.
const char TINY_SIEVE[] = "ABCD 999999000*5^$a+1 [1]\n1\n";

// An editor of the work file that cooperates with a running program: it
// takes the same lock, again if the program replaced the file meanwhile,
// and then appends a line or rewrites the file as another one.
void edit_work_file(const std::string &path, const std::string &append,
                    const std::string &prepend = "") {
  int fd;
  for (;;) {
    fd = open(path.c_str(), O_RDWR | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino)
      break;
    close(fd);
  }
  if (!append.empty()) {
    ASSERT_EQ(write(fd, append.data(), append.size()), (ssize_t)append.size());
  }
  if (!prepend.empty()) {
    write_text(path + ".editor", prepend + read_text(path));
    ASSERT_EQ(rename((path + ".editor").c_str(), path.c_str()), 0);
  }
  close(fd);
}

size_t count_of_text(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// Lines appended while ranges finish one after another are all kept: each
// line is sieved once, or still waits in the file. Its ranges hold two
// numbers each (the largest k is 3999999998), and the lines come fast
// enough that without the lock some hundreds of them are lost.
TEST(WorkFileEditors, AppendedLinesAreNeitherLostNorSievedTwice) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 3999999998*5^$a+1 [1]\n1\n");
  const int INITIAL = 20, APPENDED = 2000;
  std::string work;
  for (int i = 0; i < INITIAL; i++) work += std::to_string(i % 4) + ",4\n";
  scratch.write("qvxwork.txt", work);
  pid_t child = scratch.start({"-Z", "-q"});
  for (int i = 0; i < APPENDED; i++) {
    edit_work_file(scratch.path("qvxwork.txt"), std::to_string(i % 4) + ",4\n");
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  run_result_t run = scratch.finish(child);
  EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
  size_t sieved = count_of_text(run.out, "quorvex started: ");
  size_t waiting = count_lines(scratch.read("qvxwork.txt"));
  EXPECT_EQ(sieved + waiting, (size_t)(INITIAL + APPENDED)) << sieved << " sieved";
  EXPECT_GT(sieved, (size_t)INITIAL);
}

// A line put at the top while a range runs is sieved next; the running
// range's own line goes, and it is not sieved again. Each range here holds
// ten million numbers, a fraction of a second.
TEST(WorkFileEditors, ALineInsertedAtTheTopIsKept) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 3990000002*5^$a+1 [1]\n1\n");
  scratch.write("qvxwork.txt", "3,4\n2,4\n");
  pid_t child = scratch.start({"-Z"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_text(scratch.stdout_path()).find("quorvex started: ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(child, SIGSTOP);
  const bool in_first_range =
      read_text(scratch.stdout_path()).find("range is complete") == std::string::npos;
  edit_work_file(scratch.path("qvxwork.txt"), "", "1,4\n");
  kill(child, SIGCONT);
  run_result_t run = scratch.finish(child);
  if (!in_first_range) GTEST_SKIP() << "the first range ended before the line was put in";
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string too_low = "WARNING: Range start ";
  std::vector<std::string> starts;
  for (size_t at = run.out.find(too_low); at != std::string::npos;
       at = run.out.find(too_low, at + 1))
    starts.push_back(run.out.substr(at + too_low.size(), 1));
  EXPECT_EQ(starts, (std::vector<std::string>{"3", "1", "2"})) << run.out;
  EXPECT_EQ(scratch.read("qvxwork.txt"), "");
}

TEST(WorkFileLoop, ErrorsLeaveTheWorkFileAsItWas) {
  struct case_t {
    std::string work;
    std::string message;
    const char *sieve;
  } cases[] = {
      {"1000\n2,3\n", "Malformed first line in `qvxwork.txt'.", TINY_SIEVE},
      {"\n\nx\n", "Malformed first line in `qvxwork.txt'.", TINY_SIEVE},
      {"5,5\n", "Bad range 5,5 in `qvxwork.txt'.", TINY_SIEVE},
      {"7-3\n", "Bad range 7,3 in `qvxwork.txt'.", TINY_SIEVE},
      {"4611686018,4611686019\n", "Range end 4611686019 too high in `qvxwork.txt'.", TINY_SIEVE},
      {"0,1\n", "Range end 1 too low in `qvxwork.txt'.", "ABCD 4000000000*5^$a-1 [5]\n"},
      {"1000,18446744073709551617\n", "Malformed first line in `qvxwork.txt'.", TINY_SIEVE},
      {"-1000,1001\n", "Malformed first line in `qvxwork.txt'.", TINY_SIEVE},
      {"1000,1001\0\n"s, "Malformed first line in `qvxwork.txt'.", TINY_SIEVE},
  };
  for (const case_t &c : cases) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", c.sieve);
    scratch.write("qvxwork.txt", c.work);
    run_result_t run = scratch.run({"-Z"});
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_TRUE(ends_with_text(screen_lines(run.out), "ERROR: " + c.message + "\n"))
        << run.out;
    EXPECT_NE(scratch.read("quorvex.log").find("ERROR: " + c.message), std::string::npos);
    EXPECT_EQ(scratch.read("qvxwork.txt"), c.work);
  }
}

TEST(WorkFileLoop, LowRangeStartWarnsTwice) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 4000000000*5^$a-1 [5]\n");
  scratch.write("qvxwork.txt", "0,1\n");
  run_result_t run = scratch.run({"-Z"});
  EXPECT_TRUE(ends_with_text(screen_lines(run.out),
                             "WARNING: Range start 0 too low in `qvxwork.txt'.\n"
                             "WARNING: Starting sieve at p=4000000001.\n"
                             "ERROR: Range end 1 too low in `qvxwork.txt'.\n"))
      << run.out;
}

// With -s the same range starts at 3, without the warnings: the start
// report shows it, and a stop by SIGINT keeps the range for the next start.
TEST(WorkFileLoop, SmallPrimesStartAtThree) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 4000000000*5^$a-1 [5]\n1\n1\n");
  scratch.write("qvxwork.txt", "0,1\n");
  const pid_t child = scratch.start({"-Z", "-s"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_text(scratch.stdout_path()).find("quorvex started: ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(child, SIGINT);
  run_result_t run = scratch.finish(child);
  EXPECT_NE(run.out.find("quorvex started: 5 <= n <= 7, 3 <= p <= 1000000000"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
  EXPECT_EQ(scratch.read("qvxwork.txt"), "0,1\n");
}

TEST(WorkFileLoop, MissingWorkFile) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", TINY_SIEVE);
  run_result_t run = scratch.run({"-Z", "-u", "3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ends_with_text(run.out, "\nERROR: Failed to open input file `qvxwork-3.txt'.\n"))
      << run.out;
  EXPECT_NE(scratch.read("quorvex-3.log").find("ERROR: Failed to open input file"),
            std::string::npos);
}

TEST(WorkFileLoop, ReadErrorOnAFolder) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", TINY_SIEVE);
  mkdir(scratch.path("qvxwork.txt").c_str(), 0755);
  run_result_t run = scratch.run({"-Z"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ends_with_text(run.out, "ERROR: Error while reading `qvxwork.txt'.\n")) << run.out;
}

TEST(WorkFileLoop, EmptyWorkFileMeansNoMoreWork) {
  for (const char *work : {"", " \n\n\t \n"}) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", TINY_SIEVE);
    scratch.write("qvxwork.txt", work);
    run_result_t run = scratch.run({"-Z"});
    EXPECT_EQ(run.status, 0);
    std::string screen = screen_lines(run.out);
    EXPECT_NE(screen.find("\nNo more work in `qvxwork.txt'.\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("started:"), std::string::npos) << screen;
    EXPECT_EQ(scratch.read("qvxwork.txt"), work);
  }
}

TEST(WorkFileLoop, HighestRangeEndPassesTheChecks) {
  // An unreadable checkpoint stops the run right after the range checks.
  scratch_t scratch;
  scratch.write("qvxdata.txt", TINY_SIEVE);
  scratch.write("qvxwork.txt", "4611686017,4611686018\n");
  scratch.write("checkpoint.txt", "");
  run_result_t run = scratch.run({"-Z"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ends_with_text(run.out, "ERROR: Cannot read checkpoint from `checkpoint.txt'.\n"))
      << run.out;
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    count++;
  return count;
}

TEST(WorkFileLoop, FinishedLinesAreRemovedOneByOne) {
  std::string rest = "stop here\n";
  for (int i = 0; i < 1500; i++) rest += std::to_string(i) + "," + std::to_string(i + 1) + "\n";
  rest += std::string(300, 'w') + "\n\n\t \nlast line without a line end";
  std::string work = "0,1 first range\n\n  0-1 second range " + std::string(200, 's') + "\n" +
                     "0 1\n" + rest;
  scratch_t scratch;
  scratch.write("qvxdata.txt", TINY_SIEVE);
  scratch.write("qvxwork.txt", work);
  run_result_t run = scratch.run({"-Z"});
  // Three ranges, then the line that is no range.
  EXPECT_EQ(run.status, 1);
  std::string screen = screen_lines(run.out);
  EXPECT_EQ(count_of(screen, "WARNING: Range start 0 too low in `qvxwork.txt'.\n"), 3u) << screen;
  EXPECT_EQ(count_of(screen, "started: 1 <= n <= 2, 999999001 <= p <= 1000000000\n"), 3u)
      << screen;
  EXPECT_EQ(count_of(screen, "stopped: at p=1000000000 because range is complete.\n"), 3u);
  EXPECT_TRUE(ends_with_text(screen, "ERROR: Malformed first line in `qvxwork.txt'.\n"));
  EXPECT_EQ(scratch.read("qvxwork.txt"), rest);
  EXPECT_FALSE(scratch.exists("checkpoint.txt"));
  EXPECT_EQ(scratch.files(),
            (std::vector<std::string>{"quorvex.log", "qvxdata.txt", "qvxwork.txt"}));
}

TEST(WorkFileLoop, LastRangeEndsWithNoMoreWork) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", TINY_SIEVE);
  scratch.write("qvxwork.txt", "0,1\n");
  run_result_t run = scratch.run({"-Z"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(scratch.read("qvxwork.txt"), "");
  EXPECT_NE(screen_lines(run.out).find("\nNo more work in `qvxwork.txt'.\n"), std::string::npos)
      << run.out;
}

struct term_t {
  uint64_t k;
  uint32_t n;
  int c;
};

// The factor lines a brute-force search finds for terms and primes p0..p1.
std::string expected_factors(const std::vector<term_t> &terms, uint64_t p0, uint64_t p1) {
  std::string lines;
  for (uint64_t p = p0; p <= p1; p++) {
    if (!is_prime(p)) continue;
    for (const term_t &t : terms) {
      uint64_t value = (uint64_t)((u128)t.k * powmod_exact(5, t.n, p) % p);
      if ((value + (t.c > 0 ? 1 : p - 1)) % p == 0)
        lines += std::to_string(p) + " | " + std::to_string(t.k) + "*5^" + std::to_string(t.n) +
                 (t.c > 0 ? "+1" : "-1") + "\n";
    }
  }
  return lines;
}

// A term with a factor in the quick range: k = 5^-n mod p, so that p
// divides k*5^n-1, for the largest prime p below 10^9 and an even k.
std::vector<term_t> terms_with_a_factor() {
  const uint64_t p = 999999937;
  std::vector<term_t> terms = {{999999000, 1, 1}, {999999000, 2, 1}};
  for (uint32_t n = 10;; n++) {
    uint64_t k = powmod_exact(powmod_exact(5, n, p), p - 2, p);
    if (k % 2 == 0) {
      terms.push_back({k, n, -1});
      return terms;
    }
  }
}

std::string sieve_text(const std::vector<term_t> &terms) {
  return "ABCD 999999000*5^$a+1 [1]\n1\nABCD " + std::to_string(terms[2].k) + "*5^$a-1 [" +
         std::to_string(terms[2].n) + "]\n";
}

TEST(WorkFileLoop, FactorsFileOfTheRange) {
  std::vector<term_t> terms = terms_with_a_factor();
  uint64_t start = std::max<uint64_t>(999999000, terms[2].k) + 1;
  std::string factors = expected_factors(terms, start, 1000000000);
  ASSERT_NE(factors.find("999999937 | "), std::string::npos);
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_text(terms));
  scratch.write("qvxwork-7.txt", "0,1\n");
  run_result_t run = scratch.run({"-Z", "-u", "7"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(scratch.read("factors0-7.txt"), factors);
  std::string screen = screen_lines(run.out);
  EXPECT_NE(screen.find("Please send `factors0-7.txt' to " QUORVEX_FACTOR_EMAIL ".\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(scratch.read("qvxwork-7.txt"), "");
  EXPECT_NE(screen.find("\nNo more work in `qvxwork-7.txt'.\n"), std::string::npos);
  EXPECT_NE(scratch.read("quorvex-7.log").find("stopped: at p=1000000000 because range is complete."),
            std::string::npos);
}

TEST(WorkFileLoop, RangeWithoutFactorsAsksForNothing) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", TINY_SIEVE);
  ASSERT_EQ(expected_factors({{999999000, 1, 1}, {999999000, 2, 1}}, 999999001, 1000000000), "");
  scratch.write("qvxwork.txt", "0,1\n");
  run_result_t run = scratch.run({"-Z"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("Please send"), std::string::npos);
  EXPECT_FALSE(scratch.exists("factors0.txt"));
}

TEST(RangeMode, FactorsFileTakesTheUid) {
  std::vector<term_t> terms = terms_with_a_factor();
  uint64_t start = std::max<uint64_t>(999999000, terms[2].k) + 1;
  scratch_t scratch;
  scratch.write("qvxdata.txt", sieve_text(terms));
  run_result_t run =
      scratch.run({"-Z", "-u", "7", "-p", std::to_string(start), "-P", "1000000000"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(scratch.read("factors-7.txt"), expected_factors(terms, start, 1000000000));
  EXPECT_EQ(run.out.find("Please send"), std::string::npos);
  EXPECT_FALSE(scratch.exists("checkpoint-7.txt"));
}

// The range after blank lines is sieved once, the lines up to it removed;
// a stop by signal in the next range leaves that range's line in place.
TEST(WorkFileLoop, RangeAfterBlankLines) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", "ABCD 1234*5^$a+1 [1]\n1\n");
  scratch.write("qvxwork.txt", "\n\n1000,1001\n2000,2001\n");
  // The first range resumes close to its end, so it is quick.
  scratch.write("checkpoint.txt", "pmin=1000999999000,factor_count=0,cpu_secs=0.5\n");
  pid_t child = scratch.start({"-Z"});
  // Once the work file is rewritten the second range runs: stop it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (scratch.read("qvxwork.txt") != "2000,2001\n" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(child, SIGTERM);
  run_result_t run = scratch.finish(child);
  EXPECT_EQ(run.signal, SIGTERM) << run.out;
  EXPECT_EQ(scratch.read("qvxwork.txt"), "2000,2001\n");
  std::string screen = screen_lines(run.out);
  EXPECT_EQ(count_of(screen, "Resuming from checkpoint pmin=1000999999000 in `checkpoint.txt'."),
            1u)
      << screen;
  EXPECT_EQ(count_of(screen, "started: 1 <= n <= 2, 1000999999000 <= p <= 1001000000000\n"), 1u)
      << screen;
  EXPECT_EQ(count_of(screen, "started: 1 <= n <= 2, 2000000000000 <= p <= 2001000000000\n"), 1u)
      << screen;
  EXPECT_EQ(count_of(screen, "because SIGTERM was received."), 1u) << screen;
  // The second range's checkpoint lies inside it.
  uint64_t checkpoint = 0;
  ASSERT_EQ(sscanf(scratch.read("checkpoint.txt").c_str(), "pmin=%" SCNu64, &checkpoint), 1);
  EXPECT_GT(checkpoint, UINT64_C(2000000000000));
  EXPECT_LT(checkpoint, UINT64_C(2001000000000));
}

// A work file kept in a shared folder behind a link: the finished line is
// removed from the shared file, which keeps its permission bits, and the
// link stays.
TEST(WorkFileLoop, RewritesThroughTheLinkWithTheModeKept) {
  for (mode_t mode : {0600, 0664}) {
    scratch_t scratch;
    scratch.write("qvxdata.txt", TINY_SIEVE);
    mkdir(scratch.path("shared").c_str(), 0755);
    scratch.write("shared/work.txt", "0,1\n");
    chmod(scratch.path("shared/work.txt").c_str(), mode);
    ASSERT_EQ(symlink(scratch.path("shared/work.txt").c_str(), scratch.path("qvxwork.txt").c_str()),
              0);
    run_result_t run = scratch.run({"-Z"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(scratch.read("shared/work.txt"), "");
    struct stat info;
    ASSERT_EQ(lstat(scratch.path("qvxwork.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(scratch.path("shared/work.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(std::filesystem::directory_iterator(scratch.path("shared"))->path().filename(),
              "work.txt");
  }
}

// The finished line cannot be removed where the work file's folder cannot be
// written: the run ends before the next range, the file as it was.
TEST(WorkFileLoop, UnwritableFolderEndsTheRun) {
  scratch_t scratch;
  scratch.write("qvxdata.txt", TINY_SIEVE);
  read_only_folder_t locked(scratch.path("locked"));
  if (!locked.usable()) GTEST_SKIP() << "cannot mount a tmpfs here";
  scratch.write("locked/work.txt", "0,1\n");
  ASSERT_TRUE(locked.lock());
  ASSERT_EQ(symlink("locked/work.txt", scratch.path("qvxwork.txt").c_str()), 0);
  run_result_t run = scratch.run({"-Z"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ends_with_text(run.out, "ERROR: Failed to open output file `qvxwork.txt'.\n"))
      << run.out;
  EXPECT_EQ(scratch.read("qvxwork.txt"), "0,1\n");
}

}  // namespace

// The work-file loop: one range A,B (in units of 10^9) per line of the work
// file, sieved in file order, each finished line removed, until no range is
// left. Entered from the run flow once the sieve is ready.
#include "cli/work_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "arith/modulus_limit.h"
#include "base/file_lock.h"
#include "base/file_replace.h"
#include "driver/sieve_range.h"
#include "base/output.h"
#include "base/settings.h"
#include "base/cpu.h"
#include "env/events.h"
#include "env/report.h"
#include "commit/commit.h"
#include "subseq/subseq.h"

static const uint64_t RANGE_UNIT = 1000000000;
static const uint64_t RANGE_END_LIMIT = (MODULUS_LIMIT - 1) / RANGE_UNIT;  // B*10^9 < 2^62

// White space as scanf skips it; the line ends passed are counted.
static int skip_space(FILE *stream, uint32_t *line_ends) {
  int ch;
  while ((ch = getc(stream)) != EOF && isspace(ch))
    if (ch == '\n') ++*line_ends;
  return ch;
}

// An unsigned 64-bit number starting with ch, as the conversion %llu takes
// it (an optional sign, decimal digits), except that a value that does not
// fit, or a minus sign, which would wrap it, makes no number. Returns the
// character after it; *fits tells whether a number was read.
static int take_number(FILE *stream, int ch, uint64_t *value, bool *fits) {
  bool minus = ch == '-';
  if (ch == '+' || ch == '-') ch = getc(stream);
  *fits = ch >= '0' && ch <= '9';
  uint64_t x = 0;
  for (; ch >= '0' && ch <= '9'; ch = getc(stream)) {
    uint64_t digit = (uint64_t)(ch - '0');
    if (x > (UINT64_MAX - digit) / 10) *fits = false;
    x = x * 10 + digit;
  }
  if (minus) *fits = false;
  *value = x;
  return ch;
}

static bool is_separator(int ch) { return ch == '-' || ch == ',' || ch == '\t' || ch == ' '; }

work_scan_t scan_work_range(FILE *stream, uint64_t *a, uint64_t *b, uint32_t *range_line) {
  uint32_t line_ends = 0;
  bool fits = false;
  int ch = skip_space(stream, &line_ends);
  if (ch == EOF) return ferror(stream) ? WORK_READ_ERROR : WORK_EMPTY;
  ch = take_number(stream, ch, a, &fits);
  if (fits && is_separator(ch)) {
    while (is_separator(ch)) ch = getc(stream);
    if (isspace(ch)) {
      ungetc(ch, stream);
      ch = skip_space(stream, &line_ends);
    }
    ch = take_number(stream, ch, b, &fits);
    // The rest of the line is ignored, unless it holds a NUL byte: that is
    // no text file.
    for (; fits && ch != EOF && ch != '\n'; ch = getc(stream))
      if (ch == '\0') fits = false;
  } else {
    fits = false;
  }
  if (ferror(stream)) return WORK_READ_ERROR;
  if (!fits) return WORK_MALFORMED;
  *range_line = line_ends;
  return WORK_RANGE;
}

std::string first_lines(const std::string &text, uint32_t line_count) {
  size_t end = 0;
  for (; line_count > 0 && end < text.size(); line_count--) {
    size_t line_end = text.find('\n', end);
    end = line_end == std::string::npos ? text.size() : line_end + 1;
  }
  return text.substr(0, end);
}

// The line of text that starts at *at, without its line end; *at moves to
// the next line. False at the end of the text.
static bool next_line(const std::string &text, size_t *at, std::string_view *line) {
  if (*at >= text.size()) return false;
  size_t line_end = text.find('\n', *at);
  if (line_end == std::string::npos) line_end = text.size();
  *line = std::string_view(text).substr(*at, line_end - *at);
  *at = line_end + 1;
  return true;
}

bool remove_range_lines(const std::string &text, const std::string &range_lines,
                        std::string *rest) {
  for (size_t start = 0; start < text.size();) {
    size_t at = start, range_at = 0;
    std::string_view line, range_line;
    bool equal = true;
    while (equal && next_line(range_lines, &range_at, &range_line))
      equal = next_line(text, &at, &line) && line == range_line;
    if (equal) {
      *rest = text.substr(0, start) + (at < text.size() ? text.substr(at) : std::string());
      return true;
    }
    size_t line_end = text.find('\n', start);
    if (line_end == std::string::npos) break;
    start = line_end + 1;
  }
  return false;
}

// The whole work file, read through fd; fatal on a read error.
static std::string read_work_file(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) text.append(buffer, (size_t)got);
  if (got < 0) {
    close(fd);
    fatal_error("Error while reading `%s'.", file_names.work);
  }
  return text;
}

// The work file, open and locked as a cooperating editor locks it: shared
// to read it, exclusive to rewrite it. A file system without locks costs a
// warning, once.
static int open_work_file(int operation) {
  static bool warned = false;
  lock_result_t result;
  int fd = open_locked(file_names.work, O_RDONLY, operation, &result);
  if (fd < 0) fatal_error("Failed to open %sput file `%s'.", "in", file_names.work);
  if (result == LOCK_UNSUPPORTED && !warned) {
    warned = true;
    print_warning("Could not lock `%s': lines that other programs write to it meanwhile may be "
                  "lost.",
                  file_names.work);
  }
  return fd;
}

// Rewrites the work file without the finished range's own lines, read
// afresh under the lock: lines that other programs appended or inserted
// while the range ran stay as they stand. The lock is let go only once the
// new content has replaced the file, whole.
static void remove_finished_lines(const std::string &range_lines) {
  int fd = open_work_file(LOCK_EX);
  std::string rest;
  if (!remove_range_lines(read_work_file(fd), range_lines, &rest)) {
    close(fd);  // its lines are gone already: nothing to remove
    return;
  }
  file_replacement_t replacement;
  FILE *out = replacement_open(&replacement, file_names.work, "w");
  if (!out) {
    close(fd);
    fatal_error("Failed to open %sput file `%s'.", "out", file_names.work);
  }
  fwrite(rest.data(), 1, rest.size(), out);
  replace_result_t result = replacement_commit(&replacement);
  close(fd);
  switch (result) {
    case REPLACE_DONE: break;
    case REPLACE_WRITE_FAILED: fatal_error("Failed to write `%s'.", file_names.work);
    case REPLACE_RENAME_FAILED: fatal_error("Failed to replace `%s'.", file_names.work);
  }
}

// One pass: false when the work file holds no range.
static bool sieve_next_range(split_t &split) {
  console_print(false, "Reading project work file `%s' ...", file_names.work);
  int fd = open_work_file(LOCK_SH);
  const std::string text = read_work_file(fd);
  close(fd);
  uint64_t a = 0, b = 0;
  uint32_t range_line = 0;
  work_scan_t scan = WORK_EMPTY;
  if (!text.empty()) {
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    if (stream == nullptr) fatal_error("Error while reading `%s'.", file_names.work);
    scan = scan_work_range(stream, &a, &b, &range_line);
    fclose(stream);
  }
  switch (scan) {
    case WORK_EMPTY: console_print(true, "No more work in `%s'.", file_names.work); return false;
    case WORK_MALFORMED: fatal_error("Malformed first line in `%s'.", file_names.work);
    case WORK_READ_ERROR: fatal_error("Error while reading `%s'.", file_names.work);
    case WORK_RANGE: break;
  }
  if (!(a < b)) fatal_error("Bad range %" PRIu64 ",%" PRIu64 " in `%s'.", a, b, file_names.work);
  if (b > RANGE_END_LIMIT)
    fatal_error("Range end %" PRIu64 " too high in `%s'.", b, file_names.work);

  free(file_names.factors);
  char base[32];
  snprintf(base, sizeof base, "factors%" PRIu64, a);
  file_names.factors = make_file_name(base, "txt", file_names.uid);

  prime_range.pmax = b * RANGE_UNIT;
  prime_range.requested_start = a * RANGE_UNIT;
  if (prime_range.small_primes) {
    prime_range.pmin = a * RANGE_UNIT < FIRST_SIEVE_PRIME ? FIRST_SIEVE_PRIME : a * RANGE_UNIT;
  } else if (split.kmax < a * RANGE_UNIT) {
    prime_range.pmin = a * RANGE_UNIT;
  } else {
    prime_range.pmin = (uint64_t)split.kmax + 1;
    print_warning("Range start %" PRIu64 " too low in `%s'.", a, file_names.work);
    print_warning("Starting sieve at p=%" PRIu64 ".", prime_range.pmin);
  }
  if (!(prime_range.pmin < prime_range.pmax))
    fatal_error("Range end %" PRIu64 " too low in `%s'.", b, file_names.work);

  prime_range.start = prime_range.pmin;
  factor_count = 0;
  set_cpu_seconds(0);
  prime_range.pmin = resume_checkpoint(split, prime_range.pmin, prime_range.pmax);
  notify_event(EVENT_RESTART_TIMERS);
  sieve_range(split);

  if (factor_count != 0)
    console_print(true, "Please send `%s' to %s.", file_names.factors, QUORVEX_FACTOR_EMAIL);
  remove_finished_lines(first_lines(text, range_line + 1));
  return true;
}

void run_work_file(split_t &split) {
  file_names.work = make_file_name(WORK_FILE_BASE, WORK_FILE_EXTENSION, file_names.uid);
  while (sieve_next_range(split)) {
  }
  finish_sieve();
}

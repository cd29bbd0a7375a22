// The work-file loop: one range A,B (in units of 10^9) per line of the work
// file, sieved in file order, each finished line removed, until no range is
// left. Entered from the run flow once the sieve is ready.
#include "cli/work_file.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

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
static const uint64_t RANGE_END_LIMIT = 4611686018;  // B*10^9 < 2^62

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

bool copy_after_lines(FILE *stream, FILE *out, uint32_t line_count) {
  int ch;
  while (line_count > 0 && (ch = getc(stream)) != EOF)
    if (ch == '\n') line_count--;
  char buffer[4096];
  size_t length;
  while ((length = fread(buffer, 1, sizeof buffer, stream)) > 0)
    if (fwrite(buffer, 1, length, out) != length) break;
  return !ferror(stream);
}

// Rewrites the work file without its first line_count lines. The file is
// read afresh, so lines appended while the range ran are kept; the new
// content replaces the file only once written whole, so a failure never
// leaves the work file cut short.
static void remove_finished_lines(uint32_t line_count) {
  FILE *in = open_stream(work_file_name, "r", fatal_error);
  file_replacement_t replacement;
  FILE *out = replacement_open(&replacement, work_file_name, "w");
  if (!out) {
    close_stream(in, work_file_name);
    fatal_error("Failed to open %sput file `%s'.", "out", work_file_name);
  }
  bool read_ok = copy_after_lines(in, out, line_count);
  close_stream(in, work_file_name);
  if (!read_ok) {
    replacement_abandon(&replacement);
    fatal_error("Error while reading `%s'.", work_file_name);
  }
  switch (replacement_commit(&replacement)) {
    case REPLACE_DONE: break;
    case REPLACE_WRITE_FAILED: fatal_error("Failed to write `%s'.", work_file_name);
    case REPLACE_RENAME_FAILED: fatal_error("Failed to replace `%s'.", work_file_name);
  }
}

// One pass: false when the work file holds no range.
static bool sieve_next_range() {
  console_print(false, "Reading project work file `%s' ...", work_file_name);
  FILE *stream = open_stream(work_file_name, "r", fatal_error);
  uint64_t a = 0, b = 0;
  uint32_t range_line = 0;
  work_scan_t scan = scan_work_range(stream, &a, &b, &range_line);
  close_stream(stream, work_file_name);
  switch (scan) {
    case WORK_EMPTY:
      console_print(true, "No more work in `%s'.", work_file_name);
      return false;
    case WORK_MALFORMED: fatal_error("Malformed first line in `%s'.", work_file_name);
    case WORK_READ_ERROR: fatal_error("Error while reading `%s'.", work_file_name);
    case WORK_RANGE: break;
  }
  if (!(a < b))
    fatal_error("Bad range %" PRIu64 ",%" PRIu64 " in `%s'.", a, b, work_file_name);
  if (b > RANGE_END_LIMIT)
    fatal_error("Range end %" PRIu64 " too high in `%s'.", b, work_file_name);

  free(factors_file_name);
  char base[32];
  snprintf(base, sizeof base, "factors%" PRIu64, a);
  factors_file_name = make_file_name(base, "txt", uid);

  pmax = b * RANGE_UNIT;
  requested_start = a * RANGE_UNIT;
  if (small_primes) {
    pmin = a * RANGE_UNIT < FIRST_SIEVE_PRIME ? FIRST_SIEVE_PRIME : a * RANGE_UNIT;
  } else if (kmax < a * RANGE_UNIT) {
    pmin = a * RANGE_UNIT;
  } else {
    pmin = (uint64_t)kmax + 1;
    print_warning("Range start %" PRIu64 " too low in `%s'.", a, work_file_name);
    print_warning("Starting sieve at p=%" PRIu64 ".", pmin);
  }
  if (!(pmin < pmax)) fatal_error("Range end %" PRIu64 " too low in `%s'.", b, work_file_name);

  range_start = pmin;
  factor_count = 0;
  set_cpu_seconds(0);
  pmin = resume_checkpoint(pmin, pmax);
  notify_event(EVENT_RESTART_TIMERS);
  sieve_range();

  if (factor_count != 0)
    console_print(true, "Please send `%s' to %s.", factors_file_name, QUORVEX_FACTOR_EMAIL);
  remove_finished_lines(range_line + 1);
  return true;
}

void run_work_file() {
  work_file_name = make_file_name("qvxwork", "txt", uid);
  while (sieve_next_range()) {
  }
  finish_sieve();
}

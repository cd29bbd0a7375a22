// The factors file read back line by line: each line parsed exactly as the
// factor report writes it and its factor confirmed with verify_factor, so
// that a tampered or torn line is reported and never acted on.
#include "sieve_file/factors_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "base/host_hooks.h"

#include "arith/modulus_limit.h"
#include "arith/verify_factor.h"
#include "base/decimal.h"
#include "sieve_file/sequences.h"

// Reading fills a fixed buffer one line at a time and passes it through parse_factor_line, and
// only a line judged good reaches the caller's action. The parser keeps no state, so
// mend_factors_file relies on the same verdict to tell whether an unended last line is cut or
// completed. Mending changes the file and has to happen before new lines are appended, while
// reading leaves it as it is. The small take helpers move a shared cursor and report the first
// mismatch, which lets the parser chain them.
static bool take_number(const char *&at, const char *end, uint64_t max, uint64_t *value) {
  return take_decimal(at, end, max, value) == DECIMAL_FITS;
}

static bool take_text(const char *&at, const char *end, const char *text) {
  for (; *text != '\0'; text++, at++)
    if (at == end || *at != *text) return false;
  return true;
}

static bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

factor_line_status_t parse_factor_line(const char *text, size_t length, factor_line_t *line) {
  const char *at = text, *end = text + length;
  while (at != end && is_blank(*at)) at++;
  if (at == end) return FACTOR_LINE_BLANK;
  // The blank scan moved the cursor. Starting over makes a line with leading blanks fail at its
  // first number.
  at = text;
  uint64_t p, k, n;
  if (!take_number(at, end, UINT64_MAX, &p) || !take_text(at, end, " | ") ||
      !take_number(at, end, UINT32_MAX, &k) || !take_text(at, end, "*5^") ||
      !take_number(at, end, UINT32_MAX, &n) || at == end || (*at != '+' && *at != '-'))
    return FACTOR_LINE_MALFORMED;
  int32_t c = *at++ == '+' ? 1 : -1;
  // Just one digit is taken here, so "+12" leaves the 2 behind and fails the end test below.
  if (!take_text(at, end, "1")) return FACTOR_LINE_MALFORMED;
  while (at != end && is_blank(*at)) at++;
  if (at != end) return FACTOR_LINE_MALFORMED;
  *line = {p, (uint32_t)k, c, (uint32_t)n};
  // The range test comes first, so that the two calls below get only 1 < p < MODULUS_LIMIT.
  if (p <= 1 || p >= MODULUS_LIMIT) return FACTOR_LINE_OUT_OF_RANGE;
  if (!factor_below_term(p, line->k, c, line->n)) return FACTOR_LINE_NOT_BELOW;
  if (!verify_factor(line->k, c, line->n, p)) return FACTOR_LINE_NOT_DIVIDING;
  return FACTOR_LINE_GOOD;
}

static const char *status_reason(factor_line_status_t status) {
  switch (status) {
    case FACTOR_LINE_OUT_OF_RANGE: return "Factor out of range";
    case FACTOR_LINE_NOT_BELOW: return "Factor not below its term";
    case FACTOR_LINE_NOT_DIVIDING: return "Factor does not divide its term";
    default: return "Malformed line";
  }
}

static const char *plural(uint32_t count) { return count == 1 ? "" : "s"; }

bool read_factors_file(const char *file_name, failure_action_t on_failure,
                       factor_line_action_t action, void *context) {
  FILE *stream = open_stream(file_name, "r", on_failure);
  if (stream == nullptr) return false;
  // A file ends; a device or a pipe may send NUL bytes without end.
  struct stat info;
  // A failed fstat counts as not regular, so the first NUL byte then ends the reading.
  const bool regular = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
  // The current run of lines that hold NUL bytes, as a crash leaves a block
  // of zeros: warned about once, when it ends.
  uint32_t damaged_first = 0, damaged_count = 0;
  // Runs before the next line free of NUL bytes, before an early stop and at the end. The count
  // goes back to 0, so a repeated call prints nothing.
  auto report_damage = [&] {
    if (damaged_count == 0) return;
    print_warning("Line %u: NUL byte in factors file `%s', %u line%s skipped.", damaged_first,
                  file_name, damaged_count, plural(damaged_count));
    damaged_count = 0;
  };
  char text[FACTOR_LINE_MAX + 1];
  uint32_t number = 0;
  int ch = 0;
  while (ch != EOF) {
    // One line: its first FACTOR_LINE_MAX + 1 characters are kept, which
    // is enough to see that it is too long.
    size_t length = 0;
    bool holds_nul = false;
    while ((ch = getc_unlocked(stream)) != EOF && ch != '\n') {
      if (ch == '\0') {
        holds_nul = true;
        if (!regular) break;
      }
      // The rest of an overlong line is read but dropped: with 500 characters, length stops at
      // 128, one above FACTOR_LINE_MAX.
      if (length < sizeof text) text[length++] = (char)ch;
    }
    // Nothing follows the last line end. A last line without one has length > 0 and is still
    // handled before the loop ends.
    if (ch == EOF && length == 0) break;
    number++;
    if (holds_nul && !regular) {
      report_damage();
      print_warning("Line %u: NUL byte in factors file `%s', the rest is not read.", number,
                    file_name);
      break;
    }
    if (holds_nul) {
      if (damaged_count++ == 0) damaged_first = number;
      continue;
    }
    report_damage();
    factor_line_t line;
    // A cut-off line must not reach the parser, since its kept part alone could look good.
    factor_line_status_t status = length > FACTOR_LINE_MAX ? FACTOR_LINE_MALFORMED
                                                           : parse_factor_line(text, length, &line);
    if (status == FACTOR_LINE_GOOD)
      action(line, context);
    else if (status != FACTOR_LINE_BLANK)
      print_warning("Line %u: %s in factors file `%s'.", number, status_reason(status), file_name);
  }
  report_damage();
  // getc_unlocked returns EOF for a read error too, so only ferror tells them apart. Good lines
  // before the error have already gone to action.
  if (ferror(stream)) {
    fclose(stream);
    fatal_error("Error while reading `%s'.", file_name);
  }
  fclose(stream);
  return true;
}

void mend_factors_file(const char *file_name) {
  int fd = open(resolved_file_name(file_name).c_str(), O_RDWR);
  if (fd < 0) return;
  char tail[FACTOR_LINE_MAX + 1];
  // This leaves the file offset at the end and pread does not move it, so the single write below
  // appends. A failed seek gives -1, which the size > 0 test stops.
  off_t size = lseek(fd, 0, SEEK_END);
  size_t length = size < (off_t)sizeof tail ? (size_t)size : sizeof tail;
  if (size > 0 && pread(fd, tail, length, size - (off_t)length) == (ssize_t)length &&
      tail[length - 1] != '\n') {
    size_t start = length;
    while (start > 0 && tail[start - 1] != '\n') start--;
    factor_line_t line;
    // The line's start must lie in the tail: after a line end, or at the start of the file.
    // Otherwise the line is longer than a factor line and is kept. In a file of 1000 bytes with
    // start at 100, the last 28 bytes are judged and, if bad, the file is cut to 972.
    bool torn = (start > 0 || (off_t)length == size) &&
                parse_factor_line(tail + start, length - start, &line) != FACTOR_LINE_GOOD;
    if (torn) {
      if (ftruncate(fd, size - (off_t)(length - start)) == 0)
        print_warning("Factors file `%s' ends in a torn line: it is cut.", file_name);
    } else if (write(fd, "\n", 1) != 1) {
      print_warning("Could not write to factors file `%s'.", file_name);
    }
  }
  close(fd);
}

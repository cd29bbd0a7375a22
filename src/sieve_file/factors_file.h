// The factors file read back: its lines "P | K*5^N+C", as the factor report
// writes them, parsed exactly and each factor confirmed independently. A
// resumed range reads the factors it already found; applying factors to the
// sieve file reads the files it is given.
#pragma once
#include <cstdint>
#include <cstddef>

#include "base/output.h"

// The longest factor line, "P | K*5^N+C" at 20 + 3 + 10 + 3 + 10 + 2
// characters, and room for blanks after it; a longer line is no factor line.
constexpr size_t FACTOR_LINE_MAX = 127;

// One factor line: the prime p divides the term k*5^n+c.
struct factor_line_t {
  uint64_t p;
  uint32_t k;
  int32_t c;  // +1 or -1
  uint32_t n;
};

enum factor_line_status_t {
  FACTOR_LINE_GOOD,
  FACTOR_LINE_BLANK,         // nothing but blanks: skipped without a word
  FACTOR_LINE_MALFORMED,     // not "P | K*5^N+C" with numbers that fit
  FACTOR_LINE_OUT_OF_RANGE,  // P <= 1 or P >= 2^62
  FACTOR_LINE_NOT_BELOW,     // P >= the term: a term is no factor of itself
  FACTOR_LINE_NOT_DIVIDING   // P does not divide the term
};

// Parses the length characters of one line (its line end taken off) and
// checks its factor.
//   Form: P, " | ", K, "*5^", N, "+1" or "-1", then nothing but blanks,
//   tabs or a carriage return. P, K and N are decimal digits only (no sign,
//   no blank before them) and must fit their types: P 64 bits, K and N 32
//   bits. Anything else, a NUL byte included, is FACTOR_LINE_MALFORMED.
//   Checks, in this order: 1 < P < 2^62; P below the term K*5^N+C; P
//   divides the term (verify_factor).
// *line is filled whenever the line parses, whatever the checks say.
factor_line_status_t parse_factor_line(const char *text, size_t length, factor_line_t *line);

// Called once for each good line, in file order.
typedef void (*factor_line_action_t)(const factor_line_t &line, void *context);

// Reads file_name line by line and hands each good line to action. Every
// other line, except a blank one, is the warning "Line %u: %s in factors
// file `%s'." (line number, reason, file name) and changes nothing. A line
// longer than any factor line is malformed. Lines holding NUL bytes, which
// no text file holds but a crash may leave as a block of zeros, are skipped
// up to the next line end, each run of them with the warning "Line %u: NUL
// byte in factors file `%s', %u line%s skipped." (its first line and their
// count); from a device or a pipe, which may send them without end, a NUL
// byte ends the reading with "Line %u: NUL byte in factors file `%s', the
// rest is not read.". Returns false when the file cannot be
// opened, after calling on_failure (open_stream's failure action, may be
// null: a missing file is then no error). A read error is fatal: "Error
// while reading `%s'.".
bool read_factors_file(const char *file_name, failure_action_t on_failure,
                       factor_line_action_t action, void *context);

// A run killed while it appended a line (the kernel may stop a write at a
// page boundary) leaves the file ending inside that line. Before lines are
// appended again: a torn last line, one that is no good factor line and not
// longer than one, is cut with the warning "Factors file `%s' ends in a
// torn line: it is cut."; any other unended last line gets its line end, so
// that the next line is not glued to it. A missing file is left alone.
void mend_factors_file(const char *file_name);

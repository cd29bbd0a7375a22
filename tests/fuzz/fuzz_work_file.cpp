// Fuzz target: the work file's range reader and the removal of a finished
// range. The scan is checked against a plain parse of "A<separators>B"
// written here, and the rest of the file against the input: removing the
// range must keep every later line byte for byte.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/output.h"
#include "cli/work_file.h"
#include "fuzz_support.h"

struct plain_scan_t {
  work_scan_t result;
  uint64_t a, b;
  size_t end;  // just after B
};

// One unsigned decimal as scanf's %u conversion takes it, from text[*at],
// except that a minus sign or a value beyond 64 bits makes no number.
// 1: converted; 0: no number here; -1: nothing but white space is left.
static int plain_number(const std::string &text, size_t *at, uint64_t *value) {
  size_t i = *at;
  while (i < text.size() && isspace((unsigned char)text[i])) i++;
  if (i == text.size()) return -1;
  if (text[i] == '-') return 0;
  if (text[i] == '+') i++;
  size_t start = i;
  if (i == text.size() || !isdigit((unsigned char)text[i])) return 0;
  while (i < text.size() && isdigit((unsigned char)text[i])) i++;
  errno = 0;
  *value = strtoull(text.substr(start, i - start).c_str(), nullptr, 10);
  if (errno == ERANGE) return 0;
  *at = i;
  return 1;
}

static plain_scan_t plain_scan(const std::string &text) {
  plain_scan_t scan{WORK_MALFORMED, 0, 0, 0};
  size_t at = 0;
  int first = plain_number(text, &at, &scan.a);
  if (first < 0) scan.result = WORK_EMPTY;
  if (first <= 0) return scan;
  size_t separators = at;
  while (at < text.size() && (text[at] == '-' || text[at] == ',' || text[at] == '\t' ||
                              text[at] == ' '))
    at++;
  if (at == separators || plain_number(text, &at, &scan.b) <= 0) return scan;
  size_t line_end = text.find('\n', at);
  if (text.find('\0', at) < line_end) return scan;  // a NUL byte on the line of B
  scan.result = WORK_RANGE;
  scan.end = at;
  return scan;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  std::string path = write_scratch("qvxwork.txt", data, size);
  run_reader(
      [&] {
        FILE *stream = open_stream(path.c_str(), "r", fatal_error);
        uint64_t a = 0, b = 0;
        uint32_t range_line = 0;
        work_scan_t scan = scan_work_range(stream, &a, &b, &range_line);
        close_stream(stream, path.c_str());

        plain_scan_t expected = plain_scan(text);
        if (scan != expected.result)
          fuzz_fail("scan result %d, expected %d", (int)scan, (int)expected.result);
        if (scan != WORK_RANGE) return;
        if (a != expected.a || b != expected.b)
          fuzz_fail("range %llu,%llu, expected %llu,%llu", (unsigned long long)a,
                    (unsigned long long)b, (unsigned long long)expected.a,
                    (unsigned long long)expected.b);
        uint32_t line_ends = 0;
        for (size_t i = 0; i < expected.end; i++) line_ends += text[i] == '\n';
        if (range_line != line_ends)
          fuzz_fail("range ends on line %u, expected %u", range_line, line_ends);

        std::string rest;
        if (!remove_range_lines(text, first_lines(text, range_line + 1), &rest))
          fuzz_fail("the range's own lines not found");
        size_t cut = 0;
        for (uint32_t lines = range_line + 1; lines > 0 && cut < text.size(); cut++)
          lines -= text[cut] == '\n';
        if (rest != text.substr(cut)) fuzz_fail("the later lines changed");
      },
      [] {});
  return 0;
}

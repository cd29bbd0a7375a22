// Fuzz target: the factors file read back. The input is the file; every
// line the reader takes must be a true factor line (1 < p < 2^62, p below
// its term and dividing it, checked with the tests' exact arithmetic), must
// read back the same when written as the factor report writes it, and the
// lines taken must be those that parse_factor_line takes, in file order.
// The mend of a torn end must leave a file that ends with a line end or is
// empty, and never lose a whole line.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "../reference.h"
#include "base/output.h"
#include "fuzz_support.h"
#include "sieve_file/factors_file.h"

static void take_line(const factor_line_t &line, void *context) {
  ((std::vector<factor_line_t> *)context)->push_back(line);
}

static void check_line(const factor_line_t &line) {
  if (!(line.p > 1 && line.p < (UINT64_C(1) << 62)))
    fuzz_fail("%" PRIu64 " taken outside 1 < p < 2^62", line.p);
  if (line.c != 1 && line.c != -1) fuzz_fail("c = %d taken", line.c);
  if (!divides_exact(line.k, line.c, line.n, line.p))
    fuzz_fail("%" PRIu64 " taken for %u*5^%u%+d, which it does not divide", line.p, line.k,
              line.n, line.c);
  char text[64];
  int length = snprintf(text, sizeof text, "%" PRIu64 " | %u*5^%u%+d", line.p, line.k, line.n,
                        line.c);
  factor_line_t again;
  if (parse_factor_line(text, (size_t)length, &again) != FACTOR_LINE_GOOD || again.p != line.p ||
      again.k != line.k || again.n != line.n || again.c != line.c)
    fuzz_fail("`%s' does not read back", text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = write_scratch("factors.txt", data, size);
  std::vector<factor_line_t> lines;
  run_reader([&] { read_factors_file(path.c_str(), nullptr, take_line, &lines); }, [] {});
  for (const factor_line_t &line : lines) check_line(line);

  // The same lines, one by one, those holding a NUL byte skipped.
  size_t taken = 0, start = 0;
  const std::string text((const char *)data, size);
  while (start < size) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = size;
    std::string line = text.substr(start, end - start);
    factor_line_t parsed;
    if (line.find('\0') == std::string::npos && line.size() <= 127 &&
        parse_factor_line(line.data(), line.size(), &parsed) == FACTOR_LINE_GOOD) {
      if (taken >= lines.size() || lines[taken].p != parsed.p || lines[taken].n != parsed.n)
        fuzz_fail("line `%s' not taken in its place", line.c_str());
      taken++;
    }
    start = end + 1;
  }
  if (taken != lines.size()) fuzz_fail("%zu lines taken, %zu expected", lines.size(), taken);

  run_reader([&] { mend_factors_file(path.c_str()); }, [] {});
  FILE *file = fopen(path.c_str(), "rb");
  std::string mended;
  for (int ch; file != nullptr && (ch = getc(file)) != EOF;) mended += (char)ch;
  if (file != nullptr) fclose(file);
  if (!mended.empty() && mended.back() != '\n') fuzz_fail("the mended file ends inside a line");
  size_t whole = text.rfind('\n') + 1;  // 0 when there is none
  if (mended.compare(0, whole, text, 0, whole) != 0) fuzz_fail("the mend changed whole lines");
  return 0;
}

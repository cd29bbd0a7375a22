// Work-file loop: sieves the range on the first line of the work file,
// removes that line, and repeats until the file holds no range.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "subseq/subseq.h"

// The ranges sieve the split, whose bit arrays they clear.
void run_work_file(split_t &split);

enum work_scan_t {
  WORK_RANGE,      // A and B read
  WORK_EMPTY,      // end of file before anything was read
  WORK_MALFORMED,  // 0 or 1 numbers, a number beyond 64 bits or with a minus
                   // sign, or a NUL byte on the line of the range
  WORK_READ_ERROR
};
// Scans "A<separators>B" from the start of stream, as the scan
// "%llu%*[-,\t ]%llu" would, but with numbers that never wrap. With WORK_RANGE,
// *range_line is the number of line ends before the end of B: the lines to
// remove once the range is done are the first *range_line + 1.
work_scan_t scan_work_range(FILE *stream, uint64_t *a, uint64_t *b, uint32_t *range_line);
// The first line_count lines of text, line ends included (the last line of
// the text may have none).
std::string first_lines(const std::string &text, uint32_t line_count);
// The finished range's own lines leave the work file: *rest is text without
// the first run of whole lines equal to the lines of range_lines (a line end
// after the last of them or not), every other byte as it stands. False,
// *rest untouched, when text holds no such run.
bool remove_range_lines(const std::string &text, const std::string &range_lines,
                        std::string *rest);

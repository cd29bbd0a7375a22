// Factor reports: removal of the term, verification, the factors file.
#pragma once
#include <cstdint>

extern uint32_t factor_count;  // terms eliminated in the current range
extern bool timing_mode;       // set by method selection: reports are ignored

// i: subsequence index, m: absolute exponent in base 5^Q (n = m*Q + d).
void report_factor(uint32_t i, uint32_t m, uint64_t p);
void write_factor_line(uint32_t k, int32_t c, uint32_t n, uint64_t p);
// Forces the factors file's lines to the disk; called before a checkpoint
// is written. A missing file (no factor yet) is no error.
void sync_factors_file();

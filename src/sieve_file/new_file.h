// A new sieve file holding every exponent of a range for named sequences.
#pragma once
#include <cstdint>

// Writes file_name in ABCD format with every n, n0 <= n < n1, for each
// sequence of the comma-separated names (as sequence_name prints them).
// Without force an existing file is left alone and the run ends; a file
// that would not fit the free space of its disk is refused before it is
// written. stop_signal tells the stop signal received so far (0: none):
// once one has come, nothing is left of the new file and the result is
// false.
bool create_abcd_file(const char *names, uint32_t n0, uint32_t n1, const char *file_name,
                      bool force, int (*stop_signal)());

// Applying factors files to the sieve file (-r).
#pragma once
#include <cstdint>

// Removes from the sequence table every term that a good line of the
// factors files names, reports the counts, and rewrites file_name with
// sieved_to as its "Sieved to" value. Called after the sieve file is read.
void remove_factors(const char *const *factors_files, uint32_t file_count, uint64_t sieved_to,
                    const char *file_name);

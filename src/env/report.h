// Start, progress and stop reports, and the checkpoint file.
#pragma once
#include <cstdint>

double fraction_done(uint64_t p);
double expected_factors(uint32_t term_count, uint64_t p0, uint64_t p1);
void report_start();
void report_progress(uint64_t p, uint32_t rate);
void report_stop(const char *reason, uint64_t p);
void write_checkpoint(uint64_t p);
void remove_checkpoint();
// The prime to start the range from: a checkpoint's pmin inside (pmin, pmax), or pmin.
uint64_t resume_checkpoint(uint64_t pmin, uint64_t pmax);

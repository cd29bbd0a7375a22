// Start, progress and stop reports, and the checkpoint file.
#pragma once
#include <cstdint>
#include <ctime>

// Wall-clock time of the start report; the time of arrival counts from it.
extern time_t start_time;
// Flipped by every progress line: with factors found, the line alternates
// between seconds per factor and the time of arrival.
extern bool progress_toggle;

struct checkpoint_t {
  uint64_t pmin;          // first prime not yet tested
  uint32_t factor_count;  // terms eliminated in the range so far
  double cpu_secs;        // CPU seconds of the range so far, across runs
};

double fraction_done(uint64_t p);
double expected_factors(uint32_t term_count, uint64_t p0, uint64_t p1);
void report_start();
void report_progress(uint64_t p, uint32_t rate);
void report_stop(const char *reason, uint64_t p);
// Replaces the checkpoint file whole, through a temporary file beside it.
void write_checkpoint(uint64_t p);
void remove_checkpoint();
// Number of fields of a checkpoint text matched, in order (fields not
// matched are 0); below 1 the text is no checkpoint.
int parse_checkpoint(const char *text, checkpoint_t *checkpoint);
// The prime to start the range from: a checkpoint's pmin inside (pmin, pmax), or pmin.
uint64_t resume_checkpoint(uint64_t pmin, uint64_t pmax);

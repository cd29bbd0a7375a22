// Start, progress and stop reports, and the checkpoint file.
#pragma once
#include <cstdint>
#include <ctime>

#include "subseq/subseq.h"

// Wall-clock time of the start report; the time of arrival counts from it.
extern time_t start_time;
// Flipped by every progress line: with factors found, the line alternates
// between seconds per factor and the time of arrival.
extern bool progress_toggle;

struct checkpoint_t {
  uint64_t pmin;          // first prime not yet tested
  uint64_t factor_count;  // terms eliminated in the range so far
  double cpu_secs;        // CPU seconds of the range so far, across runs
  // The range and the sequences it was written for (0 when not given):
  // the requested start, pmax, sequence_set_hash and start of its prime_range.
  uint64_t range_start, range_end, sequences, sieve_start;
};

// Fields of a checkpoint line, in their order: pmin, factor_count,
// cpu_secs, frac_done (read over, never used), range_start, range_end,
// sequences, sieve_start. A line of the older form holds none of the last
// four (and may stop after any of the first four); a line that holds one
// of them holds all eight.
constexpr int CHECKPOINT_FIELDS = 8;
// The first field of the range, counted from 1.
constexpr int CHECKPOINT_RANGE_FIELD = 5;
// parse_checkpoint: a field's number does not fit its type.
constexpr int CHECKPOINT_OUT_OF_RANGE = -1;
// parse_checkpoint: a key of the range is there, but not all eight fields
// in their order.
constexpr int CHECKPOINT_INCOMPLETE = -2;

double fraction_done(uint64_t p);
double expected_factors(uint32_t term_count, uint64_t p0, uint64_t p1);
// The start report of a range of the split.
void report_start(const split_t &split);
// The progress line at p. rate: the advance of p per second, of CPU time
// with one thread (the thread's own pace), of elapsed time with worker
// threads (the pace at which the range gets done); cpu_rate: per CPU second
// of the whole process, all threads together (rate itself with one thread).
void report_progress(uint64_t p, uint64_t rate, double cpu_rate);
void report_stop(const char *reason, uint64_t p);
// Replaces the checkpoint file whole, through a temporary file beside it.
void write_checkpoint(uint64_t p);
// Removes the checkpoint file, unless it is another range's that this
// range has not yet replaced.
void remove_checkpoint();
// Number of fields of a checkpoint text matched, in order (fields not
// matched are 0); below 1 the text is no checkpoint. Numbers are decimal
// (sequences hexadecimal) and must fit their types: a number too large, a
// minus sign, or CPU seconds that are negative or not finite give
// CHECKPOINT_OUT_OF_RANGE. A text on whose first line a key of the range
// stands without all eight fields matched gives CHECKPOINT_INCOMPLETE.
int parse_checkpoint(const char *text, checkpoint_t *checkpoint);
// Reads the checkpoint file name: the fields matched, as parse_checkpoint
// gives them, or 0 when there is no such file. One that holds no checkpoint
// ends the run with "Cannot read checkpoint from `%s'.".
int read_checkpoint_file(const char *name, checkpoint_t *checkpoint);
// The prime to start the range from: a checkpoint's pmin inside (pmin,
// pmax), or pmin. The terms that the factors file's lines of the range name
// then leave the sieve, and those from the start on are added to the
// factor count (the checkpoint's on resume). A checkpoint of the same
// sequences resumes when its range started at or below this one, whatever
// its end; one written for other sequences, for a range that started above
// this one, or at a pmin outside this range (unless for this very range) is
// warned about and left in place until this range's first save.
uint64_t resume_checkpoint(split_t &split, uint64_t pmin, uint64_t pmax);

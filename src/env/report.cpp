// Start, progress and stop reports of a range, and the checkpoint file that
// lets an interrupted range resume: written by the save event and by the
// stop report of an interrupted range, removed when the range completes,
// read by the run flow and the work-file loop before each range.
#include "env/report.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_hooks.h"
#include "base/output.h"
#include "base/settings.h"
#include "env/client.h"
#include "base/cpu.h"
#include "commit/commit.h"
#include "commit/found_factors.h"
#include "sieve_file/sequences.h"
#include "subseq/subseq.h"

time_t start_time = 0;
bool progress_toggle = false;
// The checkpoint file holds another range's checkpoint, found by this
// range's resume check and not yet replaced by a save of its own: the end of
// this range leaves it in place.
static bool foreign_checkpoint = false;

// Characters of the progress line's tail.
constexpr int TAIL_MAX = 31;
// A checkpoint line is at most about 200 characters; what lies beyond this
// is no part of one.
constexpr size_t CHECKPOINT_TEXT_MAX = 1023;
// A time of arrival later than this (billions of years) is not shown: it
// would not fit the calendar.
constexpr double ETA_LIMIT = 1e15;

double fraction_done(uint64_t p) {
  return (double)(p - prime_range.start) / (double)(prime_range.pmax - prime_range.start);
}

double expected_factors(uint32_t term_count, uint64_t p0, uint64_t p1) {
  return term_count * (1 - std::log((double)p0) / std::log((double)p1));
}

// The terms eliminated in this range by the primes before p (all of them
// once the range is complete): the lines read back with a prime from p on
// are counted ahead of the sieve, and a run that resumes at p reads them
// back and counts them again.
static uint64_t factors_before(uint64_t p) {
  return p < prime_range.pmax ? factor_count - found_terms_from(p) : factor_count;
}

void report_start(const split_t &split) {
  console_print(true, "Expecting to find factors for about %.2f terms in this range.",
                expected_factors(prime_range.terms_read, prime_range.start, prime_range.pmax));
  print_notice("%s started: %u <= n <= %u, %" PRIu64 " <= p <= %" PRIu64, "quorvex", split.nmin,
               split.nmax, prime_range.pmin, prime_range.pmax);
  start_time = time(nullptr);
}

// The estimated time of arrival from this run's own stretch pmin..pmax and
// its start time; empty until the run has advanced.
static void format_eta(char *tail, size_t size, uint64_t p) {
  double x = (double)(p - prime_range.pmin) / (double)(prime_range.pmax - prime_range.pmin);
  if (!(x > 0)) return;
  time_t now = time(nullptr);
  double eta = (double)start_time + (double)(now - start_time) / x;
  if (eta > ETA_LIMIT) return;
  time_t eta_time = (time_t)eta;
  const struct tm *local = localtime(&eta_time);
  if (local == nullptr || strftime(tail, size, "ETA %d %b %H:%M", local) == 0) tail[0] = '\0';
}

// With one thread the line is the long-standing one: whole CPU seconds per
// factor at the current speed. With worker threads its words hold for the
// whole process: CPU seconds per factor (of all threads) and p per second
// of elapsed time, the seconds with three significant digits, so that a
// fraction of a second does not show as 0.
void report_progress(uint64_t p, uint64_t rate, double cpu_rate) {
  const uint64_t count = factors_before(p);
  char tail[TAIL_MAX + 1] = "";
  progress_toggle = !progress_toggle;
  const bool threads = engine_tuning.thread_count > 1;
  if (!progress_toggle || count == 0 || (threads ? !(cpu_rate > 0) : rate == 0)) {
    format_eta(tail, sizeof tail, p);
  } else if (!threads) {
    snprintf(tail, sizeof tail, "%" PRIu64 " sec/factor", (p - prime_range.start) / count / rate);
  } else {
    const double seconds = (double)(p - prime_range.start) / count / cpu_rate;
    snprintf(tail, sizeof tail, seconds < 100 ? "%.3g sec/factor" : "%.0f sec/factor", seconds);
  }
  console_print(false, "p=%" PRIu64 ", %" PRIu64 " p/sec, %" PRIu64 " factor%s, %.2f%% done, %s",
                p, rate, count, count == 1 ? "" : "s", 100 * fraction_done(p), tail);
}

void report_stop(const char *reason, uint64_t p) {
  close_factors_file(false);
  const uint64_t count = factors_before(p);
  print_notice("%s stopped: at p=%" PRIu64 " because %s.", "quorvex", p, reason);
  print_notice("Found factors for %" PRIu64 " term%s in %.3f cpu sec. (expected about %.2f)", count,
               count == 1 ? "" : "s", cpu_seconds(),
               expected_factors(prime_range.terms_read, prime_range.start, p));
  if (p < prime_range.pmax)
    write_checkpoint(p);
  else
    remove_checkpoint();
}

// The new checkpoint is written beside the old one and renamed over it, so
// that a crash or a full disk leaves the old or the new one whole, never a
// torn or empty file. The factors found so far reach the disk first: a
// checkpoint must never claim primes whose factors could still be lost.
// Its count leaves out the terms read back with a prime at or above p: the
// run that resumes here reads them back and counts them again.
// The client hears of every attempt, whether it succeeded or not.
void write_checkpoint(uint64_t p) {
  std::string target = resolved_file_name(file_names.checkpoint);
  char *temp_name = make_file_name(target.c_str(), "tmp", nullptr);
  begin_critical_section();
  close_factors_file(true);
  FILE *stream = open_stream(temp_name, "w", print_warning);
  if (stream != nullptr) {
    bool written =
        fprintf(stream,
                "pmin=%" PRIu64 ",factor_count=%" PRIu64
                ",cpu_secs=%.3f,frac_done=%f,range_start=%" PRIu64 ",range_end=%" PRIu64
                ",sequences=%016" PRIx64 ",sieve_start=%" PRIu64 "\n",
                p, factors_before(p), cpu_seconds(), fraction_done(p), prime_range.requested_start,
                prime_range.pmax, sequence_set_hash(), prime_range.start) >= 0 &&
        fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    if (fclose(stream) != 0) written = false;
    if (!written) {
      print_warning("Could not write checkpoint file `%s'.", temp_name);
      remove(temp_name);
    } else if (rename(temp_name, target.c_str()) != 0) {
      print_warning("Could not replace checkpoint file `%s'.", file_names.checkpoint);
      remove(temp_name);
    } else {
      foreign_checkpoint = false;
    }
  }
  end_critical_section();
  free(temp_name);
  client_checkpoint_completed();
}

void remove_checkpoint() {
  if (foreign_checkpoint) return;
  if (remove(resolved_file_name(file_names.checkpoint).c_str()) != 0 && errno != ENOENT)
    print_warning("Could not remove checkpoint file `%s'.", file_names.checkpoint);
}

// The number at *at, in the manner of the standard conversions (blanks and
// a plus sign before the digits are taken): 1 when it is there and fits
// max, 0 when there is no number, CHECKPOINT_OUT_OF_RANGE when it does not
// fit (a minus sign included).
static int digit_value(char ch, int base) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (base == 16 && ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (base == 16 && ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

static int take_number(const char *&at, int base, uint64_t max, uint64_t *value) {
  const char *start = at;
  while (isspace((unsigned char)*at)) at++;
  bool negative = *at == '-';
  if (*at == '+' || *at == '-') at++;
  uint64_t x = 0;
  const char *digits = at;
  for (int digit; (digit = digit_value(*at, base)) >= 0; at++) {
    if (x > (max - (uint64_t)digit) / (uint64_t)base) return CHECKPOINT_OUT_OF_RANGE;
    x = x * (uint64_t)base + (uint64_t)digit;
  }
  if (at == digits) {
    at = start;
    return 0;
  }
  if (negative) return CHECKPOINT_OUT_OF_RANGE;
  *value = x;
  return 1;
}

// A floating-point number as the standard conversion reads it; one that is
// not finite does not fit.
static int take_fraction(const char *&at, double *value) {
  char *end;
  double x = strtod(at, &end);
  if (end == at) return 0;
  at = end;
  if (!std::isfinite(x)) return CHECKPOINT_OUT_OF_RANGE;
  *value = x;
  return 1;
}

enum field_kind_t { FIELD_U64, FIELD_HEX, FIELD_SECONDS, FIELD_FRACTION };
struct checkpoint_field_t {
  const char *key;
  field_kind_t kind;
};
static const checkpoint_field_t FIELDS[CHECKPOINT_FIELDS] = {
    {"pmin=", FIELD_U64},          {",factor_count=", FIELD_U64}, {",cpu_secs=", FIELD_SECONDS},
    {",frac_done=", FIELD_FRACTION}, {",range_start=", FIELD_U64}, {",range_end=", FIELD_U64},
    {",sequences=", FIELD_HEX},      {",sieve_start=", FIELD_U64}};

int parse_checkpoint(const char *text, checkpoint_t *checkpoint) {
  *checkpoint = {};
  uint64_t numbers[CHECKPOINT_FIELDS] = {};
  double fractions[CHECKPOINT_FIELDS] = {};
  const char *at = text;
  int matched = 0;
  while (matched < CHECKPOINT_FIELDS) {
    const checkpoint_field_t &field = FIELDS[matched];
    size_t key_length = strlen(field.key);
    if (strncmp(at, field.key, key_length) != 0) break;
    at += key_length;
    int taken;
    switch (field.kind) {
      case FIELD_U64: taken = take_number(at, 10, UINT64_MAX, &numbers[matched]); break;
      case FIELD_HEX: taken = take_number(at, 16, UINT64_MAX, &numbers[matched]); break;
      default: taken = take_fraction(at, &fractions[matched]); break;
    }
    // CPU seconds are never negative.
    if (taken == 1 && field.kind == FIELD_SECONDS && fractions[matched] < 0)
      taken = CHECKPOINT_OUT_OF_RANGE;
    if (taken == CHECKPOINT_OUT_OF_RANGE) return CHECKPOINT_OUT_OF_RANGE;
    if (taken == 0) break;
    matched++;
  }
  *checkpoint = {numbers[0], numbers[1], fractions[2], numbers[4], numbers[5], numbers[6],
                 numbers[7]};
  // A field of the range missing or out of its place would leave the
  // others taken for a checkpoint of the older form, which any range
  // resumes.
  if (matched < CHECKPOINT_FIELDS) {
    size_t line_length = strcspn(text, "\n");
    for (int f = CHECKPOINT_RANGE_FIELD - 1; f < CHECKPOINT_FIELDS; f++) {
      const char *key = FIELDS[f].key + 1;  // without its comma
      const char *found = strstr(text, key);
      if (found != nullptr && (size_t)(found - text) < line_length) {
        *checkpoint = {};
        return CHECKPOINT_INCOMPLETE;
      }
    }
  }
  return matched;
}

int read_checkpoint_file(const char *name, checkpoint_t *checkpoint) {
  FILE *stream = fopen(resolved_file_name(name).c_str(), "r");
  if (stream == nullptr) return 0;
  char text[CHECKPOINT_TEXT_MAX + 1];
  size_t length = fread(text, 1, CHECKPOINT_TEXT_MAX, stream);
  text[length] = '\0';
  int fields = ferror(stream) ? 0 : parse_checkpoint(text, checkpoint);
  if (fields < 1) fatal_error("Cannot read checkpoint from `%s'.", name);
  close_stream(stream, name);
  return fields;
}

// A checkpoint outside the open interval (pmin, pmax) belongs to another
// range: it is left alone until this range writes or removes its own. One
// that names its range and sequences is resumed by a range of the same
// sequences that starts where it started or above, whatever its end: every
// prime from this range's start up to its pmin has been tested. Another is
// named in a warning and stays until this range's first save, and so does
// one whose pmin lies outside this range, unless it is this very range's:
// its own range may yet resume it.
static uint64_t checkpoint_start(uint64_t pmin, uint64_t pmax) {
  foreign_checkpoint = false;
  checkpoint_t checkpoint;
  const int fields = read_checkpoint_file(file_names.checkpoint, &checkpoint);
  if (fields == 0) return pmin;
  const bool inside = pmin < checkpoint.pmin && checkpoint.pmin < pmax;
  if (fields == CHECKPOINT_FIELDS) {
    // The range as asked for, and the first prime sieved, which tells a
    // range widened to the small primes from one raised above the largest
    // k: resuming a checkpoint that started above this range would leave
    // the primes between the two starts untested.
    const bool same_start = checkpoint.range_start <= prime_range.requested_start;
    const bool covers = same_start && checkpoint.sieve_start <= pmin;
    const bool same_sequences = checkpoint.sequences == sequence_set_hash();
    const bool same_range = checkpoint.range_start == prime_range.requested_start &&
                            checkpoint.sieve_start == pmin && checkpoint.range_end == pmax;
    if (!same_sequences || !covers || (!inside && !same_range)) {
      char start[48] = "";
      if (same_start && !covers)
        snprintf(start, sizeof start, " sieved from %" PRIu64, checkpoint.sieve_start);
      print_warning("Checkpoint `%s' is for %s%" PRIu64 " <= p <= %" PRIu64
                    "%s: this range's first save replaces it.",
                    file_names.checkpoint, covers && !same_sequences ? "other sequences, " : "",
                    checkpoint.range_start, checkpoint.range_end, start);
      foreign_checkpoint = true;
      return pmin;
    }
  }
  if (inside) {
    console_print(true, "Resuming from checkpoint pmin=%" PRIu64 " in `%s'.", checkpoint.pmin,
                  file_names.checkpoint);
    factor_count = checkpoint.factor_count;
    set_cpu_seconds(checkpoint.cpu_secs);
    return checkpoint.pmin;
  }
  return pmin;
}

// An earlier run of the range may have gone on past the prime this run
// starts from, killed after its last save or before its first: the terms
// its lines from there on eliminated count now, and are not written again.
uint64_t resume_checkpoint(split_t &split, uint64_t pmin, uint64_t pmax) {
  uint64_t start = checkpoint_start(pmin, pmax);
  factor_count += remove_found_terms(split, pmin, start, pmax);
  return start;
}

// Start, progress and stop reports of a range, and the checkpoint file that
// lets an interrupted range resume: written by the save event and by the
// stop report of an interrupted range, removed when the range completes,
// read by the run flow and the work-file loop before each range.
#include "env/report.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/host_hooks.h"
#include "base/output.h"
#include "base/settings.h"
#include "env/client.h"
#include "env/cpu.h"
#include "primes/factors.h"
#include "subseq/subseq.h"

time_t start_time = 0;
bool progress_toggle = false;

// Characters of the progress line's tail.
constexpr int TAIL_MAX = 31;
// A checkpoint line is about 90 characters; what lies beyond this is no
// part of one.
constexpr size_t CHECKPOINT_TEXT_MAX = 1023;
// A time of arrival later than this (billions of years) is not shown: it
// would not fit the calendar.
constexpr double ETA_LIMIT = 1e15;

double fraction_done(uint64_t p) {
  return (double)(p - range_start) / (double)(pmax - range_start);
}

double expected_factors(uint32_t term_count, uint64_t p0, uint64_t p1) {
  return term_count * (1 - std::log((double)p0) / std::log((double)p1));
}

void report_start() {
  console_print(true, "Expecting to find factors for about %.2f terms in this range.",
                expected_factors(terms_read, range_start, pmax));
  print_notice("%s started: %u <= n <= %u, %" PRIu64 " <= p <= %" PRIu64, "quorvex",
               nmin, nmax, pmin, pmax);
  start_time = time(nullptr);
}

// The estimated time of arrival from this run's own stretch pmin..pmax and
// its start time; empty until the run has advanced.
static void format_eta(char *tail, size_t size, uint64_t p) {
  double x = (double)(p - pmin) / (double)(pmax - pmin);
  if (!(x > 0)) return;
  time_t now = time(nullptr);
  double eta = (double)start_time + (double)(now - start_time) / x;
  if (eta > ETA_LIMIT) return;
  time_t eta_time = (time_t)eta;
  const struct tm *local = localtime(&eta_time);
  if (local == nullptr || strftime(tail, size, "ETA %d %b %H:%M", local) == 0) tail[0] = '\0';
}

void report_progress(uint64_t p, uint32_t rate) {
  char tail[TAIL_MAX + 1] = "";
  progress_toggle = !progress_toggle;
  if (progress_toggle && factor_count != 0 && rate != 0)
    snprintf(tail, sizeof tail, "%" PRIu64 " sec/factor",
             (p - range_start) / factor_count / rate);
  else
    format_eta(tail, sizeof tail, p);
  console_print(false, "p=%" PRIu64 ", %u p/sec, %u factor%s, %.2f%% done, %s", p, rate,
                factor_count, factor_count == 1 ? "" : "s", 100 * fraction_done(p), tail);
}

void report_stop(const char *reason, uint64_t p) {
  print_notice("%s stopped: at p=%" PRIu64 " because %s.", "quorvex", p, reason);
  print_notice("Found factors for %u term%s in %.3f cpu sec. (expected about %.2f)",
               factor_count, factor_count == 1 ? "" : "s", cpu_seconds(),
               expected_factors(terms_read, range_start, p));
  if (p < pmax)
    write_checkpoint(p);
  else
    remove_checkpoint();
}

// The new checkpoint is written beside the old one and renamed over it, so
// that a crash or a full disk leaves the old or the new one whole, never a
// torn or empty file. The factors found so far reach the disk first: a
// checkpoint must never claim primes whose factors could still be lost.
// The client hears of every attempt, whether it succeeded or not.
void write_checkpoint(uint64_t p) {
  std::string target = resolved_file_name(checkpoint_file_name);
  char *temp_name = make_file_name(target.c_str(), "tmp", nullptr);
  begin_critical_section();
  FILE *stream = open_stream(temp_name, "w", print_warning);
  if (stream != nullptr) {
    sync_factors_file();
    bool written = fprintf(stream, "pmin=%" PRIu64 ",factor_count=%u,cpu_secs=%.3f,frac_done=%f\n",
                           p, factor_count, cpu_seconds(), fraction_done(p)) >= 0 &&
                   fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    if (fclose(stream) != 0) written = false;
    if (!written) {
      print_warning("Could not write checkpoint file `%s'.", temp_name);
      remove(temp_name);
    } else if (rename(temp_name, target.c_str()) != 0) {
      print_warning("Could not replace checkpoint file `%s'.", checkpoint_file_name);
      remove(temp_name);
    }
  }
  end_critical_section();
  free(temp_name);
  client_checkpoint_completed();
}

void remove_checkpoint() {
  if (remove(resolved_file_name(checkpoint_file_name).c_str()) != 0 && errno != ENOENT)
    print_warning("Could not remove checkpoint file `%s'.", checkpoint_file_name);
}

int parse_checkpoint(const char *text, checkpoint_t *checkpoint) {
  *checkpoint = {};
  int matched = sscanf(text, "pmin=%" SCNu64 ",factor_count=%u,cpu_secs=%lf", &checkpoint->pmin,
                       &checkpoint->factor_count, &checkpoint->cpu_secs);
  return matched > 0 ? matched : 0;
}

// A checkpoint outside the open interval (pmin, pmax) belongs to another
// range: it is left alone until this range writes or removes its own.
uint64_t resume_checkpoint(uint64_t pmin, uint64_t pmax) {
  FILE *stream = fopen(resolved_file_name(checkpoint_file_name).c_str(), "r");
  if (stream == nullptr) return pmin;
  char text[CHECKPOINT_TEXT_MAX + 1];
  size_t length = fread(text, 1, CHECKPOINT_TEXT_MAX, stream);
  text[length] = '\0';
  checkpoint_t checkpoint;
  if (ferror(stream) || parse_checkpoint(text, &checkpoint) < 1)
    fatal_error("Cannot read checkpoint from `%s'.", checkpoint_file_name);
  close_stream(stream, checkpoint_file_name);
  if (pmin < checkpoint.pmin && checkpoint.pmin < pmax) {
    console_print(true, "Resuming from checkpoint pmin=%" PRIu64 " in `%s'.", checkpoint.pmin,
                  checkpoint_file_name);
    factor_count = checkpoint.factor_count;
    set_cpu_seconds(checkpoint.cpu_secs);
    return checkpoint.pmin;
  }
  return pmin;
}

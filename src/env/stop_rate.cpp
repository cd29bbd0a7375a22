// The record of a range's samples for the stop rate, and the check that ends
// the range. Every sample of the last few chunks is kept, for the stretch of
// the last factors; a thinned history since the start of the range, for the
// stretch of the last tenth: neither grows with the range.
#include "env/stop_rate.h"

#include <cinttypes>
#include <cstdio>

#include "base/cpu.h"
#include "base/output.h"
#include "base/settings.h"
#include "commit/commit.h"
#include "env/report.h"

// The newest samples, one per chunk: a stretch of 100 factors shorter than
// this many chunks is found to the chunk.
constexpr uint32_t RECENT_SAMPLES = 256;
// Every stride-th sample since the start; when full, every other one goes
// and the stride doubles, so that the samples stay spread evenly over the
// range and a tenth of it is found to within a 500th of the range.
constexpr uint32_t HISTORY_SAMPLES = 1024;

static rate_sample_t recent[RECENT_SAMPLES];
static uint64_t recent_total;  // samples ever added to the ring
static rate_sample_t history[HISTORY_SAMPLES];
static uint32_t history_count, history_stride, since_kept;

void stop_rate_begin(rate_sample_t start) {
  recent[0] = history[0] = start;
  recent_total = history_count = history_stride = 1;
  since_kept = 0;
}

void stop_rate_add(rate_sample_t sample) {
  recent[recent_total++ % RECENT_SAMPLES] = sample;
  if (++since_kept < history_stride) return;
  since_kept = 0;
  if (history_count == HISTORY_SAMPLES) {
    for (uint32_t i = 0; i < HISTORY_SAMPLES / 2; i++) history[i] = history[2 * i];
    history_count = HISTORY_SAMPLES / 2;
    history_stride *= 2;
  }
  history[history_count++] = sample;
}

static const rate_sample_t &newest() { return recent[(recent_total - 1) % RECENT_SAMPLES]; }

// The latest sample s with s.p <= p (by_factors false) or s.factors <=
// factors (true), both of which hold for the older samples once they hold
// for one; the record's start when none does.
static rate_sample_t latest_at_or_before(uint64_t p, uint64_t factors, bool by_factors) {
  auto holds = [&](const rate_sample_t &s) { return by_factors ? s.factors <= factors : s.p <= p; };
  const uint64_t in_ring = recent_total < RECENT_SAMPLES ? recent_total : RECENT_SAMPLES;
  for (uint64_t back = 1; back <= in_ring; back++) {
    const rate_sample_t &s = recent[(recent_total - back) % RECENT_SAMPLES];
    if (holds(s)) return s;
  }
  uint32_t low = 0, high = history_count;  // holds at low (or low is the start), fails from high
  while (high - low > 1) {
    uint32_t middle = low + (high - low) / 2;
    if (holds(history[middle]))
      low = middle;
    else
      high = middle;
  }
  return history[low];
}

// The latest sample with at least factors factors after it, or the start.
static rate_sample_t factors_back(const rate_sample_t &now, uint64_t factors) {
  if (now.factors - history[0].factors < factors) return history[0];
  return latest_at_or_before(0, now.factors - factors, true);
}

rate_sample_t stop_rate_window_start(uint64_t range_start) {
  const rate_sample_t &now = newest();
  const rate_sample_t by_factors = factors_back(now, STOP_RATE_FACTORS);
  const uint64_t tenth_start = now.p - (now.p - range_start) / STOP_RATE_RANGE_SHARE;
  const rate_sample_t by_range = latest_at_or_before(tenth_start, 0, false);
  const rate_sample_t shorter = by_factors.p > by_range.p ? by_factors : by_range;
  const rate_sample_t fewest = factors_back(now, STOP_RATE_MIN_FACTORS);
  return fewest.p < shorter.p ? fewest : shorter;
}

bool rate_exceeds(const rate_sample_t &from, const rate_sample_t &now, double seconds) {
  const uint64_t factors = now.factors - from.factors;
  return now.cpu - from.cpu >
         seconds * (double)(factors > STOP_RATE_MIN_FACTORS ? factors : STOP_RATE_MIN_FACTORS);
}

bool stop_rate_passed(uint64_t p) {
  const rate_sample_t now = {p, cpu_seconds(), factor_count};
  stop_rate_add(now);
  const rate_sample_t from = stop_rate_window_start(prime_range.start);
  if (!rate_exceeds(from, now, prime_range.stop_rate_seconds)) return false;

  char reason[128];
  snprintf(reason, sizeof reason, "removing a term took more than %s seconds",
           prime_range.stop_rate_text);
  report_stop(reason, p);
  const uint64_t factors = now.factors - from.factors;
  print_notice("Found factors for %" PRIu64 " term%s in the last %.3f cpu sec. (%" PRIu64
               " <= p < %" PRIu64 ").",
               factors, factors == 1 ? "" : "s", now.cpu - from.cpu, from.p, p);
  print_notice("Sieved to %" PRIu64 ": record it with `-r %s --sieved-to %" PRIu64
               "', or start the next range there with `-p %" PRIu64 "'.",
               p, file_names.factors, p, p);
  return true;
}

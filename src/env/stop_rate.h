// The stop rate of a range (--stop-rate S): CPU seconds per factor over a
// recent stretch of the range, sampled where the hits are committed, and the
// early end of the range once they pass S, the time a primality test of one
// candidate takes. The sieve driver starts the record of each range; the
// event handler samples it once per chunk of primes.
#pragma once
#include <cstdint>

// The recent stretch: the last STOP_RATE_FACTORS factors, or the last
// 1/STOP_RATE_RANGE_SHARE of the range sieved so far, whichever spans fewer
// primes. Enough factors to smooth their scatter, and a stretch recent
// enough to follow the rate as factors thin out.
constexpr uint32_t STOP_RATE_FACTORS = 100;
constexpr uint32_t STOP_RATE_RANGE_SHARE = 10;
// A stretch holding fewer factors than this is taken back until it holds
// them: with fewer the rate would scatter so widely that one long gap
// between two factors, which comes sooner or later at any rate, would end
// the range. Short of them a stretch passes S when it took more than this
// many times S.
constexpr uint32_t STOP_RATE_MIN_FACTORS = 30;

// A point of the range: every prime below p tested and its hits committed,
// after cpu CPU seconds of the range, with factors terms eliminated.
struct rate_sample_t {
  uint64_t p;
  double cpu;
  uint64_t factors;
};

// Starts the record at the range's first prime to test.
void stop_rate_begin(rate_sample_t start);
// Adds a sample after the last one: p, cpu and factors never decrease.
void stop_rate_add(rate_sample_t sample);
// Where the recent stretch up to the last sample begins (a sample at or
// before its exact start), never before the record's start; range_start is
// the range's first prime before any resume.
rate_sample_t stop_rate_window_start(uint64_t range_start);
// True when the stretch from..now took more than seconds per factor, and
// at least STOP_RATE_MIN_FACTORS times seconds.
bool rate_exceeds(const rate_sample_t &from, const rate_sample_t &now, double seconds);
// The event handler's check before p is tested: samples the range there and,
// once the rate passes --stop-rate, writes the stop report and the
// checkpoint for p and says how far the range came. True when the range ends
// at p.
bool stop_rate_passed(uint64_t p);

// The sieve driver of a range: the set-up of the chosen code path's engine
// by the first range, then per range the small power of 5, the prime
// generator's table, the start report, every prime of the range through
// the per-prime test (on this thread, or on the worker threads) and the
// stop report. On one thread each prime's hits are committed before the
// next prime is handed over, with the events handled before every prime.
// A range that the stop rate ends early has its stop report from the event
// handler, which ended the loop.
#include "driver/sieve_range.h"

#include <atomic>

#include "base/cpu.h"
#include "base/output.h"
#include "base/settings.h"
#include "bsgs/engine/engine_ops.h"
#include "bsgs/engine/tiny_primes.h"
#include "commit/commit.h"
#include "driver/workers.h"
#include "env/events.h"
#include "env/report.h"
#include "env/stop_rate.h"
#include "primes/prime_sieve.h"

// The chosen code path's engine once it is set up, else null.
static const engine_ops_t *engine = nullptr;
// The set-up's worker and its hit buffer: the one-thread loop's, and with
// worker threads the one that tests 3 and 5 on this thread.
static worker_t *loop_worker = nullptr;
static hit_buffer_t loop_hits;

// The hits of one prime that did not fit are found again with more room:
// the test of a prime depends on nothing but the prime.
static void test_and_commit(uint64_t p) {
  engine->test_prime(loop_worker, p);
  while (loop_hits.full) {
    hit_buffer_grow(&loop_hits);
    engine->test_prime(loop_worker, p);
  }
  if (loop_hits.count != 0) {
    if (commit_hits(loop_hits.hits, loop_hits.count)) notify_event(EVENT_REPORT_SOON);
    loop_hits.count = 0;
  }
}

// The direct tests of 3 and 5 read the bit arrays, which the commit
// writes: with worker threads they run here, each committed before the
// next prime, before any block is handed out. Every odd number from 3 up
// to the first prime of the engine is prime. Returns where the workers
// take over.
static uint64_t test_tiny_primes_here(uint64_t pmin, uint64_t pmax) {
  for (uint64_t p = 3; p < FIRST_ENGINE_PRIME; p += 2) {
    if (p < pmin || p > pmax) continue;
    if (events_pending && !handle_events(p)) break;
    test_and_commit(p);
  }
  return pmin > FIRST_ENGINE_PRIME ? pmin : FIRST_ENGINE_PRIME;
}

static void set_up(split_t &split) {
  engine = engine_tuning.code_path == CODE_PATH_NATIVE ? &engine_native_ops
           : engine_tuning.code_path == CODE_PATH_SSE2 ? &engine_sse2_ops
                                                       : &engine_x87_ops;
  set_commit_split(&split);
  engine->prepare(split);
  set_timer_threads(engine_tuning.thread_count);
  if (report_settings.verbosity >= 1)
    console_print(true, "Sieving with %u thread%s.", engine_tuning.thread_count,
                  engine_tuning.thread_count == 1 ? "" : "s");
  loop_worker = engine->first_worker();
  hit_buffer_init(&loop_hits, HIT_BUFFER_START);
  loop_worker->hits = &loop_hits;
  if (engine_tuning.thread_count > 1) workers_start(engine, engine_tuning.thread_count);
}

void sieve_range(split_t &split) {
  if (engine == nullptr) set_up(split);
  engine->begin_range(prime_range.pmin);
  prime_sieve_init(prime_range.pmax);
  report_start(split);
  range_ended = false;
  if (prime_range.stop_rate_seconds > 0)
    stop_rate_begin({prime_range.pmin, cpu_seconds(), factor_count});
  if (engine_tuning.thread_count > 1) {
    const uint64_t first = test_tiny_primes_here(prime_range.pmin, prime_range.pmax);
    if (!range_ended) workers_sieve(first, prime_range.pmax);
  } else {
    const prime_sink_t sink = {test_and_commit, &events_pending, handle_events, poll_timers};
    prime_sieve_loop(prime_range.pmin, prime_range.pmax, sink);
  }
  if (!range_ended) report_stop("range is complete", prime_range.pmax);
  prime_sieve_fini();
}

void finish_sieve() {
  if (engine == nullptr) return;
  workers_stop();
  loop_worker->hits = nullptr;
  hit_buffer_free(&loop_hits);
  loop_worker = nullptr;
  engine->finish();
  engine = nullptr;
}

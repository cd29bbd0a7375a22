// The sieve driver of a range: the set-up of the chosen code path's engine
// by the first range, then per range the small power of 5, the prime
// generator's table, the start report, every prime of the range through
// the per-prime test and the stop report. Each prime's hits are committed
// before the next prime is handed over, with the events handled before
// every prime.
#include "driver/sieve_range.h"

#include <atomic>

#include "base/settings.h"
#include "bsgs/sieve.h"
#include "commit/commit.h"
#include "env/events.h"
#include "env/report.h"
#include "primes/prime_sieve.h"

// The chosen code path's engine once it is set up, else null.
static const engine_ops_t *engine = nullptr;
// The worker and hit buffer of the one-thread loop.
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

static void set_up() {
  engine = code_path == 2 ? &engine_sse2_ops : &engine_x87_ops;
  engine->prepare();
  loop_worker = engine->first_worker();
  hit_buffer_init(&loop_hits, HIT_BUFFER_START);
  loop_worker->hits = &loop_hits;
}

void sieve_range() {
  if (engine == nullptr) set_up();
  engine->begin_range(pmin);
  prime_sieve_init(pmax);
  report_start();
  const prime_sink_t sink = {test_and_commit, &events_pending, handle_events, poll_timers};
  prime_sieve_loop(pmin, pmax, sink);
  report_stop("range is complete", pmax);
  prime_sieve_fini();
}

void finish_sieve() {
  if (engine == nullptr) return;
  loop_worker->hits = nullptr;
  hit_buffer_free(&loop_hits);
  loop_worker = nullptr;
  engine->finish();
  engine = nullptr;
}

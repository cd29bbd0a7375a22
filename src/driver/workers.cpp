// The worker threads of a range and the commit of their blocks. The calling
// thread runs the prime generator, fills blocks of consecutive primes and
// hands them out; the workers test them, each with its own worker state,
// and record the hits in the block; the calling thread commits the blocks
// in the order they were filled, replaying their hits through the factor
// report, so that the factors file and the console get exactly the lines of
// one thread. Between two blocks it handles the events with the first prime
// of the first block not yet committed: every prime below it is done.
//
// The pool (worker_pool_t) owns its threads, the ring of blocks, the queue
// and the commit's counters. Its lock guards the queue and the blocks'
// states: a worker takes it to take a block and to hand it back, the
// calling thread to hand a block out and to wait for one. Nothing else is shared while the workers run:
// the engine's set-up values are only read, and only the calling thread
// touches the bit arrays, the factor count and the files.
#include "driver/workers.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "base/output.h"
#include "commit/commit.h"
#include "env/client.h"
#include "env/events.h"
#include "primes/prime_sieve.h"

// Primes per block: enough that a hand-over costs nothing beside their
// tests, few enough that the last blocks of a range keep every worker busy
// and a stop comes soon.
constexpr uint32_t BLOCK_PRIMES = 2048;
// Blocks handed out and not yet committed, per worker, plus two: a worker
// that finishes finds another block while the commit waits for a slower one.
constexpr uint32_t BLOCKS_PER_WORKER = 2;
// The calling thread looks at the events at least this often while it waits
// for a block, so that a signal is acted on at once.
constexpr long EVENT_WAIT_NS = 50000000;

enum block_state_t { BLOCK_FREE, BLOCK_QUEUED, BLOCK_TAKEN, BLOCK_DONE };

// Whole cache lines each, so that two workers never write the same line.
struct alignas(64) block_t {
  uint64_t primes[BLOCK_PRIMES];
  uint32_t count;       // primes in the block
  uint32_t start;       // first prime to test: above 0 once the block came back for more room
  uint32_t tested;      // set by the worker: start ... tested - 1 were tested, their hits are in hits
  block_state_t state;  // under the pool's lock once handed out
  hit_buffer_t hits;
};

struct worker_pool_t;

// One worker thread: its thread and the worker state it owns.
struct worker_thread_t {
  worker_pool_t *pool;
  worker_t *state;
  pthread_t thread;
};

// The pool: its threads, the ring of blocks and the queue, and the
// counters of the commit. The lock and the conditions are plain pthread
// objects: they need no destructor, so that a process ending while the
// workers wait (a fatal error on the calling thread) ends cleanly.
struct worker_pool_t {
  const engine_ops_t *engine = nullptr;
  uint32_t worker_count = 0;  // threads running
  worker_thread_t *workers = nullptr;
  // A ring of slot_count blocks: blocks commit_seq ... fill_seq - 1 are
  // handed out and not yet committed, block fill_seq is being filled.
  block_t *blocks = nullptr;
  uint32_t slot_count = 0;
  uint64_t commit_seq = 0, fill_seq = 0;
  block_t *filling = nullptr;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;  // a block was queued, or quit
  pthread_cond_t block_done = PTHREAD_COND_INITIALIZER;  // a worker handed a block back
  // Slots of the queued blocks, oldest first.
  uint32_t *queue = nullptr;
  uint32_t queue_head = 0, queue_size = 0;
  bool quit = false;
  hand_out_gate_t hand_out_gate = nullptr;
};

// The process's pool: the prime generator's sink (produce) has no context
// of its own, so the calls below reach it here.
static worker_pool_t pool;

void set_hand_out_gate(hand_out_gate_t gate) { pool.hand_out_gate = gate; }

static uint32_t slot_of(const worker_pool_t &q, const block_t *block) {
  return (uint32_t)(block - q.blocks);
}

// Under the pool's lock.
static void queue_push_back(worker_pool_t &q, uint32_t slot) {
  q.queue[(q.queue_head + q.queue_size) % q.slot_count] = slot;
  q.queue_size++;
}
static void queue_push_front(worker_pool_t &q, uint32_t slot) {
  q.queue_head = (q.queue_head + q.slot_count - 1) % q.slot_count;
  q.queue[q.queue_head] = slot;
  q.queue_size++;
}
static uint32_t queue_pop(worker_pool_t &q) {
  uint32_t slot = q.queue[q.queue_head];
  q.queue_head = (q.queue_head + 1) % q.slot_count;
  q.queue_size--;
  return slot;
}

// A block's hits are complete up to the first prime whose hits found the
// buffer full; that prime's partial hits are dropped, and the block goes
// back for more room from there.
static void test_block(const engine_ops_t *engine, worker_t *w, block_t *block) {
  w->hits = &block->hits;
  uint32_t i = block->start;
  for (; i < block->count; i++) {
    const uint32_t before = block->hits.count;
    engine->test_prime(w, block->primes[i]);
    if (block->hits.full) {
      block->hits.count = before;
      break;
    }
  }
  block->tested = i;
}

static void *work(void *thread) {
  worker_thread_t *t = (worker_thread_t *)thread;
  worker_pool_t &q = *t->pool;
  pthread_mutex_lock(&q.lock);
  for (;;) {
    while (!q.quit && q.queue_size == 0) pthread_cond_wait(&q.work_ready, &q.lock);
    if (q.quit) break;
    block_t *block = &q.blocks[queue_pop(q)];
    block->state = BLOCK_TAKEN;
    pthread_mutex_unlock(&q.lock);
    test_block(q.engine, t->state, block);
    pthread_mutex_lock(&q.lock);
    block->state = BLOCK_DONE;
    pthread_cond_signal(&q.block_done);
  }
  pthread_mutex_unlock(&q.lock);
  return nullptr;
}

// The worker states are made here, one after the other, by the engine's own
// allocation; each thread then owns one. The threads start with the stop
// signals and the client's timer signal blocked, so that those reach the
// calling thread, which acts on them between blocks.
void workers_start(const engine_ops_t *engine, uint32_t n) {
  worker_pool_t &q = pool;
  q.engine = engine;
  q.slot_count = BLOCKS_PER_WORKER * n + 2;
  q.blocks = (block_t *)aligned_malloc(alignof(block_t), (size_t)q.slot_count * sizeof(block_t));
  for (uint32_t i = 0; i < q.slot_count; i++) {
    q.blocks[i].count = q.blocks[i].start = q.blocks[i].tested = 0;
    q.blocks[i].state = BLOCK_FREE;
    hit_buffer_init(&q.blocks[i].hits, HIT_BUFFER_START);
  }
  q.queue = (uint32_t *)checked_malloc((size_t)q.slot_count * sizeof(uint32_t));
  q.queue_head = q.queue_size = 0;
  q.quit = false;
  q.commit_seq = q.fill_seq = 0;
  q.workers = (worker_thread_t *)checked_malloc((size_t)n * sizeof(worker_thread_t));
  for (uint32_t i = 0; i < n; i++) q.workers[i] = {&q, engine->new_worker(), {}};

  sigset_t stop_signals, saved;
  sigemptyset(&stop_signals);
  add_stop_signals(&stop_signals);
  client_add_thread_signals(&stop_signals);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &saved);
  for (uint32_t i = 0; i < n; i++) {
    if (pthread_create(&q.workers[i].thread, nullptr, work, &q.workers[i]) != 0)
      fatal_error("Cannot start worker thread %u of %u.", i + 1, n);
    q.worker_count = i + 1;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void workers_stop() {
  worker_pool_t &q = pool;
  if (q.worker_count == 0) return;
  pthread_mutex_lock(&q.lock);
  q.quit = true;
  pthread_cond_broadcast(&q.work_ready);
  pthread_mutex_unlock(&q.lock);
  for (uint32_t i = 0; i < q.worker_count; i++) pthread_join(q.workers[i].thread, nullptr);
  for (uint32_t i = 0; i < q.worker_count; i++) q.engine->free_worker(q.workers[i].state);
  for (uint32_t i = 0; i < q.slot_count; i++) hit_buffer_free(&q.blocks[i].hits);
  free(q.workers);
  free(q.queue);
  aligned_free(q.blocks);
  q.worker_count = 0;
  q.engine = nullptr;
}

// Waits for the block, handling the events that come meanwhile with its
// first prime still to commit. False when they end the range there.
static bool wait_for(worker_pool_t &q, block_t *block) {
  pthread_mutex_lock(&q.lock);
  while (block->state != BLOCK_DONE) {
    if (events_pending) {
      pthread_mutex_unlock(&q.lock);
      if (!handle_events(block->primes[block->start])) return false;
      pthread_mutex_lock(&q.lock);
      continue;
    }
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += EVENT_WAIT_NS;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec++;
      deadline.tv_nsec -= 1000000000;
    }
    pthread_cond_timedwait(&q.block_done, &q.lock, &deadline);
  }
  pthread_mutex_unlock(&q.lock);
  return true;
}

// Commits the oldest block handed out. A block whose hits did not fit is
// committed up to that point and handed out again, first of all, with twice
// the room, until it is whole. When the events end the range first, the
// block stays uncommitted.
static void commit_oldest(worker_pool_t &q) {
  block_t *block = &q.blocks[q.commit_seq % q.slot_count];
  for (;;) {
    if (!wait_for(q, block)) return;
    if (events_pending && !handle_events(block->primes[block->start])) return;
    if (block->hits.count != 0 && commit_hits(block->hits.hits, block->hits.count))
      notify_event(EVENT_REPORT_SOON);
    if (block->tested == block->count) break;
    hit_buffer_grow(&block->hits);
    block->start = block->tested;
    pthread_mutex_lock(&q.lock);
    block->state = BLOCK_QUEUED;
    queue_push_front(q, slot_of(q, block));
    pthread_cond_signal(&q.work_ready);
    pthread_mutex_unlock(&q.lock);
  }
  block->state = BLOCK_FREE;
  q.commit_seq++;
  poll_timers();
}

static void start_filling(worker_pool_t &q) {
  q.filling = &q.blocks[q.fill_seq % q.slot_count];
  q.filling->count = 0;
  q.filling->start = 0;
  q.filling->hits.count = 0;
}

static void hand_out(worker_pool_t &q) {
  if (q.hand_out_gate != nullptr) q.hand_out_gate();
  pthread_mutex_lock(&q.lock);
  q.filling->state = BLOCK_QUEUED;
  queue_push_back(q, slot_of(q, q.filling));
  pthread_cond_signal(&q.work_ready);
  pthread_mutex_unlock(&q.lock);
  q.fill_seq++;
  if (q.fill_seq - q.commit_seq == q.slot_count) commit_oldest(q);
  // A range ended early fills nothing more: the next slot may be the oldest
  // block handed out, still held by a worker.
  if (!range_ended) start_filling(q);
}

// Before the first prime of the range nothing is handed out: the events
// pending then (the start, above all) are handled with that prime.
static void produce(uint64_t p) {
  worker_pool_t &q = pool;
  if (q.fill_seq == q.commit_seq && q.filling->count == 0 && events_pending && !handle_events(p))
    return;
  q.filling->primes[q.filling->count++] = p;
  if (q.filling->count == BLOCK_PRIMES) hand_out(q);
}

static bool end_production(uint64_t) { return false; }
static void no_chunk_work() {}

// A range ended early drops the blocks handed out and not committed: the
// queued ones are taken back, and those being tested are waited for, so
// that no worker holds a block when the next range fills them.
static void drop_handed_out(worker_pool_t &q) {
  pthread_mutex_lock(&q.lock);
  q.queue_head = q.queue_size = 0;
  for (uint64_t seq = q.commit_seq; seq < q.fill_seq; seq++) {
    block_t *block = &q.blocks[seq % q.slot_count];
    while (block->state == BLOCK_TAKEN) pthread_cond_wait(&q.block_done, &q.lock);
    block->state = BLOCK_FREE;
  }
  pthread_mutex_unlock(&q.lock);
  q.commit_seq = q.fill_seq;
}

void workers_sieve(uint64_t pmin, uint64_t pmax) {
  // The generator's own event hooks stay idle: the events are handled here,
  // with the commit's position. It only learns that the range has ended.
  worker_pool_t &q = pool;
  start_filling(q);
  prime_sieve_loop(pmin, pmax, {produce, &range_ended, end_production, no_chunk_work});
  if (!range_ended && q.filling->count != 0) hand_out(q);
  while (!range_ended && q.commit_seq < q.fill_seq) commit_oldest(q);
  if (range_ended) drop_handed_out(q);
}

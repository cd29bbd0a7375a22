// The worker threads of a range and the commit of their blocks. The calling
// thread runs the prime generator, fills blocks of consecutive primes and
// hands them out; the workers test them, each with its own worker state,
// and record the hits in the block; the calling thread commits the blocks
// in the order they were filled, replaying their hits through the factor
// report, so that the factors file and the console get exactly the lines of
// one thread. Between two blocks it handles the events with the first prime
// of the first block not yet committed: every prime below it is done.
//
// The pool lock guards the queue and the blocks' states: a worker takes it
// to take a block and to hand it back, the calling thread to hand a block
// out and to wait for one. Nothing else is shared while the workers run:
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
  block_state_t state;  // under pool_lock once handed out
  hit_buffer_t hits;
};

static const engine_ops_t *pool_engine = nullptr;
static uint32_t worker_count = 0;
static worker_t **worker_states;
static pthread_t *threads;

// A ring of slot_count blocks: blocks commit_seq ... fill_seq - 1 are handed
// out and not yet committed, block fill_seq is being filled.
static block_t *blocks;
static uint32_t slot_count;
static uint64_t commit_seq, fill_seq;
static block_t *filling;

// Plain pthread objects: they need no destructor, so that a process ending
// while the workers wait (a fatal error on the calling thread) ends cleanly.
static pthread_mutex_t pool_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;  // a block was queued, or quit
static pthread_cond_t block_done = PTHREAD_COND_INITIALIZER;  // a worker handed a block back
// Slots of the queued blocks, oldest first.
static uint32_t *queue;
static uint32_t queue_head, queue_size;
static bool quit;

static hand_out_gate_t hand_out_gate = nullptr;

void set_hand_out_gate(hand_out_gate_t gate) { hand_out_gate = gate; }

static uint32_t slot_of(const block_t *block) { return (uint32_t)(block - blocks); }

// Under pool_lock.
static void queue_push_back(uint32_t slot) {
  queue[(queue_head + queue_size) % slot_count] = slot;
  queue_size++;
}
static void queue_push_front(uint32_t slot) {
  queue_head = (queue_head + slot_count - 1) % slot_count;
  queue[queue_head] = slot;
  queue_size++;
}
static uint32_t queue_pop() {
  uint32_t slot = queue[queue_head];
  queue_head = (queue_head + 1) % slot_count;
  queue_size--;
  return slot;
}

// A block's hits are complete up to the first prime whose hits found the
// buffer full; that prime's partial hits are dropped, and the block goes
// back for more room from there.
static void test_block(worker_t *w, block_t *block) {
  w->hits = &block->hits;
  uint32_t i = block->start;
  for (; i < block->count; i++) {
    const uint32_t before = block->hits.count;
    pool_engine->test_prime(w, block->primes[i]);
    if (block->hits.full) {
      block->hits.count = before;
      break;
    }
  }
  block->tested = i;
}

static void *work(void *state) {
  worker_t *w = (worker_t *)state;
  pthread_mutex_lock(&pool_lock);
  for (;;) {
    while (!quit && queue_size == 0) pthread_cond_wait(&work_ready, &pool_lock);
    if (quit) break;
    block_t *block = &blocks[queue_pop()];
    block->state = BLOCK_TAKEN;
    pthread_mutex_unlock(&pool_lock);
    test_block(w, block);
    pthread_mutex_lock(&pool_lock);
    block->state = BLOCK_DONE;
    pthread_cond_signal(&block_done);
  }
  pthread_mutex_unlock(&pool_lock);
  return nullptr;
}

// The worker states are made here, one after the other, by the engine's own
// allocation; each thread then owns one. The threads start with the stop
// signals and the client's timer signal blocked, so that those reach the
// calling thread, which acts on them between blocks.
void workers_start(const engine_ops_t *engine, uint32_t n) {
  pool_engine = engine;
  slot_count = BLOCKS_PER_WORKER * n + 2;
  blocks = (block_t *)aligned_malloc(alignof(block_t), (size_t)slot_count * sizeof(block_t));
  for (uint32_t i = 0; i < slot_count; i++) {
    blocks[i].count = blocks[i].start = blocks[i].tested = 0;
    blocks[i].state = BLOCK_FREE;
    hit_buffer_init(&blocks[i].hits, HIT_BUFFER_START);
  }
  queue = (uint32_t *)checked_malloc((size_t)slot_count * sizeof(uint32_t));
  queue_head = queue_size = 0;
  quit = false;
  commit_seq = fill_seq = 0;
  worker_states = (worker_t **)checked_malloc((size_t)n * sizeof(worker_t *));
  for (uint32_t i = 0; i < n; i++) worker_states[i] = engine->new_worker();
  threads = (pthread_t *)checked_malloc((size_t)n * sizeof(pthread_t));

  sigset_t stop_signals, saved;
  sigemptyset(&stop_signals);
  add_stop_signals(&stop_signals);
  client_add_thread_signals(&stop_signals);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &saved);
  for (uint32_t i = 0; i < n; i++) {
    if (pthread_create(&threads[i], nullptr, work, worker_states[i]) != 0)
      fatal_error("Cannot start worker thread %u of %u.", i + 1, n);
    worker_count = i + 1;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void workers_stop() {
  if (worker_count == 0) return;
  pthread_mutex_lock(&pool_lock);
  quit = true;
  pthread_cond_broadcast(&work_ready);
  pthread_mutex_unlock(&pool_lock);
  for (uint32_t i = 0; i < worker_count; i++) pthread_join(threads[i], nullptr);
  for (uint32_t i = 0; i < worker_count; i++) pool_engine->free_worker(worker_states[i]);
  for (uint32_t i = 0; i < slot_count; i++) hit_buffer_free(&blocks[i].hits);
  free(threads);
  free(worker_states);
  free(queue);
  aligned_free(blocks);
  worker_count = 0;
  pool_engine = nullptr;
}

// Waits for the block, handling the events that come meanwhile with its
// first prime still to commit. False when they end the range there.
static bool wait_for(block_t *block) {
  pthread_mutex_lock(&pool_lock);
  while (block->state != BLOCK_DONE) {
    if (events_pending) {
      pthread_mutex_unlock(&pool_lock);
      if (!handle_events(block->primes[block->start])) return false;
      pthread_mutex_lock(&pool_lock);
      continue;
    }
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += EVENT_WAIT_NS;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec++;
      deadline.tv_nsec -= 1000000000;
    }
    pthread_cond_timedwait(&block_done, &pool_lock, &deadline);
  }
  pthread_mutex_unlock(&pool_lock);
  return true;
}

// Commits the oldest block handed out. A block whose hits did not fit is
// committed up to that point and handed out again, first of all, with twice
// the room, until it is whole. When the events end the range first, the
// block stays uncommitted.
static void commit_oldest() {
  block_t *block = &blocks[commit_seq % slot_count];
  for (;;) {
    if (!wait_for(block)) return;
    if (events_pending && !handle_events(block->primes[block->start])) return;
    if (block->hits.count != 0 && commit_hits(block->hits.hits, block->hits.count))
      notify_event(EVENT_REPORT_SOON);
    if (block->tested == block->count) break;
    hit_buffer_grow(&block->hits);
    block->start = block->tested;
    pthread_mutex_lock(&pool_lock);
    block->state = BLOCK_QUEUED;
    queue_push_front(slot_of(block));
    pthread_cond_signal(&work_ready);
    pthread_mutex_unlock(&pool_lock);
  }
  block->state = BLOCK_FREE;
  commit_seq++;
  poll_timers();
}

static void start_filling() {
  filling = &blocks[fill_seq % slot_count];
  filling->count = 0;
  filling->start = 0;
  filling->hits.count = 0;
}

static void hand_out() {
  if (hand_out_gate != nullptr) hand_out_gate();
  pthread_mutex_lock(&pool_lock);
  filling->state = BLOCK_QUEUED;
  queue_push_back(slot_of(filling));
  pthread_cond_signal(&work_ready);
  pthread_mutex_unlock(&pool_lock);
  fill_seq++;
  if (fill_seq - commit_seq == slot_count) commit_oldest();
  // A range ended early fills nothing more: the next slot may be the oldest
  // block handed out, still held by a worker.
  if (!range_ended) start_filling();
}

// Before the first prime of the range nothing is handed out: the events
// pending then (the start, above all) are handled with that prime.
static void produce(uint64_t p) {
  if (fill_seq == commit_seq && filling->count == 0 && events_pending && !handle_events(p))
    return;
  filling->primes[filling->count++] = p;
  if (filling->count == BLOCK_PRIMES) hand_out();
}

static bool end_production(uint64_t) { return false; }
static void no_chunk_work() {}

// A range ended early drops the blocks handed out and not committed: the
// queued ones are taken back, and those being tested are waited for, so
// that no worker holds a block when the next range fills them.
static void drop_handed_out() {
  pthread_mutex_lock(&pool_lock);
  queue_head = queue_size = 0;
  for (uint64_t seq = commit_seq; seq < fill_seq; seq++) {
    block_t *block = &blocks[seq % slot_count];
    while (block->state == BLOCK_TAKEN) pthread_cond_wait(&block_done, &pool_lock);
    block->state = BLOCK_FREE;
  }
  pthread_mutex_unlock(&pool_lock);
  commit_seq = fill_seq;
}

void workers_sieve(uint64_t pmin, uint64_t pmax) {
  // The generator's own event hooks stay idle: the events are handled here,
  // with the commit's position. It only learns that the range has ended.
  start_filling();
  prime_sieve_loop(pmin, pmax, {produce, &range_ended, end_production, no_chunk_work});
  if (!range_ended && filling->count != 0) hand_out();
  while (!range_ended && commit_seq < fill_seq) commit_oldest();
  if (range_ended) drop_handed_out();
}

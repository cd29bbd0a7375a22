// The engine of the native code path: its worker set-up, the instance of
// the engine templates for native_path (native_path.h), and the engine as
// the sieve driver sees it, which runs two instances of the engine, hands
// each prime to the instance of its domain and sets up an instance the
// first time a range reaches into its domain.
//
// Through the path's hooks the target builder (prime_test.h) does the
// per-prime set-up in batches: one simultaneous inversion gives the 1/k of
// every sequence that passes the Legendre test (no extended Euclid per
// sequence), 1/5 comes from p mod 5, the power-residue test's powers run
// in vector lanes (NATIVE_POWER_ROUTINES), each sequence's targets are
// multiplied in AVX-512 lanes where the processor has them, and the first
// look-ups go through the bit filter where the baby steps went into it. Per prime it allocates nothing, and its only
// divisions are the Legendre groups' and the power-residue exponent's, as
// on the other paths.
#include "base/output.h"
#include "base/settings.h"
#include "bsgs/engine/setup.h"
#include "bsgs/paths/native_path.h"
#include "bsgs/engine/prime_test.h"
#include "bsgs/engine/method_selection.h"
#include "bsgs/engine/engine_ops.h"

vmulmod_native_fn_t native_progression_routine(uint64_t p) {
  static const bool ifma = cpu_has(CPU_AVX2_FMA | CPU_AVX512_IFMA);
  static const bool avx512 = cpu_has(CPU_AVX2_FMA | CPU_AVX512);
  if (p < NATIVE_IFMA_LIMIT && ifma) return vmulmod_ifma_32;
  return avx512 ? vmulmod_avx512_32 : nullptr;
}

void native_path::init_worker(native_worker_t &w, const engine_t &e, bool announce) {
  worker_arrays_init(w, e);
  w.table.baby_steps = (uint64_t *)aligned_malloc(64, baby_step_entries(e.maxm) * sizeof(uint64_t));
  // The power-residue test enters up to 720 powers.
  const uint32_t entries = e.maxm > 720 ? e.maxm : 720;
  native_table_init(&w.native_table, entries, engine_tuning.hashtable_bytes, w.table.baby_steps);
  native_filter_init(&w.native_filter, e.maxm, engine_tuning.hashtable_bytes, w.table.baby_steps);
  w.filtered = false;
  // Method timing runs the giant steps before any prime has set giant_base:
  // 1 keeps its targets as they were made, where 0 would make every one 0,
  // the same look-up at every step, which the bit filter passes at some test
  // moduli, each look-up then a search of all baby steps.
  w.giant_base = 1;
  w.inverses = (uint64_t *)checked_malloc((seq_count + 1) * sizeof(uint64_t));
  w.exponents = (uint8_t *)checked_malloc(seq_count + 1);
  w.compared_orders = cpu_has(CPU_AVX512) ? 48 : 0;
  w.candidates = (uint32_t *)checked_malloc(e.split.subseq_count * sizeof(uint32_t));
  // A sequence has a few targets, some tens at most: the AVX-512 routines
  // take the last few of a batch in lanes under a mask, the others one at
  // a time, as the scalar products take them all.
  for (uint32_t above = 0; above < 2; above++) {
    const vmulmod_native_fn_t routine = native_progression_routine(above ? MODULUS_LIMIT - 1 : 3);
    w.target_routines[above] = routine != nullptr ? routine : vmulmod_shoup_1;
  }
  for (uint32_t l = 1; l <= MAX_CHARACTER_BOUND; l++) w.l_inverses[l] = 1.0 / l;
  if (announce && report_settings.verbosity >= 1)
    console_print(true, "Using up to %u Kb for the baby-steps giant-steps hashtable, sized per prime.",
                  native_table_bytes(w.native_table, entries) / 1024);
}

void native_path::free_worker(native_worker_t &w) {
  free(w.candidates);
  free(w.inverses);
  free(w.exponents);
  native_filter_free(&w.native_filter);
  native_table_free(&w.native_table);
  aligned_free(w.table.baby_steps);
  w.table.baby_steps = nullptr;
  worker_arrays_free(w);
}

template struct engine_of<native_path>;
typedef engine_of<native_path> native_engine;

// Set up by the first range that reaches into their domain, kept for every
// later one.
static path_engine_t<native_path> engine_low;   // primes below 2^50
static path_engine_t<native_path> engine_high;  // primes from 2^50 on

// The driver's worker: one worker of each instance, made when that
// instance is set up. The set-up's pair holds the instances' own workers.
struct native_pair_t : worker_t {
  native_worker_t *low;
  native_worker_t *high;
  native_pair_t *next;  // every pair, for the instances set up later
};

static native_pair_t first_pair;
static native_pair_t *pairs = nullptr;

// Instances the range pmin ... pmax needs and does not have yet; then
// the missing workers of every pair. Workers wait between ranges, so
// their pairs may be completed here.
static void prepare_domains() {
  if (prime_range.pmin < NATIVE_FMA_LIMIT && !engine_low.engine_ready)
    native_engine::prepare(engine_low);
  if (prime_range.pmax >= NATIVE_FMA_LIMIT && !engine_high.engine_ready)
    native_engine::prepare(engine_high);
  first_pair.low = engine_low.worker;
  first_pair.high = engine_high.worker;
  for (native_pair_t *q = pairs; q != nullptr; q = q->next) {
    if (q == &first_pair) continue;
    if (q->low == nullptr && engine_low.engine_ready) q->low = native_engine::new_worker(engine_low, false);
    if (q->high == nullptr && engine_high.engine_ready) q->high = native_engine::new_worker(engine_high, false);
  }
}

static void add_pair(native_pair_t *q) {
  q->next = pairs;
  pairs = q;
}

static void prepare(const split_t &split) {
  engine_low.split = engine_high.split = split;
  engine_low.domain = {NATIVE_FMA_LIMIT, NATIVE_FMA_TIMING_MODULI};
  first_pair = {};
  add_pair(&first_pair);
  prepare_domains();
}

static void begin_range(uint64_t v) {
  prepare_domains();
  if (engine_low.engine_ready) set_pow5_small(engine_low, v);
  if (engine_high.engine_ready) set_pow5_small(engine_high, v);
}

static worker_t *first_worker() { return &first_pair; }

static worker_t *another_worker() {
  auto *q = (native_pair_t *)aligned_malloc(64, sizeof(native_pair_t));
  memset((void *)q, 0, sizeof(native_pair_t));
  add_pair(q);
  prepare_domains();
  return q;
}

static void release_worker(worker_t *w) {
  auto *q = (native_pair_t *)w;
  for (native_pair_t **at = &pairs; *at != nullptr; at = &(*at)->next)
    if (*at == q) {
      *at = q->next;
      break;
    }
  if (q->low != nullptr) native_engine::free_worker(q->low);
  if (q->high != nullptr) native_engine::free_worker(q->high);
  aligned_free(q);
}

// The hits go to the pair's buffer, which the driver set.
static void test(worker_t *w, uint64_t p) {
  auto *q = (native_pair_t *)w;
  if (p < NATIVE_FMA_LIMIT) {
    q->low->hits = q->hits;
    native_engine::test_prime(engine_low, *q->low, p);
  } else {
    q->high->hits = q->hits;
    native_engine::test_prime(engine_high, *q->high, p);
  }
}

static void finish() {
  native_engine::finish(engine_low);
  native_engine::finish(engine_high);
  first_pair = {};
  pairs = nullptr;
}

const engine_ops_t engine_native_ops = {prepare, begin_range, first_worker, another_worker,
                                         release_worker, test, finish};

// The engine of the native code path: its worker set-up, its target
// builder, the instances of the engine templates for its two instances
// (path_native.h), and the engine as the sieve driver sees it, which hands
// each prime to the instance of its domain and sets up an instance the
// first time a range reaches into its domain.
//
// The target builder does the per-prime set-up in batches: one
// simultaneous inversion gives 1/5 and the 1/k of every sequence that
// passes the Legendre test (no extended Euclid per sequence), and one
// interleaved power gives 5^-s together with the sequences' y^s, which
// share the exponent s. Per prime it allocates nothing, and its only
// divisions are the Legendre groups' and the power-residue exponent's, as
// on the other paths.
#include "arith/cpu_features.h"
#include "arith/vmulmod_native.h"
#include "base/output.h"
#include "base/settings.h"
#include "bsgs/driver_gen.h"
#include "bsgs/path_native.h"
#include "bsgs/prime_test_gen.h"
#include "bsgs/selection_gen.h"
#include "bsgs/sieve.h"

void native_arith_t::init_worker(native_worker_t &w, const engine_t &e, bool announce) {
  worker_arrays_init(w, e);
  w.table.baby_steps = (uint64_t *)aligned_malloc(64, baby_step_entries(e.maxm) * sizeof(uint64_t));
  // The power-residue test enters up to 720 powers.
  const uint32_t entries = e.maxm > 720 ? e.maxm : 720;
  native_table_init(&w.native_table, entries, hashtable_bytes, w.table.baby_steps);
  // Room for the double-precision powers' lanes of four.
  const size_t n = (seq_count + 1 + 3) / 4 * 4;
  w.passing = (uint32_t *)checked_malloc(n * sizeof(uint32_t));
  w.inverses = (uint64_t *)checked_malloc(n * sizeof(uint64_t));
  w.bases = (uint64_t *)checked_malloc(n * sizeof(uint64_t));
  w.powers = (uint64_t *)checked_malloc(n * sizeof(uint64_t));
  w.candidates = (uint32_t *)checked_malloc(subseq_count * sizeof(uint32_t));
  if (announce && verbosity >= 1)
    console_print(true, "Using up to %u Kb for the baby-steps giant-steps hashtable, sized per prime.",
                  native_table_bytes(w.native_table, entries) / 1024);
}

void native_arith_t::free_worker(native_worker_t &w) {
  free(w.candidates);
  free(w.powers);
  free(w.bases);
  free(w.inverses);
  free(w.passing);
  native_table_free(&w.native_table);
  aligned_free(w.table.baby_steps);
  w.table.baby_steps = nullptr;
  worker_arrays_free(w);
}

// Targets v*5^-d of one sequence with v = -c/k, for the listed
// subsequences (list) or all of them (list null).
static uint32_t native_add_targets(native_worker_t &w, const seq_t &q, uint64_t inverse_k,
                                   const uint16_t *list, const uint64_t *ladder, uint32_t n) {
  const native_mod_t &ctx = w.ctx;
  const native_mul_t v = native_multiplier(ctx, q.c < 0 ? inverse_k : ctx.p - inverse_k);
  uint64_t *const D = w.targets;
  uint32_t *const owner = w.target_subseq;
  if (list == nullptr) {
    for (uint32_t u = q.first_subseq; u <= q.last_subseq; u++) {
      D[n] = native_mulmod_shoup(ctx, ladder[subseqs[u].d], v);
      owner[n++] = u;
    }
  } else {
    for (; *list != RESIDUE_LIST_END; list++) {
      D[n] = native_mulmod_shoup(ctx, ladder[subseqs[*list].d], v);
      owner[n++] = *list;
    }
  }
  return n;
}

// The power-residue test (prime_test_gen.h tells why it is sound) for the
// `passed` sequences whose 1/k are in w.inverses; u5 = 5^-1.
static uint32_t native_power_residue_targets(native_worker_t &w, uint32_t passed, int32_t code,
                                             uint64_t u5, const uint64_t *ladder, bool small) {
  const native_mod_t &ctx = w.ctx;
  const uint64_t p = ctx.p;
  const uint64_t s = code > 0 ? p / (uint32_t)code : p >> -code;
  for (uint32_t x = 0; x < passed; x++) {
    const seq_t &q = seqs[w.passing[x]];
    const uint32_t k = reduced_k(q, p, small);
    w.bases[x] = q.c < 0 ? k : p - k;
  }
  w.bases[passed] = u5;
  if (p < NATIVE_FMA_LIMIT && cpu_has_avx2_fma())
    native_powmod_batch_fma(ctx, w.bases, w.powers, passed + 1, s);
  else
    native_powmod_batch(ctx, w.bases, w.powers, passed + 1, s);
  const uint64_t a = w.powers[passed];

  uint64_t *const P = w.table.baby_steps;
  P[0] = 1;
  P[1] = a;
  uint32_t r = 1;
  const native_mul_t sa = native_multiplier(ctx, a);
  while (P[r] != 1) {
    P[r + 1] = native_mulmod_shoup(ctx, P[r], sa);
    r++;
  }
  const uint32_t cls = divisor_index[r];
  native_table_t &t = w.native_table;
  if (r >= 7) {
    native_table_start(&t, r);
    for (uint32_t j = 0; j < r; j++) native_table_insert(t, j, P[j]);
  }

  uint32_t targets = 0;
  for (uint32_t x = 0; x < passed; x++) {
    const uint64_t y = w.powers[x];
    uint32_t j;
    if (r <= 6) {
      P[r] = y;  // end mark of the scan: j = r when y is no power of a
      for (j = 0; P[j] != y; j++) {
      }
    } else {
      j = native_table_lookup(t, y);
    }
    if (j >= r) continue;
    const seq_t &q = seqs[w.passing[x]];
    const uint16_t *list = q.residue_lists[cls][j];
    if (list != nullptr) targets = native_add_targets(w, q, w.inverses[x], list, ladder, targets);
  }
  return targets;
}

template <class Path>
static uint32_t native_build_targets(const path_engine_t<Path> &e, path_worker_t<Path> &w,
                                     uint64_t p) {
  uint64_t *const ladder = w.table.baby_steps + LADDER_OFFSET;
  uint32_t *const residues = w.legendre_residues;
  const int32_t code = legendre_residues_of(p, residues);

  // Below the largest k (a sieve from small primes) each k is reduced and
  // those p divides are left out, as on the other paths.
  const bool small = p <= kmax;
  uint32_t passed = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    if (!passes_legendre(seqs[i], residues)) continue;
    const uint32_t k = reduced_k(seqs[i], p, small);
    if (k == 0) continue;
    w.passing[passed] = i;
    w.bases[passed++] = k;
  }
  w.bases[passed] = 5;
  native_inverse_batch(w.ctx, w.bases, w.inverses, passed + 1);
  const uint64_t u5 = w.inverses[passed];
  w.giant_base = e.ladder_method(w, ladder, u5);

  uint32_t targets = 0;
  if (code == 0) {
    for (uint32_t x = 0; x < passed; x++)
      targets = native_add_targets(w, seqs[w.passing[x]], w.inverses[x], nullptr, ladder, targets);
  } else {
    targets = native_power_residue_targets(w, passed, code, u5, ladder, small);
  }
  if (targets != 0) {
    w.baby_count = e.bsgs_ranges[targets].baby_steps;
    w.giant_count = e.bsgs_ranges[targets].giant_steps;
  }
  return targets;
}

template <>
uint32_t build_targets(const path_engine_t<native_path> &e, path_worker_t<native_path> &w,
                       uint64_t p) {
  return native_build_targets(e, w, p);
}
template <>
uint32_t build_targets(const path_engine_t<native_fma_path> &e, path_worker_t<native_fma_path> &w,
                       uint64_t p) {
  return native_build_targets(e, w, p);
}

template void prepare_engine(path_engine_t<native_path> &e);
template void finish_engine(path_engine_t<native_path> &e);
template void test_prime(const path_engine_t<native_path> &e, path_worker_t<native_path> &w,
                         uint64_t p);
template uint32_t choose_methods(path_engine_t<native_path> &e, path_worker_t<native_path> &w,
                                 int v);
template void prepare_engine(path_engine_t<native_fma_path> &e);
template void finish_engine(path_engine_t<native_fma_path> &e);
template void test_prime(const path_engine_t<native_fma_path> &e,
                         path_worker_t<native_fma_path> &w, uint64_t p);
template uint32_t choose_methods(path_engine_t<native_fma_path> &e,
                                 path_worker_t<native_fma_path> &w, int v);

// Set up by the first range that reaches into their domain, kept for every
// later one.
static path_engine_t<native_fma_path> engine_low;  // primes below 2^50
static path_engine_t<native_path> engine_high;     // primes from 2^50 on

// The driver's worker: one worker of each instance, made when that
// instance is set up. The set-up's pair holds the instances' own workers.
struct native_pair_t : worker_t {
  path_worker_t<native_fma_path> *low;
  path_worker_t<native_path> *high;
  native_pair_t *next;  // every pair, for the instances set up later
};

static native_pair_t first_pair;
static native_pair_t *pairs = nullptr;

// Instances the range pmin ... pmax needs and does not have yet; then
// the missing workers of every pair. Workers wait between ranges, so
// their pairs may be completed here.
static void prepare_domains() {
  if (pmin < NATIVE_FMA_LIMIT && !engine_low.engine_ready) prepare_engine(engine_low);
  if (pmax >= NATIVE_FMA_LIMIT && !engine_high.engine_ready) prepare_engine(engine_high);
  first_pair.low = engine_low.worker;
  first_pair.high = engine_high.worker;
  for (native_pair_t *q = pairs; q != nullptr; q = q->next) {
    if (q == &first_pair) continue;
    if (q->low == nullptr && engine_low.engine_ready) q->low = new_worker<native_fma_path>(engine_low, false);
    if (q->high == nullptr && engine_high.engine_ready) q->high = new_worker<native_path>(engine_high, false);
  }
}

static void add_pair(native_pair_t *q) {
  q->next = pairs;
  pairs = q;
}

static void prepare() {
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
  if (q->low != nullptr) free_worker(q->low);
  if (q->high != nullptr) free_worker(q->high);
  aligned_free(q);
}

// The hits go to the pair's buffer, which the driver set.
static void test(worker_t *w, uint64_t p) {
  auto *q = (native_pair_t *)w;
  if (p < NATIVE_FMA_LIMIT) {
    q->low->hits = q->hits;
    test_prime(engine_low, *q->low, p);
  } else {
    q->high->hits = q->hits;
    test_prime(engine_high, *q->high, p);
  }
}

static void finish() {
  finish_engine(engine_low);
  finish_engine(engine_high);
  first_pair = {};
  pairs = nullptr;
}

const engine_ops_t engine_native_ops = {prepare, begin_range, first_worker, another_worker,
                                         release_worker, test, finish};

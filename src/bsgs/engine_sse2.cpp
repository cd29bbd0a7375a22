// The engine of the SSE2 code path: the instances of the engine templates for
// sse2_path, and the engine of this path as the sieve driver sees it.
#include "bsgs/driver_gen.h"
#include "bsgs/path_sse2.h"
#include "bsgs/prime_test_gen.h"
#include "bsgs/selection_gen.h"
#include "bsgs/sieve.h"

template void prepare_engine(path_engine_t<sse2_path> &e);
template void finish_engine(path_engine_t<sse2_path> &e);
template uint32_t build_targets(const path_engine_t<sse2_path> &e, path_worker_t<sse2_path> &w,
                                uint64_t p);
template void test_prime(const path_engine_t<sse2_path> &e, path_worker_t<sse2_path> &w, uint64_t p);
template uint32_t choose_methods(path_engine_t<sse2_path> &e, path_worker_t<sse2_path> &w, int v);

// Set up by the first range of the process, kept for every later one.
static path_engine_t<sse2_path> engine;

static void prepare() { prepare_engine(engine); }
static void begin_range(uint64_t pmin) { set_pow5_small(engine, pmin); }
static worker_t *first_worker() { return engine.worker; }
static worker_t *another_worker() { return new_worker<sse2_path>(engine, false); }
static void release_worker(worker_t *w) { free_worker((path_worker_t<sse2_path> *)w); }
static void test(worker_t *w, uint64_t p) { test_prime(engine, *(path_worker_t<sse2_path> *)w, p); }
static void finish() { finish_engine(engine); }

const engine_ops_t engine_sse2_ops = {prepare, begin_range, first_worker, another_worker,
                                      release_worker, test, finish};

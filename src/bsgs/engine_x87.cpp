// The engine of the x87 code path: the instances of the engine templates for
// x87_path, and the engine of the process's sieve driver on this path.
#include "bsgs/driver_gen.h"
#include "bsgs/path_x87.h"
#include "bsgs/prime_test_gen.h"
#include "bsgs/selection_gen.h"
#include "bsgs/sieve.h"

template void prepare_engine(path_engine_t<x87_path> &e);
template void finish_engine(path_engine_t<x87_path> &e);
template uint32_t build_targets(const path_engine_t<x87_path> &e, path_worker_t<x87_path> &w,
                                uint64_t p);
template void test_prime(const path_engine_t<x87_path> &e, path_worker_t<x87_path> &w, uint64_t p);
template uint32_t choose_methods(path_engine_t<x87_path> &e, path_worker_t<x87_path> &w, int v);

// Set up by the first range of the process, kept for every later one.
static path_engine_t<x87_path> engine;

void check_prime(uint64_t p) { test_prime(engine, *engine.worker, p); }
void sieve_range() { sieve_range_on(engine, check_prime); }
void finish_sieve() { finish_engine(engine); }

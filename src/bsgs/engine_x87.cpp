// The engine of the x87 code path: the instances of the engine templates for
// x87_path, and the engine of this path as the sieve driver sees it.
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

const engine_ops_t engine_x87_ops = single_engine_t<x87_path>::ops;

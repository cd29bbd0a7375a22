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

const engine_ops_t engine_sse2_ops = single_engine_t<sse2_path>::ops;

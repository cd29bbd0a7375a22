// The engine of the SSE2 code path: the instance of the engine templates for
// sse2_path, and the engine of this path as the sieve driver sees it.
#include "bsgs/driver_gen.h"
#include "bsgs/path_sse2.h"
#include "bsgs/prime_test_gen.h"
#include "bsgs/selection_gen.h"
#include "bsgs/sieve.h"

template struct engine_of<sse2_path>;

const engine_ops_t engine_sse2_ops = single_engine_t<sse2_path>::ops;

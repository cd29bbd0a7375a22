// The engine of the SSE2 code path: the instance of the engine templates for
// sse2_path, and the engine of this path as the sieve driver sees it.
#include "bsgs/engine/setup.h"
#include "bsgs/paths/sse2_path.h"
#include "bsgs/engine/prime_test.h"
#include "bsgs/engine/method_selection.h"
#include "bsgs/engine/engine_ops.h"

template struct engine_of<sse2_path>;

const engine_ops_t engine_sse2_ops = single_engine_t<sse2_path>::ops;

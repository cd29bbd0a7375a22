// The engine of the x87 code path: the instance of the engine templates for
// x87_path, and the engine of this path as the sieve driver sees it.
#include "bsgs/engine/setup.h"
#include "bsgs/paths/x87_path.h"
#include "bsgs/engine/prime_test.h"
#include "bsgs/engine/method_selection.h"
#include "bsgs/engine/engine_ops.h"

template struct engine_of<x87_path>;

const engine_ops_t engine_x87_ops = single_engine_t<x87_path>::ops;

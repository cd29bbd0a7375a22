// The engine of the x87 code path: the instance of the engine templates for
// x87_path, and the engine of this path as the sieve driver sees it.
#include "bsgs/driver_gen.h"
#include "bsgs/path_x87.h"
#include "bsgs/prime_test_gen.h"
#include "bsgs/selection_gen.h"
#include "bsgs/sieve.h"

template struct engine_of<x87_path>;

const engine_ops_t engine_x87_ops = single_engine_t<x87_path>::ops;

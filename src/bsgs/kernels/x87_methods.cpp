// The registry of the x87 code path: the gen and add kernels of
// generic_kernels.h over x87 arithmetic. The registry order is the order in
// which method selection times the entries.
#include "bsgs/kernels/generic_kernels.h"
#include "bsgs/paths/x87_path.h"

static constexpr auto X87_METHODS = join_methods(gen_methods<x87_path>(), add_method<x87_path>());
static_assert(X87_METHODS.size() <= MAX_METHODS);
const std::span<const method_t<x87_path>> x87_path::methods = X87_METHODS;

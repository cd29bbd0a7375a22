// The engine of the SSE2 code path: its engine values, its method tables as the
// templates see them, and the named instances of the driver, the per-prime
// test and method selection.
#include <iterator>

#include "arith/kernels.h"
#include "bsgs/driver_gen.h"
#include "bsgs/prime_test_gen.h"
#include "bsgs/selection_gen.h"

engine_t engine_sse2;

const baby_method_t *const sse2_path::baby_methods = ::sse2_baby_methods;
const uint32_t sse2_path::baby_method_count = std::size(::sse2_baby_methods);
const giant_method_t *const sse2_path::giant_methods = ::sse2_giant_methods;
const uint32_t sse2_path::giant_method_count = std::size(::sse2_giant_methods);
// The table's terminating entry is no method.
const ladder_method_t *const sse2_path::ladder_methods = ::sse2_ladder_methods;
const uint32_t sse2_path::ladder_method_count = std::size(::sse2_ladder_methods) - 1;

void sieve_range_sse2() { sieve_range_of<sse2_path>(); }
void finish_sieve_sse2() { finish_sieve_of<sse2_path>(); }
void prepare_engine_sse2() { prepare_engine_of<sse2_path>(); }
void set_pow5_small_sse2(uint64_t v) { set_pow5_small_of<sse2_path>(v); }
void check_prime_sse2(uint64_t p) { check_prime_of<sse2_path>(p); }
uint32_t build_targets_sse2(uint64_t p) { return build_targets_of<sse2_path>(p); }
uint32_t choose_methods_sse2(int v) { return choose_methods_of<sse2_path>(v); }

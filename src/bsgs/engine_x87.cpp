// The engine of the x87 code path: its engine values, its method tables as the
// templates see them, and the named instances of the driver, the per-prime
// test and method selection.
#include <iterator>

#include "arith/kernels.h"
#include "bsgs/driver_gen.h"
#include "bsgs/prime_test_gen.h"
#include "bsgs/selection_gen.h"

engine_t engine_x87;

const baby_method_t *const x87_path::baby_methods = ::baby_methods;
const uint32_t x87_path::baby_method_count = std::size(::baby_methods);
const giant_method_t *const x87_path::giant_methods = ::giant_methods;
const uint32_t x87_path::giant_method_count = std::size(::giant_methods);
// The table's terminating entry is no method.
const ladder_method_t *const x87_path::ladder_methods = ::ladder_methods;
const uint32_t x87_path::ladder_method_count = std::size(::ladder_methods) - 1;

void sieve_range() { sieve_range_of<x87_path>(); }
void finish_sieve() { finish_sieve_of<x87_path>(); }
void prepare_engine() { prepare_engine_of<x87_path>(); }
void set_pow5_small(uint64_t v) { set_pow5_small_of<x87_path>(v); }
void check_prime(uint64_t p) { check_prime_of<x87_path>(p); }
uint32_t build_targets(uint64_t p) { return build_targets_of<x87_path>(p); }
uint32_t choose_methods(int v) { return choose_methods_of<x87_path>(v); }

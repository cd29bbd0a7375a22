// The addition chain that the ladder method add/1 follows: the exponents d
// at which the per-prime test reads 5^-d (every subsequence offset, and Q),
// with the intermediate exponents that make each step a sum of two powers
// already known. Built by method selection, freed by the engine teardown.
#pragma once
#include <cstdint>

#include "subseq/subseq.h"

// Increments between the chain's exponents from 2 up to the split's Q, each
// at most the exponent reached before it, ending with 0; checked_malloc'd,
// the caller frees it. Null when the chain would need more than Q*x products.
uint32_t *make_addition_chain(const split_t &split, double x);

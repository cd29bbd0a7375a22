// NewPGen and ABC files with the terms N0 <= n < N1 of one sequence.
#pragma once
#include <cstdint>

// The file is "K.txt", or "K+1.txt" / "K-1.txt" with signed_name, so that
// both signs of one k can be exported side by side.
void write_newpgen_file(uint32_t seq, uint32_t n0, uint32_t n1, bool signed_name);
void write_abc_file(uint32_t seq, uint32_t n0, uint32_t n1, bool signed_name);

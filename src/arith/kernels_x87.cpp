// The kernels of the x87 code path and its method tables: the gen and add
// kernels of kernels_gen.h over the x87 engine values. The table order is
// the order in which method selection times the entries.
#include "arith/kernels.h"

#include "arith/kernels_gen.h"

uint32_t baby_gen_1(uint64_t p) { return baby_gen_1_of<x87_path>(p); }
uint32_t baby_gen_2(uint64_t p) { return baby_gen_of<x87_path, 2>(p); }
uint32_t baby_gen_4(uint64_t p) { return baby_gen_of<x87_path, 4>(p); }
uint32_t baby_gen_8(uint64_t p) { return baby_gen_of<x87_path, 8>(p); }

void giant_gen_1(uint64_t p, uint32_t count) { giant_gen_1_of<x87_path>(p, count); }
void giant_gen_2(uint64_t p, uint32_t count) { giant_gen_of<x87_path, 2>(p, count); }
void giant_gen_4(uint64_t p, uint32_t count) { giant_gen_of<x87_path, 4>(p, count); }
void giant_gen_8(uint64_t p, uint32_t count) { giant_gen_of<x87_path, 8>(p, count); }

uint64_t ladder_gen_1(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_1_of<x87_path>(t, b, p); }
uint64_t ladder_gen_2(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_of<x87_path, 2>(t, b, p); }
uint64_t ladder_gen_4(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_of<x87_path, 4>(t, b, p); }
uint64_t ladder_gen_8(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_of<x87_path, 8>(t, b, p); }
uint64_t ladder_add_1(uint64_t *t, uint64_t b, uint64_t p) { return ladder_add_1_of<x87_path>(t, b, p); }

const baby_method_t baby_methods[4] = {
    {baby_gen_1, "gen/1", 1},
    {baby_gen_2, "gen/2", 2},
    {baby_gen_4, "gen/4", 4},
    {baby_gen_8, "gen/8", 8},
};

const giant_method_t giant_methods[4] = {
    {giant_gen_1, "gen/1"},
    {giant_gen_2, "gen/2"},
    {giant_gen_4, "gen/4"},
    {giant_gen_8, "gen/8"},
};

const ladder_method_t ladder_methods[6] = {
    {ladder_gen_1, "gen/1"},
    {ladder_gen_2, "gen/2"},
    {ladder_gen_4, "gen/4"},
    {ladder_gen_8, "gen/8"},
    {ladder_add_1, "add/1"},
    {nullptr, nullptr},
};

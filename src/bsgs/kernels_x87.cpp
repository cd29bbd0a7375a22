// The method tables of the x87 code path: the gen and add kernels of
// kernels_gen.h over x87 arithmetic. The table order is the order in which
// method selection times the entries.
#include "bsgs/kernels_gen.h"
#include "bsgs/path_x87.h"

const baby_method_t<x87_path> x87_path::baby_methods[4] = {
    {baby_gen_1<x87_path>, "gen/1", 1},
    {baby_gen<x87_path, 2>, "gen/2", 2},
    {baby_gen<x87_path, 4>, "gen/4", 4},
    {baby_gen<x87_path, 8>, "gen/8", 8},
};

const giant_method_t<x87_path> x87_path::giant_methods[4] = {
    {giant_gen_1<x87_path>, "gen/1"},
    {giant_gen<x87_path, 2>, "gen/2"},
    {giant_gen<x87_path, 4>, "gen/4"},
    {giant_gen<x87_path, 8>, "gen/8"},
};

const ladder_method_t<x87_path> x87_path::ladder_methods[6] = {
    {ladder_gen_1<x87_path>, "gen/1"},
    {ladder_gen<x87_path, 2>, "gen/2"},
    {ladder_gen<x87_path, 4>, "gen/4"},
    {ladder_gen<x87_path, 8>, "gen/8"},
    {ladder_add_1<x87_path>, "add/1"},
    {nullptr, nullptr},
};

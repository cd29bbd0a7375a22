// The program's entry: argument file, option parsing, banner, usage and the
// run flow in its fixed order.
#pragma once
#include <cstdint>

int run_main(int argc, char **argv);

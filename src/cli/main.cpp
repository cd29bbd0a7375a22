// The program quorvex: everything happens in run_main.
#include "cli/run_flow.h"

int main(int argc, char **argv) { return run_main(argc, argv); }

// Ends the process with a status, console output flushed.
#include "base/exit_program.h"

#include <cstdio>

#include "base/host_hooks.h"

void exit_program(int status) {
  fflush(stdout);
  host_finish(status);
}

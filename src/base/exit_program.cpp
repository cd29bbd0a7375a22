// Ends the process with a status, console output flushed.
#include "base/exit_program.h"

#include <cstdio>
#include <cstdlib>

void exit_program(int status) {
  fflush(stdout);
  exit(status);
}

// The program quorvex: everything happens in run_main. A volunteer-computing
// client (in the BOINC build) is attached before any file is opened, and
// the end goes through exit_program, which tells the client; worker threads
// get no block while the client has suspended the task.
#include "base/exit_program.h"
#include "cli/run_flow.h"
#include "driver/workers.h"
#include "env/client.h"

int main(int argc, char **argv) {
  client_init();
  set_hand_out_gate(client_wait_while_suspended);
  exit_program(run_main(argc, argv));
}

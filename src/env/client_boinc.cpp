// The BOINC build: the calls of the BOINC application API. boinc_init finds
// the client through the slot folder's files, or runs standalone when there
// is none; every file name then goes through the client's link files, a
// quit or suspend from the API's timer waits for the end of a critical
// section, and the run ends through boinc_finish (but not on a signal: the
// re-raised signal tells the client the task did not finish).
#include "env/client.h"

#include <boinc/boinc_api.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "base/host_hooks.h"
#include "base/output.h"
#include "env/events.h"

const bool client_application = true;

// Microseconds between two looks at a suspended task's status: the API
// updates it ten times a second.
static const useconds_t CLIENT_WAIT_US = 100000;

// Set while a checkpoint the client asked for is due: boinc_time_to_checkpoint
// opens a critical section that boinc_checkpoint_completed closes.
static bool checkpoint_asked = false;

static std::string resolve_file_name(const char *name) {
  std::string physical;
  if (boinc_resolve_filename_s(name, physical) != 0) physical = name;
  return physical;
}

// Once boinc_finish has begun, the API reads no more messages from the
// client: a suspend that came just before would never be lifted, and the
// API's timer signal would hold the process in its wait for ever. Inside a
// critical section that signal never waits, so the end always comes.
[[noreturn]] static void finish(int status) {
  boinc_begin_critical_section();
  boinc_finish(status);
  exit(status);  // not reached: boinc_finish ends the process
}

// The API's timer suspends the thread its signal reaches; worker threads
// make the task's CPU time that of the whole process (multi_thread).
void client_init() {
  BOINC_OPTIONS options;
  boinc_options_defaults(options);
  options.multi_thread = 1;
  int status = boinc_init_options(&options);
  if (status != 0) fatal_error("boinc_init failed with status %d.", status);
  install_host_hooks({resolve_file_name, boinc_begin_critical_section,
                      boinc_end_critical_section, finish});
}

void client_fraction_done(double fraction) { boinc_fraction_done(fraction); }

bool client_checkpoint_due() {
  if (!checkpoint_asked) checkpoint_asked = boinc_time_to_checkpoint() != 0;
  return checkpoint_asked;
}

// A checkpoint the client did not ask for gets the critical section that
// boinc_checkpoint_completed closes, so that the sections stay balanced.
void client_checkpoint_completed() {
  if (!checkpoint_asked) boinc_begin_critical_section();
  checkpoint_asked = false;
  boinc_checkpoint_completed();
}

// The API's timer signal suspends the thread it reaches; blocked in the
// workers, it reaches the calling thread only, which then stops handing out
// and committing blocks, while a worker always finishes the block it holds.
void client_add_thread_signals(sigset_t *set) { sigaddset(set, SIGALRM); }

// A pending event (a stop signal above all) ends the wait: the block goes
// out and the event is handled with the next commit.
void client_wait_while_suspended() {
  while (boinc_status.suspended != 0 && !events_pending) usleep(CLIENT_WAIT_US);
}

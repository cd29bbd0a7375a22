// The program as an application of a volunteer-computing client (BOINC):
// the client learns the fraction done and the end of the run, asks for
// checkpoints, and suspends or quits the task. The BOINC build's calls are
// in client_boinc.cpp; the plain build (client_plain.cpp) has none of them
// and behaves as if no client were there.
#pragma once
#include <signal.h>

// True in the BOINC build: only range mode runs and the sieve file is only
// read (the project's copy is shared by every task of the work unit).
extern const bool client_application;

// First thing in main: attaches to the client (or finds none: standalone)
// and installs the host hooks of base/host_hooks.h.
void client_init();
void client_fraction_done(double fraction);
// True when the client asks for a checkpoint now.
bool client_checkpoint_due();
// After every checkpoint attempt, written or failed, asked for or not.
void client_checkpoint_completed();
// The worker threads' gate before each block is handed out: waits while the
// task is suspended, since the client's suspend stops only the thread that
// the API's timer signal reaches.
void client_wait_while_suspended();
// Adds to set the client's signals that only the calling thread takes: the
// worker threads start with them blocked.
void client_add_thread_signals(sigset_t *set);

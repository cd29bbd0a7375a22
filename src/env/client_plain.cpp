// The plain build: no client, nothing asked, nothing reported.
#include "env/client.h"

const bool client_application = false;

void client_init() {}
void client_fraction_done(double) {}
bool client_checkpoint_due() { return false; }
void client_checkpoint_completed() {}
void client_wait_while_suspended() {}
void client_add_thread_signals(sigset_t *) {}

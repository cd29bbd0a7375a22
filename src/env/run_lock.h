// One run per checkpoint name: a sieving run holds an advisory lock for its
// whole life, so that a second run in the same folder with the same -u ends
// at once instead of writing every factor and checkpoint a second time.
#pragma once

// Takes the lock on "<file_names.checkpoint>.lock" before the run writes
// anything; ends the run with "Checkpoint file `%s' is in use by another
// process." when another run holds it. Where no lock can be had (a folder
// that cannot be written, a file system without locks) the run goes on
// after a warning.
void lock_checkpoint_name();
// Removes the lock file and lets the lock go; at the end of the process,
// and before a stop signal ends it.
void release_checkpoint_lock();

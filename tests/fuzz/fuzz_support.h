// What every fuzz target shares: a scratch folder of its own for the files
// it hands to a reader, and run_reader, which runs a reader on one input so
// that an input ending the run with the program's own error message counts
// as handled. In this build exit_program unwinds back to run_reader instead
// of ending the process; the files and blocks the reader had open then are
// released, as the end of the process would release them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Path of name inside this process's scratch folder (removed at exit).
std::string scratch_path(const char *name);
// Writes data to the scratch file name, whole, and returns its path.
std::string write_scratch(const char *name, const uint8_t *data, size_t size);

// Runs reader, then reset (which frees the state the reader filled). True
// when the reader returned, false when it ended the run through
// exit_program, which must then have been asked for status 1 (a fatal
// error). A reader that returns with a file still open aborts the target:
// a run of weeks cannot afford to leak descriptors. Blocks allocated by the
// reader and not freed by reset are left for the leak checker when the
// reader returned, and freed when it ended the run.
// With release_all, blocks left after reset are freed in both cases (for
// state too entangled to free piece by piece; reset must then clear every
// pointer to it).
bool run_reader(const std::function<void()> &reader, const std::function<void()> &reset,
                bool release_all = false);

// Frees the block allocated during the current reader call that contains
// address (for buffers the program keeps for the rest of the run, reached
// only through pointers into them).
void release_block_containing(const void *address);

// Ends the target with a message when a property of the reader's result
// does not hold.
[[noreturn]] void fuzz_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

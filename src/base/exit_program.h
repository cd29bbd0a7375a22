// The one place where the program ends itself (after a fatal error, or
// after an action that ends the run). Kept in its own file so that a fuzzing
// build can replace it with one that unwinds instead of exiting.
#pragma once

[[noreturn]] void exit_program(int status);

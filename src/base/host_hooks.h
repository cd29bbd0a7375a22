// What a host that runs the program may change in how it meets the outside
// world: the names under which files are opened, the stretches in which the
// process must not be stopped, and the end of the process. A host layer
// (the volunteer-computing client's, in env/) installs its hooks before
// anything else runs; without one, names stay as given, no stretch is
// guarded and the process ends by exit.
#pragma once
#include <string>

struct host_hooks_t {
  // The file the host keeps under the program's name for it.
  std::string (*resolve_file_name)(const char *name);
  void (*begin_critical_section)();
  void (*end_critical_section)();
  // Ends the process with status; never returns.
  void (*finish)(int status);
};

void install_host_hooks(const host_hooks_t &hooks);

// Every open, rename and removal of a file by name goes through this. The
// temporary file of a rewrite is named after the resolved name, so that it
// stands beside the file it replaces.
std::string resolved_file_name(const char *name);
// Around every factor line, checkpoint and rewrite: a stop requested by the
// host waits until the file is whole.
void begin_critical_section();
void end_critical_section();
// Called by exit_program once the console is flushed.
[[noreturn]] void host_finish(int status);

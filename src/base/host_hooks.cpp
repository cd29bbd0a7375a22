// The host hooks and their plain defaults.
#include "base/host_hooks.h"

#include <cstdlib>

// Forwards to a process-wide table of host hooks, testing each pointer for null at the call, so a
// host may set only some.
static host_hooks_t host_hooks = {};

void install_host_hooks(const host_hooks_t &hooks) { host_hooks = hooks; }

std::string resolved_file_name(const char *name) {
  return host_hooks.resolve_file_name ? host_hooks.resolve_file_name(name) : std::string(name);
}

void begin_critical_section() {
  if (host_hooks.begin_critical_section) host_hooks.begin_critical_section();
}

void end_critical_section() {
  if (host_hooks.end_critical_section) host_hooks.end_critical_section();
}

void host_finish(int status) {
  if (host_hooks.finish) host_hooks.finish(status);
  // Also reached if the finish hook returns, which keeps the [[noreturn]] promise.
  exit(status);
}

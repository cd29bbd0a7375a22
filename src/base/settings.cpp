// Run settings and the run values several folders share, and the builder of
// the per-process file names. The option parser (options.cpp) fills the
// settings; the run flow and the work-file loop set the rest.
#include "base/settings.h"

#include <cstdio>

#include "base/output.h"

file_names_t file_names;
prime_range_t prime_range;
file_actions_t file_actions;
engine_tuning_t engine_tuning;
report_settings_t report_settings;

char *make_file_name(const char *base, const char *extension, const char *uid) {
  int length = uid ? snprintf(nullptr, 0, "%s-%s.%s", base, uid, extension)
                   : snprintf(nullptr, 0, "%s.%s", base, extension);
  char *name = (char *)checked_malloc(length + 1);
  if (uid)
    snprintf(name, length + 1, "%s-%s.%s", base, uid, extension);
  else
    snprintf(name, length + 1, "%s.%s", base, extension);
  return name;
}

// Console and log output, fatal errors, checked allocation and file opening.
// The console is standard output; it is flushed after every line so that
// reports survive a process ended by a signal.
#include "base/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/exit_program.h"
#include "base/host_hooks.h"

int transient_length = 0;
char *log_file_name = nullptr;
int line_number = 0;

constexpr int STATUS_LINE_MAX = 80;
constexpr int MESSAGE_MAX = 199;

void console_print(bool permanent, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!permanent) text[STATUS_LINE_MAX] = '\0';
  // A file or a pipe keeps every character: there a status line is a line
  // of its own, or it would run into the next.
  if (!permanent && !isatty(fileno(stdout))) permanent = true;
  int printed = fputs(text, stdout) >= 0 ? (int)strlen(text) : 0;
  for (; transient_length > printed; transient_length--) putchar(' ');
  if (permanent) {
    putchar('\n');
    transient_length = 0;
  } else {
    putchar('\r');
    transient_length = printed;
  }
  fflush(stdout);
}

void emit_message(const char *prefix, const char *text) {
  if (transient_length > 0) {
    putchar('\n');
    transient_length = 0;
  }
  if (log_file_name != nullptr) {
    FILE *log = fopen(resolved_file_name(log_file_name).c_str(), "a");
    if (log != nullptr) {
      char stamp[32];
      time_t now = time(nullptr);
      const struct tm *local = localtime(&now);
      if (local != nullptr && strftime(stamp, sizeof stamp, "%c ", local) > 0)
        fputs(stamp, log);
      fprintf(log, "%s%s\n", prefix, text);
      fclose(log);
    } else {
      printf("WARNING: could not open log file `%s'", log_file_name);
    }
  }
  printf("%s%s\n", prefix, text);
  fflush(stdout);
}

// Formats at most MESSAGE_MAX characters of a message and emits it.
static void emit_formatted(const char *prefix, const char *format, va_list args) {
  char text[MESSAGE_MAX + 1];
  vsnprintf(text, sizeof text, format, args);
  emit_message(prefix, text);
}

void fatal_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  emit_formatted("ERROR: ", format, args);
  va_end(args);
  exit_program(1);
}

void print_warning(const char *format, ...) {
  va_list args;
  va_start(args, format);
  emit_formatted("WARNING: ", format, args);
  va_end(args);
}

void print_notice(const char *format, ...) {
  va_list args;
  va_start(args, format);
  emit_formatted("", format, args);
  va_end(args);
}

void *checked_malloc(size_t size) {
  void *block = malloc(size > 0 ? size : 1);
  if (block == nullptr) fatal_error("malloc failed.");
  return block;
}

void *checked_realloc(void *block, size_t size) {
  void *grown = realloc(block, size > 0 ? size : 1);
  if (grown == nullptr) fatal_error("realloc failed.");
  return grown;
}

// The raw allocation's start is kept in the pointer-sized slot just before
// the aligned block, which starts at least 8 bytes above it.
void *aligned_malloc(size_t alignment, size_t size) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    fatal_error("memalign failed.");
  }
  if (size == 0) fatal_error("memalign failed.");
  if (alignment < 8) alignment = 8;
  if (size > SIZE_MAX - alignment) fatal_error("memalign failed.");
  char *raw = (char *)malloc(size + alignment);
  if (raw == nullptr) fatal_error("memalign failed.");
  uintptr_t start = ((uintptr_t)raw + alignment) & ~(uintptr_t)(alignment - 1);
  ((void **)start)[-1] = raw;
  return (void *)start;
}

void aligned_free(void *block) {
  if (block != nullptr) free(((void **)block)[-1]);
}

FILE *open_stream(const char *name, const char *mode, failure_action_t on_failure) {
  FILE *stream = fopen(resolved_file_name(name).c_str(), mode);
  if (stream == nullptr && on_failure != nullptr)
    on_failure("Failed to open %sput file `%s'.", mode[0] == 'r' ? "in" : "out", name);
  line_number = 0;
  return stream;
}

bool close_stream(FILE *stream, const char *name) {
  if (stream == nullptr) return true;
  // A write that failed before the close (a full disk) leaves only the
  // stream's error flag behind; fclose alone would not report it.
  bool failed = ferror(stream) != 0;
  if (fclose(stream) != 0) failed = true;
  if (failed) print_warning("Problem closing file `%s'.", name);
  return !failed;
}

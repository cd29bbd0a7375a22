// Console and log output, fatal errors, checked allocation and file opening.
// Every other folder reports through these functions; none prints its own
// "ERROR: " or "WARNING: " prefix.
#pragma once
#include <cinttypes>
#include <cstddef>
#include <cstdio>

// Characters of the status line now on the console, not yet ended by a line end.
extern int transient_length;
// Set once by the run flow; while null, messages reach the console only.
extern char *log_file_name;
// Line pieces the sieve file reader has read so far; open_stream resets it to 0.
extern int line_number;

// permanent: text, erasing blanks, line end. Otherwise a status line of at
// most 80 characters ended by a carriage return, which the next line
// overwrites; where the console is no terminal, the status line is ended by
// a line end instead.
void console_print(bool permanent, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void emit_message(const char *prefix, const char *text);
[[noreturn]] void fatal_error(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
void print_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_notice(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Never return null: exhaustion ends the run with "malloc failed." and the like.
void *checked_malloc(size_t size);
void *checked_realloc(void *block, size_t size);
void *aligned_malloc(size_t alignment, size_t size);
void aligned_free(void *block);

// fatal_error or print_warning, called with "Failed to open %sput file `%s'.".
typedef void (*failure_action_t)(const char *format, ...);
// Opens the file name resolves to (host_hooks.h); on failure calls on_failure
// (when given, with name itself) and returns null.
// Resets the sieve file reader's line number in every case.
FILE *open_stream(const char *name, const char *mode, failure_action_t on_failure);
// Closes a non-null stream. A failed close, or an earlier failed write on
// the stream, is the warning "Problem closing file `%s'." and returns false.
bool close_stream(FILE *stream, const char *name);

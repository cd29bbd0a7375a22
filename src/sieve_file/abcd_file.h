// The ABCD sieve file: reader, and the writer used by -d and -r.
#pragma once
#include <cstdint>

// The "Sieved to" value of the file's first header that has one, 0 when
// none has; set by read_abcd_file.
extern uint64_t file_sieved_to;

uint32_t read_abcd_file(const char *file_name);
// Replaces file_name by the table without the sequences of k delete_k (0:
// none) and sign delete_c (0: both) and without emptied ones. A new file
// that cannot be opened, written or put in place is fatal, the old one
// staying as it was; so is a delete that would leave no sequence, since an
// empty file is no sieve file.
void write_abcd_file(uint64_t sieved_to, const char *file_name, uint32_t delete_k,
                     int32_t delete_c);
[[noreturn]] void line_error(const char *message, const char *format_name,
                             const char *file_name);

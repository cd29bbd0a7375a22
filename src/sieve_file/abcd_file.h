// The ABCD sieve file: reader, and the writer used by the delete action.
#pragma once
#include <cstdint>

uint32_t read_abcd_file(const char *file_name);
void write_abcd_file(uint64_t sieved_to, const char *file_name, uint32_t delete_k);
[[noreturn]] void line_error(const char *message, const char *format_name,
                             const char *file_name);

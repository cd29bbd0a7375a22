// Option parsing: the option table, the conversions of option arguments and
// the argument file read when the program is started without arguments.
#pragma once
#include <cstdint>

#include "base/decimal.h"

// An option argument as an unsigned 32-bit number: base 0 as strtoul takes
// it, trailing text ignored, no number gives 0, too large a value gives
// 4294967295, a minus sign negates modulo 2^32.
uint32_t parse_u32_arg(const char *text);
// The number of a newer option (-t, and N0 and N1 of -n): decimal digits
// and nothing else, no blank, sign, base prefix or trailing text, so that
// a typing error is never taken for some number. DECIMAL_NONE for anything
// else, DECIMAL_TOO_LARGE above max.
decimal_t parse_decimal_arg(const char *text, uint64_t max, uint64_t *value);
// The argument of -p or -P (option character option; long_name is the long
// name when the option was given in its long form, else null), not above max,
// with an optional decimal exponent "E<n>". Ends the run on a bad argument.
uint64_t parse_u64_arg(const char *text, uint64_t max, int option, const char *long_name);
// The argument of --stop-rate (long_name without its dashes): a decimal
// number of seconds as strtod reads it, above 0 and finite. Ends the run on
// a bad argument.
double parse_seconds_arg(const char *text, const char *long_name);
// Bytes of the hash table asked for with -H SIZE (SIZE*1024 rounded up to a
// power of two, at least 1024). SIZE must be at most HASHTABLE_KB_LIMIT.
constexpr uint32_t HASHTABLE_KB_LIMIT = 2097152;  // 2^31 bytes
// Worker threads -t may ask for: far more than any machine's CPUs, and few
// enough that their blocks and states are counted in 32 bits.
constexpr uint32_t THREAD_COUNT_LIMIT = 1024;
uint32_t forced_hashtable_bytes(uint32_t size_kb);

// Parses argv into the run settings. Returns false on an unrecognised
// option, a missing option argument or -A (for the first two the parser has
// printed its diagnostic, followed here by a line pointing to -h).
// *first_operand: index of the first non-option argument after the
// permutation.
bool parse_options(int argc, char **argv, bool *help, bool *version, int *first_operand);

// Splits line in place at blanks and line ends into a null-terminated word
// vector (grown in steps of 16, words pointing into line). Returns the
// number of words.
int split_argument_line(char *line, char ***vector);
// Replaces *argc and *argv by the words of the file's first line, when it
// can be read and holds at least one word; the buffer lives until exit.
void read_argument_file(int *argc, char ***argv, const char *file_name);

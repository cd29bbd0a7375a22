// The table of sequences k*5^n+c and the names by which they are printed.
#include "sieve_file/sequences.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output.h"

// One growing array holds the sequences, and each entry has its own growing array of exponents.
// Callers name a sequence by its index, which stays valid as the table grows, whereas a pointer or
// reference into seqs may dangle after add_sequence. Lookups scan in the order of insertion, and
// the hash sorts a separate list of keys, so the table order is left alone.
seq_t *seqs = nullptr;
uint32_t seq_count = 0, seq_alloc = 0;

constexpr uint32_t SEQ_GROWTH = 64;
constexpr uint32_t TERM_GROWTH = 4096;

// Longest name: 4294967295*5^4294967295-1, 25 characters.
static char name_buffer[32];

uint32_t add_sequence(uint32_t k, int32_t c) {
  if (seq_count == seq_alloc) {
    seq_alloc += SEQ_GROWTH;
    seqs = (seq_t *)checked_realloc(seqs, seq_alloc * sizeof(seq_t));
  }
  seq_t *s = &seqs[seq_count];
  // Fresh memory from the realloc is not cleared. The null terms and zero counts set here make the
  // first add_term allocate.
  memset(s, 0, sizeof *s);
  s->k = k;
  s->c = c;
  return seq_count++;
}

void add_term(uint32_t index, uint32_t n) {
  seq_t *s = &seqs[index];
  if (s->term_count == s->term_alloc) {
    // The capacity grows in fixed steps, 4096, then 8192, and so on. The cast below widens the
    // byte count before it is multiplied.
    s->term_alloc = s->term_count + TERM_GROWTH;
    s->terms = (uint32_t *)checked_realloc(s->terms, (size_t)s->term_alloc * sizeof(uint32_t));
  }
  s->terms[s->term_count++] = n;
}

const char *sequence_name(uint32_t index) {
  snprintf(name_buffer, sizeof name_buffer, "%u*%u^n%+d", seqs[index].k, BASE, seqs[index].c);
  return name_buffer;
}

const char *term_name(uint32_t k, uint32_t n, int32_t c) {
  snprintf(name_buffer, sizeof name_buffer, "%u*%u^%u%+d", k, BASE, n, c);
  return name_buffer;
}

uint32_t find_sequence(uint32_t k) {
  uint32_t i = 0;
  while (i < seq_count && seqs[i].k != k) i++;
  return i;
}

uint32_t find_signed_sequence(uint32_t k, int32_t c) {
  uint32_t i = 0;
  while (i < seq_count && (seqs[i].k != k || seqs[i].c != c)) i++;
  return i;
}

bool parse_sequence_name(const char *text, size_t length, uint64_t *k, int32_t *c) {
  static const char MIDDLE[] = "*5^n";
  const size_t MIDDLE_LENGTH = sizeof MIDDLE - 1, K_DIGITS_MAX = 19;  // below 2^64
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < length && text[digits] >= '0' && text[digits] <= '9')
    value = value * 10 + (uint64_t)(text[digits++] - '0');
  // A long run of digits may have wrapped value, which is harmless because it is refused here; 19
  // digits always fit.
  if (digits == 0 || digits > K_DIGITS_MAX) return false;
  // The exact length is settled before the memcmp and the sign test, so neither reads past the
  // text: "1382*5^n-1" needs 4 + 4 + 2 = 10.
  if (length != digits + MIDDLE_LENGTH + 2) return false;
  const char *rest = text + digits;
  if (memcmp(rest, MIDDLE, MIDDLE_LENGTH) != 0) return false;
  rest += MIDDLE_LENGTH;
  if ((rest[0] != '+' && rest[0] != '-') || rest[1] != '1') return false;
  *k = value;
  *c = rest[0] == '+' ? 1 : -1;
  return true;
}

uint64_t sequence_set_hash() {
  uint64_t *keys = (uint64_t *)checked_malloc(seq_count * sizeof(uint64_t));
  // The sign takes the lowest bit, so one integer sort orders by k, then minus before plus: k =
  // 1382 gives 2764 for -1 and 2765 for +1.
  for (uint32_t i = 0; i < seq_count; i++)
    keys[i] = (uint64_t)seqs[i].k << 1 | (seqs[i].c > 0 ? 1 : 0);
  std::sort(keys, keys + seq_count);
  uint64_t hash = UINT64_C(14695981039346656037);
  for (uint32_t i = 0; i < seq_count; i++) {
    // k in four bytes, least significant first, then the sign of c.
    uint8_t bytes[5] = {(uint8_t)(keys[i] >> 1), (uint8_t)(keys[i] >> 9), (uint8_t)(keys[i] >> 17),
                        (uint8_t)(keys[i] >> 25), (uint8_t)(keys[i] & 1 ? '+' : '-')};
    // Hashing bytes picked out by shifts, not the keys' memory, gives the same value whatever the
    // machine's byte order.
    for (uint8_t byte : bytes) hash = (hash ^ byte) * UINT64_C(1099511628211);
  }
  free(keys);
  return hash;
}

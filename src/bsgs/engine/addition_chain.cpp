// Construction of the add/1 ladder's addition chain over the offsets of the
// subsequences (method selection calls it once per round).
#include "bsgs/engine/addition_chain.h"

#include <cstring>

#include "base/output.h"
#include "subseq/subseq.h"

enum : uint8_t { NOT_NEEDED = 0, NEEDED = 1, REACHED = 2 };

// Exponent states over 0 ... Q (Q <= 720). Working up from the lowest
// needed exponent n above the highest reached one a below it: n is reached
// when the gap n - a is, otherwise the gap (or half of n, if smaller) is
// needed first, and what was reached above it must be reached again after
// it, since the chain lists its exponents in increasing order.
uint32_t *make_addition_chain(const split_t &split, double x) {
  const uint32_t q = split.q;
  const subseq_t *const subseqs = split.subseqs;
  uint8_t state[MAX_SUBSEQ_Q + 1];
  memset(state, NOT_NEEDED, q);
  state[q] = NEEDED;
  uint32_t count = 1;
  for (uint32_t u = 0; u < split.subseq_count; u++)
    if (state[subseqs[u].d] == NOT_NEEDED) {
      state[subseqs[u].d] = NEEDED;
      count++;
    }
  // The ladder always computes 5^0, 5^-1 and 5^-2.
  for (uint32_t e = 0; e <= 2; e++) {
    if (state[e] == NEEDED) count--;
    state[e] = REACHED;
  }
  while (count > 0) {
    uint32_t n = 3;
    while (state[n] != NEEDED) n++;
    uint32_t a = n - 1;
    while (a > 2 && state[a] != REACHED) a--;
    const uint32_t gap = n - a;
    if (state[gap] == REACHED) {
      state[n] = REACHED;
      count--;
      continue;
    }
    const uint32_t t = (n + 1) / 2 < gap ? (n + 1) / 2 : gap;
    state[t] = NEEDED;
    count++;
    for (uint32_t e = t + 1; e <= a; e++)
      if (state[e] == REACHED) {
        state[e] = NEEDED;
        count++;
      }
  }

  uint32_t c = 2;
  for (uint32_t e = 3; e <= q; e++)
    if (state[e] == REACHED) c++;
  if (q * x < c) return nullptr;
  uint32_t *chain = (uint32_t *)checked_malloc((c - 1) * sizeof(uint32_t));
  uint32_t length = 0, previous = 2;
  for (uint32_t e = 3; e <= q; e++)
    if (state[e] == REACHED) {
      chain[length++] = e - previous;
      previous = e;
    }
  chain[length] = 0;
  return chain;
}

// The Legendre symbol tables of all sequences: which sequences get a table,
// taking tables from the cache file or building them, and packing the table
// lengths into a few group moduli.
#include "subseq/legendre.h"

#include <algorithm>
#include <cstring>

#include "arith/small_mod.h"
#include "base/output.h"
#include "base/bitmap.h"
#include "sieve_file/sequences.h"
#include "subseq/cache_file.h"

uint32_t *legendre_moduli = nullptr;
uint64_t *legendre_reciprocals = nullptr;
uint32_t legendre_group_count = 0;
legendre_symbol_t *legendre_symbols = nullptr;
uint32_t legendre_symbol_count = 0;
uint32_t *legendre_sign_words = nullptr;
legendre_lanes_t legendre_lanes = {};

// Longest tables first (later sequences first among equal lengths); each
// joins the group whose modulus shares the largest factor with it while the
// least common multiple stays below 2^32. Sequences without a table stay
// out of the groups.
static void group_lengths() {
  uint32_t *order = (uint32_t *)checked_malloc((seq_count + 1) * sizeof(uint32_t));
  uint32_t count = 0;
  for (uint32_t s = 0; s < seq_count; s++)
    if (seqs[s].legendre_len != 0)
      order[count++] = s;
  std::sort(order, order + count, [](uint32_t x, uint32_t y) {
    if (seqs[x].legendre_len != seqs[y].legendre_len)
      return seqs[x].legendre_len > seqs[y].legendre_len;
    return x > y;
  });

  legendre_moduli = (uint32_t *)checked_malloc((seq_count + 1) * sizeof(uint32_t));
  legendre_moduli[0] = 360;
  legendre_group_count = 1;
  for (uint32_t i = 0; i < count; i++) {
    seq_t &q = seqs[order[i]];
    uint32_t m = q.legendre_len;
    uint32_t best = legendre_group_count, best_e = 0;
    for (uint32_t g = 0; g < legendre_group_count; g++) {
      uint32_t e = gcd32(m, legendre_moduli[g]);
      if (m / e <= UINT32_MAX / legendre_moduli[g] && e > best_e) {
        best = g;
        best_e = e;
      }
    }
    if (best == legendre_group_count)
      legendre_moduli[legendre_group_count++] = m;
    else
      legendre_moduli[best] *= m / best_e;
    q.legendre_group = best;
  }
  free(order);
  legendre_reciprocals = (uint64_t *)checked_malloc(legendre_group_count * sizeof(uint64_t));
  for (uint32_t g = 0; g < legendre_group_count; g++)
    legendre_reciprocals[g] = reciprocal_64(legendre_moduli[g]);
}

// The signs of all tables in one array, in sequence order as the per-prime
// test reads them, and the lanes of the test.
static void gather_signs() {
  legendre_lanes_t &l = legendre_lanes;
  l.count = (seq_count + (seq_count == 0) + LEGENDRE_LANES - 1) / LEGENDRE_LANES * LEGENDRE_LANES;
  const size_t words_32 = l.count * sizeof(uint32_t);
  for (uint32_t **a : {&l.k, &l.group, &l.odd_part, &l.signs, &l.plus, &l.minus}) {
    *a = (uint32_t *)aligned_malloc(64, words_32);
    memset(*a, 0, words_32);
  }
  l.reciprocal = (uint64_t *)aligned_malloc(64, l.count * sizeof(uint64_t));
  l.inverse = (double *)aligned_malloc(64, l.count * sizeof(double));
  uint64_t words = 0;
  // A lane without a table reads the word after the last table's, with u = 1.
  for (uint32_t s = 0; s < l.count; s++) {
    const bool table = s < seq_count && seqs[s].legendre_len != 0;
    const uint32_t u = table ? legendre_symbols[s].odd_part : 1;
    l.odd_part[s] = u;
    l.inverse[s] = 1.0 / u;
    l.reciprocal[s] = table ? reciprocal_32(seqs[s].legendre_len) : 0;
    if (s < seq_count)
      l.k[s] = seqs[s].k;
    if (!table)
      continue;
    l.signs[s] = (uint32_t)words;
    words += bitmap_words(u);
    l.group[s] = seqs[s].legendre_group;
    l.plus[s] = (uint32_t)legendre_symbols[s].selected;
    l.minus[s] = (uint32_t)(legendre_symbols[s].selected >> 32);
  }
  legendre_sign_words = (uint32_t *)checked_malloc((words + 1) * sizeof(uint32_t));
  legendre_sign_words[words] = 0;
  for (uint32_t s = 0; s < l.count; s++) {
    if (s >= seq_count || seqs[s].legendre_len == 0) {
      l.signs[s] = (uint32_t)words;
      continue;
    }
    uint32_t *signs = legendre_signs_new(seqs[s].legendre_bits, seqs[s].legendre_len,
                                         l.odd_part[s], legendre_symbols[s].selected);
    memcpy(legendre_sign_words + l.signs[s], signs, bitmap_words(l.odd_part[s]) * sizeof(uint32_t));
    free(signs);
  }
}

uint64_t plan_legendre_tables(uint32_t *lengths, uint32_t *square_free) {
  // Square-free parts above the limit have no 32-bit length: they sort
  // last with the largest value and never get a table.
  uint64_t *order = (uint64_t *)checked_malloc((seq_count + 1) * sizeof(uint64_t));
  for (uint32_t s = 0; s < seq_count; s++) {
    uint32_t sf = square_free_part(seqs[s].k);
    if (square_free)
      square_free[s] = sf;
    uint64_t m =
        sf <= MAX_SQUARE_FREE_PART ? legendre_length(seqs[s].c, sf, seqs[s].parity) : UINT32_MAX;
    order[s] = m << 32 | s;
  }
  // Shortest first, earlier sequences first among equal lengths: the most
  // sequences get the fast lookup.
  std::sort(order, order + seq_count);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < seq_count; i++) {
    uint32_t s = (uint32_t)order[i], m = (uint32_t)(order[i] >> 32);
    uint64_t need = (uint64_t)bitmap_words(m) * sizeof(uint32_t);
    bool fits = m != UINT32_MAX && bytes + need <= LEGENDRE_TABLE_BYTES;
    lengths[s] = fits ? m : 0;
    bytes += fits ? need : 0;
  }
  free(order);
  return bytes;
}

void build_legendre_tables(const char *cache_path) {
  uint32_t *lengths = (uint32_t *)checked_malloc((seq_count + 1) * sizeof(uint32_t));
  uint32_t *square_free = (uint32_t *)checked_malloc((seq_count + 1) * sizeof(uint32_t));
  plan_legendre_tables(lengths, square_free);
  legendre_symbols =
      (legendre_symbol_t *)checked_malloc((seq_count + 1) * sizeof(legendre_symbol_t));

  legendre_symbol_count = 0;
  bool cached = cache_path && cache_open(cache_path);
  for (uint32_t s = 0; s < seq_count; s++) {
    seq_t &q = seqs[s];
    uint32_t m = lengths[s];
    uint32_t *table = nullptr;
    legendre_symbols[s] = legendre_symbol_new(q.c, square_free[s], q.parity);
    if (m == 0) {
      legendre_symbol_count++;
    } else if (!(table = cache_find(s, m))) {
      console_print(false, "Building Legendre symbol lookup table for %s ...", sequence_name(s));
      table = legendre_table_new(q.c, square_free[s], q.parity);
    }
    q.legendre_bits = table;
    q.legendre_len = m;
    q.legendre_group = 0;
  }
  if (cached)
    cache_close();
  free(lengths);
  free(square_free);
  group_lengths();
  gather_signs();
}

// The Legendre cache file: header, index of one record per table, tables.
#pragma once
#include <cstdint>

void cache_open(const char *path);
// Table of W words for sequence s of length m, newly allocated, or null.
uint32_t *cache_find(uint32_t s, uint32_t m);
void cache_close();
void cache_write(const char *path);

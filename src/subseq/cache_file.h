// The Legendre cache file: header, index of one record per table, tables.
// build_legendre_tables reads it (open, find per sequence, close); the run
// flow writes it with -c or -C. Only one cache file is open at a time.
#pragma once
#include <cstdint>

constexpr uint32_t CACHE_MAGIC = 0x44332211;
constexpr uint32_t CACHE_VERSION = 1;
constexpr uint32_t CACHE_HEADER_WORDS = 6;
constexpr uint32_t CACHE_RECORD_WORDS = 7;

// False when path cannot be opened (no cache); every fault of the header or
// index ends the run.
bool cache_open(const char *path);
// Table of W words for sequence s of length m, newly allocated, or null.
uint32_t *cache_find(uint32_t s, uint32_t m);
void cache_close();
void cache_write(const char *path);

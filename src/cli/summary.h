// The summary action (--overview): what the sieve file holds and what
// sieving it takes, printed to the console; no file is written.
#pragma once

// After the sieve file is read, in place of the split: per sequence its
// terms, smallest and largest n and largest gap, the totals, the "Sieved
// to" depth, the memory sieving needs, and the terms that sieving on to
// pmax (from -P) would remove.
void print_summary();

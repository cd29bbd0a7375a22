// The factors that earlier runs of a range already wrote: their terms leave
// the sieve before the range starts or resumes, so that it finds them again
// only as duplicates and writes and counts each term once.
#pragma once
#include <cstdint>

#include "subseq/subseq.h"

// Mends the end of the factors file (file_names.factors; a missing one, or
// one that is no regular file or cannot be read, holds nothing) torn by a
// killed run, reads it and removes from the sieve the term of every good
// line whose prime lies in p0 <= p <= p1, taking the lines by increasing
// prime. Returns the number of terms so removed by a prime at or above
// resume_p: the checkpoint at resume_p has not counted them. Bad lines are
// warned about and ignored.
// The terms leave the split's bit arrays.
uint32_t remove_found_terms(split_t &split, uint64_t p0, uint64_t resume_p, uint64_t p1);

// How many of the terms that the last remove_found_terms counted have their
// prime at or above p: a checkpoint at p leaves them to the run it resumes,
// which counts them again.
uint32_t found_terms_from(uint64_t p);

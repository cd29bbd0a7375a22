// The multiplication kernels of the BSGS test and their method tables, one
// set per code path. Method selection times the table entries and keeps one
// kernel per workload; the per-prime test calls it through the function
// reference. Every kernel needs the modulus context of its code path open
// for p (mulmod_init, or mulmod_init_sse2 for the SSE2 kernels) and leaves
// it as it found it.
//
// Baby steps (m = baby_count, B^E1 = 5^Q, E2 = mmin of the engine values):
// baby_steps[j] = r2*r1^j for j < m with r1 = B^E1 and r2 = r1^E2 mod p,
// each entered into the hash table. Returns the order d of r1 when the run
// repeats within the m steps (the table then holds d entries), else 0; the
// batched kernels find only d < m, width 1 also d = m. A kernel of width W
// writes baby_steps up to index max(m + 2, W + 3).
//
// Giant steps: for i = 1 ... giant_count - 1 every target is multiplied by
// giant_base^m and looked up; a match with baby index j is reported as
// report_factor(target_subseq[c], i*m + E2 + j, p), steps in order, targets
// in order. The batched kernels multiply up to 3 spare targets past count.
//
// Ladder: T[d] = b^d for d = 0 ... Q, returns T[Q] and writes nothing past
// it; add/1 computes T[0], T[1], T[2] and the exponents its addition chain
// reaches. The SSE2 ladders need T + 1 16-byte aligned.
#pragma once
#include <cstdint>

#include "bsgs/engine.h"

// x87 code path.
uint32_t baby_gen_1(uint64_t p);
uint32_t baby_gen_2(uint64_t p);
uint32_t baby_gen_4(uint64_t p);
uint32_t baby_gen_8(uint64_t p);
void giant_gen_1(uint64_t p, uint32_t count);
void giant_gen_2(uint64_t p, uint32_t count);
void giant_gen_4(uint64_t p, uint32_t count);
void giant_gen_8(uint64_t p, uint32_t count);
uint64_t ladder_gen_1(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_gen_2(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_gen_4(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_gen_8(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_add_1(uint64_t *t, uint64_t b, uint64_t p);

extern const baby_method_t baby_methods[4];
extern const giant_method_t giant_methods[4];
extern const ladder_method_t ladder_methods[6];   // ends with {nullptr, nullptr}

// SSE2 code path: its own kernels, then the gen and add kernels reading the
// SSE2 engine values.
uint32_t baby_sse2_2(uint64_t p);
uint32_t baby_sse2_4(uint64_t p);
uint32_t baby_sse2_8(uint64_t p);
uint32_t baby_sse2_16(uint64_t p);
void giant_sse2_2(uint64_t p, uint32_t count);
void giant_sse2_4(uint64_t p, uint32_t count);
void giant_sse2_8(uint64_t p, uint32_t count);
void giant_sse2_16(uint64_t p, uint32_t count);
uint64_t ladder_sse2_2(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_sse2_4(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_sse2_8(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_sse2_16(uint64_t *t, uint64_t b, uint64_t p);
uint32_t baby_gen_1_sse2(uint64_t p);
uint32_t baby_gen_2_sse2(uint64_t p);
uint32_t baby_gen_4_sse2(uint64_t p);
uint32_t baby_gen_8_sse2(uint64_t p);
void giant_gen_1_sse2(uint64_t p, uint32_t count);
void giant_gen_2_sse2(uint64_t p, uint32_t count);
void giant_gen_4_sse2(uint64_t p, uint32_t count);
void giant_gen_8_sse2(uint64_t p, uint32_t count);
uint64_t ladder_gen_1_sse2(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_gen_2_sse2(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_gen_4_sse2(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_gen_8_sse2(uint64_t *t, uint64_t b, uint64_t p);
uint64_t ladder_add_1_sse2(uint64_t *t, uint64_t b, uint64_t p);

extern const baby_method_t sse2_baby_methods[8];
extern const giant_method_t sse2_giant_methods[8];
extern const ladder_method_t sse2_ladder_methods[10];  // ends with {nullptr, nullptr}

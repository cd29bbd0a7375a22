// The kernels of the SSE2 code path and its method tables. Quotient
// estimates still come from the x87 unit; the batch routines form the
// 64-bit products two lanes at a time, so the chunk widths up to 16 give
// both units independent work. The gen and add entries are the kernels of
// kernels_gen.h over the SSE2 engine values. The table order is the order
// in which method selection times the entries.
#include "arith/kernels.h"

#include "arith/kernels_gen.h"

template <uint32_t W>
constexpr vmulmod_fn_t SSE2_BATCH = W == 2   ? vmulmod_sse2_2
                                    : W == 4 ? vmulmod_sse2_4
                                    : W == 8 ? vmulmod_sse2_8
                                             : vmulmod_sse2_16;

// L[1 ... W - 1], then the batch routine of width W with stride r1^W.
// Widths 8 and 16 build their head by an SSE2 run with ratio r1^2.
template <uint32_t W> static uint32_t baby_sse2(uint64_t p) {
  const uint64_t r1 = baby_ratio<sse2_path>(p);
  const uint64_t r2 = powmod64_sse2(r1, engine_sse2.mmin, p);
  const uint32_t m = engine_sse2.baby_count;
  uint64_t *L = baby_steps;
  L[0] = r2;
  uint64_t f;
  if constexpr (W == 2) {
    L[1] = mulmod64(r1, r2);
    f = sqrmod64(r1);
  } else if constexpr (W == 4) {
    const long double s1 = mulmod_scale(r1);
    for (uint32_t k = 0; k < 3; k++) L[k + 1] = mulmod64_pre(L[k], r1, s1);
    f = powmod64_sse2(r1, 4, p);
  } else {
    L[1] = mulmod64(r1, r2);
    const uint64_t r1_squared = sqrmod64(r1);
    const long double s2 = vmul_set_sse2(r1_squared);
    vmulmod_sse2_2(L, L + 2, (int32_t)W - 2, s2);
    f = powmod64_sse2(r1_squared, W / 2, p);
  }
  const long double s = vmul_set_sse2(f);
  SSE2_BATCH<W>(L, L + W, (int32_t)m - (int32_t)W, s);
  return baby_insert_run(L, m, r2);
}

// One doubling stage with multiplier T[K]: T[K + 1 ... 2K] = T[1 ... K]*T[K],
// the last stage (K = W) running on to T[Q]. Every routine reads from T + 1.
template <uint32_t K, uint32_t W> static void ladder_sse2_stage(uint64_t *T, uint32_t q) {
  const long double s = vmul_set_sse2(T[K]);
  SSE2_BATCH<K>(T + 1, T + K + 1, (int32_t)(K == W ? q - K : K), s);
  if constexpr (K < W) ladder_sse2_stage<2 * K, W>(T, q);
}

template <uint32_t W> static uint64_t ladder_sse2(uint64_t *T, uint64_t b) {
  const uint32_t q = subseq_q;
  T[0] = 1;
  T[1] = b;
  T[2] = sqrmod64(b);
  ladder_sse2_stage<2, W>(T, q);
  return T[q];
}

uint32_t baby_sse2_2(uint64_t p) { return baby_sse2<2>(p); }
uint32_t baby_sse2_4(uint64_t p) { return baby_sse2<4>(p); }
uint32_t baby_sse2_8(uint64_t p) { return baby_sse2<8>(p); }
uint32_t baby_sse2_16(uint64_t p) { return baby_sse2<16>(p); }

void giant_sse2_2(uint64_t p, uint32_t count) {
  giant_batched_of<sse2_path, vmul_set_sse2, vmulmod_sse2_2>(p, count);
}
void giant_sse2_4(uint64_t p, uint32_t count) {
  giant_batched_of<sse2_path, vmul_set_sse2, vmulmod_sse2_4>(p, count);
}
void giant_sse2_8(uint64_t p, uint32_t count) {
  giant_batched_of<sse2_path, vmul_set_sse2, vmulmod_sse2_8>(p, count);
}
void giant_sse2_16(uint64_t p, uint32_t count) {
  giant_batched_of<sse2_path, vmul_set_sse2, vmulmod_sse2_16>(p, count);
}

uint64_t ladder_sse2_2(uint64_t *t, uint64_t b, uint64_t) { return ladder_sse2<2>(t, b); }
uint64_t ladder_sse2_4(uint64_t *t, uint64_t b, uint64_t) { return ladder_sse2<4>(t, b); }
uint64_t ladder_sse2_8(uint64_t *t, uint64_t b, uint64_t) { return ladder_sse2<8>(t, b); }
uint64_t ladder_sse2_16(uint64_t *t, uint64_t b, uint64_t) { return ladder_sse2<16>(t, b); }

uint32_t baby_gen_1_sse2(uint64_t p) { return baby_gen_1_of<sse2_path>(p); }
uint32_t baby_gen_2_sse2(uint64_t p) { return baby_gen_of<sse2_path, 2>(p); }
uint32_t baby_gen_4_sse2(uint64_t p) { return baby_gen_of<sse2_path, 4>(p); }
uint32_t baby_gen_8_sse2(uint64_t p) { return baby_gen_of<sse2_path, 8>(p); }

void giant_gen_1_sse2(uint64_t p, uint32_t count) { giant_gen_1_of<sse2_path>(p, count); }
void giant_gen_2_sse2(uint64_t p, uint32_t count) { giant_gen_of<sse2_path, 2>(p, count); }
void giant_gen_4_sse2(uint64_t p, uint32_t count) { giant_gen_of<sse2_path, 4>(p, count); }
void giant_gen_8_sse2(uint64_t p, uint32_t count) { giant_gen_of<sse2_path, 8>(p, count); }

uint64_t ladder_gen_1_sse2(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_1_of<sse2_path>(t, b, p); }
uint64_t ladder_gen_2_sse2(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_of<sse2_path, 2>(t, b, p); }
uint64_t ladder_gen_4_sse2(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_of<sse2_path, 4>(t, b, p); }
uint64_t ladder_gen_8_sse2(uint64_t *t, uint64_t b, uint64_t p) { return ladder_gen_of<sse2_path, 8>(t, b, p); }
uint64_t ladder_add_1_sse2(uint64_t *t, uint64_t b, uint64_t p) { return ladder_add_1_of<sse2_path>(t, b, p); }

const baby_method_t sse2_baby_methods[8] = {
    {baby_sse2_2, "sse2/2", 2},
    {baby_sse2_4, "sse2/4", 4},
    {baby_sse2_8, "sse2/8", 8},
    {baby_sse2_16, "sse2/16", 16},
    {baby_gen_1_sse2, "gen/1", 1},
    {baby_gen_2_sse2, "gen/2", 2},
    {baby_gen_4_sse2, "gen/4", 4},
    {baby_gen_8_sse2, "gen/8", 8},
};

const giant_method_t sse2_giant_methods[8] = {
    {giant_sse2_2, "sse2/2"},
    {giant_sse2_4, "sse2/4"},
    {giant_sse2_8, "sse2/8"},
    {giant_sse2_16, "sse2/16"},
    {giant_gen_1_sse2, "gen/1"},
    {giant_gen_2_sse2, "gen/2"},
    {giant_gen_4_sse2, "gen/4"},
    {giant_gen_8_sse2, "gen/8"},
};

const ladder_method_t sse2_ladder_methods[10] = {
    {ladder_sse2_2, "sse2/2"},
    {ladder_sse2_4, "sse2/4"},
    {ladder_sse2_8, "sse2/8"},
    {ladder_sse2_16, "sse2/16"},
    {ladder_gen_1_sse2, "gen/1"},
    {ladder_gen_2_sse2, "gen/2"},
    {ladder_gen_4_sse2, "gen/4"},
    {ladder_gen_8_sse2, "gen/8"},
    {ladder_add_1_sse2, "add/1"},
    {nullptr, nullptr},
};

// Stacking the layers of a 2D engine line into its top and below words,
// and where a layer is still needed.
#include "gpu2d_line.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace gpu2d_detail {

namespace {

// Layers are stacked front to back: a pixel of a layer line that is
// opaque and that the windows let through (win_bits has bit) becomes the top
// where the line has no layer yet, else the one below where it has one.
// Stacked words are opaque (bit 31) and the backdrop is not, so the words
// themselves tell what is filled. Branch-free, as the pixels' conditions
// follow no pattern.
inline void stack_pixel(u32* __restrict top, u32* __restrict below, int x, u32 w, u32 pass) {
  u32 t = top[x], b = below[x];
  u32 to_top = pass & ~(0u - (t >> 31));
  u32 to_below = pass & (0u - (t >> 31)) & ~(0u - (b >> 31));
  top[x] = (w & to_top) | (t & ~to_top);
  below[x] = (w & to_below) | (b & ~to_below);
}

// BelowEmpty: no background is stacked yet, so below is the backdrop
// everywhere (what it holds is not read).
template <bool Windows, bool BelowEmpty>
[[gnu::noinline]] void stack_line(Line& l, u32 const* __restrict src, u8 bit, u32 id) {
  u32* __restrict top = l.top;
  u32* __restrict below = l.below;
  u8 const* __restrict win = l.win_bits;
  u32 const backdrop = l.backdrop;
  for (int x = 0; x < kScreenWidth; ++x) {
    u32 w = src[x];
    u32 pass = w >> 31;
    if (Windows) pass &= static_cast<u32>((win[x] & bit) != 0);
    if (BelowEmpty) {
      u32 t = top[x], wi = w | id;
      u32 filled = 0u - (t >> 31);
      u32 to_top = (0u - pass) & ~filled;
      u32 to_below = (0u - pass) & filled;
      top[x] = (wi & to_top) | (t & ~to_top);
      below[x] = (wi & to_below) | (backdrop & ~to_below);
    } else {
      stack_pixel(top, below, x, w | id, 0u - pass);
    }
  }
}

// Where a layer with window bit could still show: pixels without a layer
// below the top that the windows let it through. Returns how many.
template <bool Windows>
[[gnu::noinline]] u32 needed_in(Line const& l, u8 bit, u8* __restrict need) {
  u32 const* __restrict below = l.below;
  u8 const* __restrict win = l.win_bits;
#ifdef __SSE2__
  // Sixteen pixels at a time: the sign bits of below packed to bytes.
  __m128i const ones = _mm_set1_epi8(1);
  __m128i const bits = _mm_set1_epi8(static_cast<char>(bit));
  __m128i const zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int x = 0; x < kScreenWidth; x += 16) {
    __m128i f[4];
    for (int k = 0; k < 4; ++k)
      f[k] = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(below + x + 4 * k)), 31);
    __m128i filled = _mm_packs_epi16(_mm_packs_epi32(f[0], f[1]), _mm_packs_epi32(f[2], f[3]));
    __m128i n = _mm_andnot_si128(filled, ones);
    if (Windows) {
      __m128i w = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<__m128i const*>(win + x)), bits);
      n = _mm_andnot_si128(_mm_cmpeq_epi8(w, zero), n);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(need + x), n);
    sum = _mm_add_epi64(sum, _mm_sad_epu8(n, zero));
  }
  return static_cast<u32>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
#else
  u32 count = 0;
  for (int x = 0; x < kScreenWidth; ++x) {
    u32 n = ~below[x] >> 31;
    if (Windows) n &= static_cast<u32>((win[x] & bit) != 0);
    need[x] = static_cast<u8>(n);
    count += n;
  }
  return count;
#endif
}

}  // namespace

void stack_objects(Line& l, u32 k, u32 id) {
  u32* __restrict top = l.top;
  u32* __restrict below = l.below;
  u32 const* __restrict obj = l.obj;
  u8 const* __restrict prio = l.obj_prio;
  u8 const* __restrict win = l.win_bits;
  int lo = l.obj_lo[k], hi = l.obj_hi[k];
  for (int x = lo; x < hi; ++x) {
    u32 w = obj[x];
    u32 pass = (w >> 31) & static_cast<u32>((win[x] & 0x10) != 0) & static_cast<u32>(prio[x] == k);
    stack_pixel(top, below, x, w | id, 0u - pass);
  }
}

// Where need is not set, the pixel's below is filled or the windows hide
// the layer, so stacking would change nothing.
void stack_sparse(Line& l, u32 const* __restrict src, u8 const* __restrict need, u32 id) {
#ifdef __SSE2__
  // Sixty-four pixels at a time: the needed ones as bits, so that only the
  // end of each run of bits is a branch that goes the other way.
  __m128i const zero = _mm_setzero_si128();
  for (int x0 = 0; x0 < kScreenWidth; x0 += 64) {
    u64 bits = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i n = _mm_loadu_si128(reinterpret_cast<__m128i const*>(need + x0 + 16 * k));
      bits |= u64{~static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(n, zero))) & 0xFFFFu} << (16 * k);
    }
    for (; bits; bits &= bits - 1) {
      int x = x0 + __builtin_ctzll(bits);
      u32 w = src[x];
      stack_pixel(l.top, l.below, x, w | id, 0u - (w >> 31));
    }
  }
#else
  for (int x0 = 0; x0 < kScreenWidth; x0 += 8) {
    u64 eight;
    std::memcpy(&eight, need + x0, 8);
    for (; eight; eight &= eight - 1) {
      int x = x0 + __builtin_ctzll(eight) / 8;
      u32 w = src[x];
      stack_pixel(l.top, l.below, x, w | id, 0u - (w >> 31));
    }
  }
#endif
}

u32 needed(Line const& l, u8 bit, u8* need) {
  return l.win_all ? needed_in<false>(l, bit, need) : needed_in<true>(l, bit, need);
}

void stack_layer(Line& l, u32 const* src, u8 bit, u32 id, bool below_empty) {
  if (below_empty)
    (l.win_all ? stack_line<false, true> : stack_line<true, true>)(l, src, bit, id);
  else
    (l.win_all ? stack_line<false, false> : stack_line<true, false>)(l, src, bit, id);
}

}  // namespace gpu2d_detail

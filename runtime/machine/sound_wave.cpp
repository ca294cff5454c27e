// The block of samples worked out ahead: rectangular waves (channels 8-13)
// and noise (14-15) here, the channels that play sample data in sound.cpp.
// It is replayed to the samples used when the registers, the muting or a
// dump need the channels' state as of now.
#include <algorithm>

#include "sound_unit.h"

namespace sound_detail {
namespace {

// The noise register after n steps (n <= kNoiseRun): a bit the feedback
// puts into bit 13 or 14 reaches bit 0 only after the last of them, so the
// n bits shifted out are the low n bits and their feedback lands in one go.
constexpr u32 kNoiseRun = 14;
inline u32 noise_steps(u32 noise, u32 n) {
  u32 out = noise & ((1u << n) - 1);
  return (noise >> n) ^ (out << (15 - n)) ^ (out << (14 - n));
}

// Runs len samples of wave channel n (noise on 14-15, else a rectangular
// wave), adding its parts to the block's sums when Mix is set.
template <bool Noise, bool Mix>
void wave_run(int n, int len) {
  Channel& c = ch[n];
  u32 counter = g_counter[n];
  u32 const period = c.timer - 0x10000u;
  u32 position = static_cast<u32>(c.position);  // wrapping is harmless: only the low three bits are read
  u32 noise = c.noise;
  i32 sample = c.sample;
  i32 const duty = 7 - static_cast<i32>((c.control >> 24) & 7);
  i32 const hear = g_muted >> n & 1 ? 0 : -1;
  // A rectangular wave adds the changes of its parts (summed up by
  // block_fill), noise its parts as they are, once the changes are summed.
  // A step leaves one of two samples, whose parts are worked out once.
  i32 l = 0, r = 0;
  i32 const high_l = left_part(c, 0x7FFF & hear), high_r = right_part(c, 0x7FFF & hear);
  i32 const low_l = left_part(c, -0x7FFF & hear), low_r = right_part(c, -0x7FFF & hear);
  auto change = [&](int k, i32 nl, i32 nr) {
    g_sum_l[k] += nl - l;
    g_sum_r[k] += nr - r;
    l = nl;
    r = nr;
  };
  if (Mix && !Noise) change(0, left_part(c, sample & hear), right_part(c, sample & hear));
  auto step = [&] {  // a rectangular wave's
    counter += period;
    position += 1;
    sample = (duty != 0 && static_cast<i32>(position & 7) >= duty) ? 0x7FFF : -0x7FFF;
  };
  auto stepped = [&](int k) {
    if (!Mix) return;
    i32 const m = sample >> 31;  // all ones when low
    change(k, high_l ^ ((high_l ^ low_l) & m), high_r ^ ((high_r ^ low_r) & m));
  };
  if (Noise) {
    // Noise usually steps in every sample: no skipping ahead. The steps of
    // one sample are counted first and then taken at once.
    l = left_part(c, sample & hear);
    r = right_part(c, sample & hear);
    for (int k = 0; k < len; ++k) {
      counter += 512;
      if (counter > 0xFFFF) {
        u32 due = 0;
        do {
          counter += period;
          ++due;
        } while (counter > 0xFFFF);
        for (; due > kNoiseRun; due -= kNoiseRun) noise = noise_steps(noise, kNoiseRun);
        u32 low = (noise >> (due - 1)) & 1u;
        noise = noise_steps(noise, due);
        sample = 0x7FFF - static_cast<i32>(low) * 0xFFFE;
        i32 const m = -static_cast<i32>(low);  // by masks: the bit is random
        l = high_l ^ ((high_l ^ low_l) & m);
        r = high_r ^ ((high_r ^ low_r) & m);
      }
      if (Mix) {
        g_sum_l[k] += l;
        g_sum_r[k] += r;
      }
    }
  } else {
    // Straight to the next sample with steps.
    for (int k = 0;; ++k) {
      int idle = counter > 0xFFFF ? 0 : static_cast<int>((0xFFFF - counter) >> 9);
      if (idle >= len - k) {
        counter += 512u * static_cast<u32>(len - k);
        break;
      }
      k += idle;
      counter += 512u * static_cast<u32>(idle + 1);
      do step();
      while (counter > 0xFFFF);
      stepped(k);
    }
  }
  g_counter[n] = counter;
  c.position = static_cast<i32>(position);
  c.noise = static_cast<u16>(noise);
  c.sample = sample;
}

template <bool Mix>
void wave_run_any(int n, int len) {
  n >= 14 ? wave_run<true, Mix>(n, len) : wave_run<false, Mix>(n, len);
}

}  // namespace

void block_fill() {
  g_stops = 0;
  int len = static_cast<int>(std::clamp<u32>(g_quiet / 2, kFirstBlock, kBlock));
  for (u32 w = g_sampled; w; w &= w - 1) len = std::min(len, sampled_limit(__builtin_ctz(w)));
  std::fill_n(g_sum_l, len, 0);
  std::fill_n(g_sum_r, len, 0);
  std::fill_n(g_fetched, len, 0);
  for (auto& row : g_heard) std::fill_n(row, len, 0);
  for (u32 w = g_ahead; w; w &= w - 1) {
    int n = __builtin_ctz(w);
    g_from[n] = ch[n];
    g_from_counter[n] = g_counter[n];
  }
  u32 const waves = g_ahead & ~g_sampled;
  for (u32 w = waves & 0x3FFF; w; w &= w - 1) wave_run<false, true>(__builtin_ctz(w), len);
  for (int k = 1; k < len; ++k) {
    g_sum_l[k] += g_sum_l[k - 1];
    g_sum_r[k] += g_sum_r[k - 1];
  }
  // noise and the sampled channels add their parts as they are
  for (u32 w = waves & 0xC000; w; w &= w - 1) wave_run<true, true>(__builtin_ctz(w), len);
  for (u32 w = g_sampled; w; w &= w - 1) sampled_run(__builtin_ctz(w), len, true);
  g_block_at = 0;
  g_block_len = len;
}

// Brings the channels in the block to the samples used and empties it.
void block_settle() {
  if (g_block_at < g_block_len)
    for (u32 w = g_ahead; w; w &= w - 1) {
      int n = __builtin_ctz(w);
      ch[n] = g_from[n];
      g_counter[n] = g_from_counter[n];
      if (g_sampled >> n & 1)
        sampled_run(n, g_block_at, false);
      else
        wave_run_any<false>(n, g_block_at);
    }
  g_block_at = g_block_len = 0;
  g_stops = 0;
}

}  // namespace sound_detail

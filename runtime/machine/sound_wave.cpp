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
// wave), adding its parts to sum_l and sum_r when Mix is set.
template <bool Noise, bool Mix>
void wave_run(int n, int len, i32* sum_l = g_sum_l, i32* sum_r = g_sum_r) {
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
    sum_l[k] += nl - l;
    sum_r[k] += nr - r;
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
        sum_l[k] += l;
        sum_r[k] += r;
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

void prefix_sum(i32* sum, int len) {
  for (int k = 1; k < len; ++k) sum[k] += sum[k - 1];
}

// One channel's part of the rest of the block, worked out on its own when
// a write changes only that channel's registers.
alignas(16) i32 g_part_l[kBlock], g_part_r[kBlock], g_part_heard[kBlock];

void part_clear(int len) {
  std::fill_n(g_part_l, len, 0);
  std::fill_n(g_part_r, len, 0);
}

void part_wave(int n, int len) {
  if (n >= 14) return wave_run<true, true>(n, len, g_part_l, g_part_r);
  wave_run<false, true>(n, len, g_part_l, g_part_r);
  prefix_sum(g_part_l, len);
  prefix_sum(g_part_r, len);
}

// Adds the part to the block's sums from sample at on, or takes it out.
void part_apply(int at, int len, i32 sign) {
  for (int k = 0; k < len; ++k) {
    g_sum_l[at + k] += sign * g_part_l[k];
    g_sum_r[at + k] += sign * g_part_r[k];
  }
}

}  // namespace

void block_fill() {
  g_stops = 0;
  int len = static_cast<int>(std::clamp<u32>(g_quiet / 2, kFirstBlock, kBlock));
  for (u32 w = g_sampled; w; w &= w - 1) len = std::min(len, sampled_limit(__builtin_ctz(w)));
  std::fill_n(g_sum_l, len, 0);
  std::fill_n(g_sum_r, len, 0);
  std::fill_n(g_fetched, len, 0);
  // a sampled channel's run writes its whole row
  for (int n = 0; n < 4; ++n)
    if (!(g_sampled >> n & 1)) std::fill_n(g_heard[n], len, 0);
  for (u32 w = g_ahead; w; w &= w - 1) {
    int n = __builtin_ctz(w);
    g_from[n] = ch[n];
    g_from_counter[n] = g_counter[n];
    g_from_at[n] = 0;
  }
  u32 const waves = g_ahead & ~g_sampled;
  for (u32 w = waves & 0x3FFF; w; w &= w - 1) wave_run<false, true>(__builtin_ctz(w), len);
  prefix_sum(g_sum_l, len);
  prefix_sum(g_sum_r, len);
  // noise and the sampled channels add their parts as they are
  for (u32 w = waves & 0xC000; w; w &= w - 1) wave_run<true, true>(__builtin_ctz(w), len);
  for (u32 w = g_sampled; w; w &= w - 1) {
    int const n = __builtin_ctz(w);
    sampled_run(n, 0, len, g_sum_l, g_sum_r, n < 4 ? g_heard[n] : nullptr);
  }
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
      int const done = g_block_at - g_from_at[n];
      if (g_sampled >> n & 1)
        sampled_replay(n, done);
      else
        wave_run_any<false>(n, done);
    }
  g_block_at = g_block_len = 0;
  g_stops = 0;
}

// Set by block_redo_begin when only the channel's weights are to change.
bool g_reweigh = false;

// Ahead of a write to channel n's registers alone: its part of the rest
// of the block taken out and, unless the write changes only its volume,
// divider or pan (weights) while it plays sample data, the channel brought
// to the samples used; the other channels stay ahead. False where the
// whole block is to be settled.
bool block_redo_begin(int n, bool weights) {
  int const at = g_block_at, len = g_block_len - at;
  if (g_stale || len <= 0) return false;
  u32 const bit = 1u << n;
  g_reweigh = false;
  if (!(g_ahead & bit)) return true;
  part_clear(len);
  if (g_sampled & bit) {
    sampled_part(n, at, len, g_part_l, g_part_r);
    part_apply(at, len, -1);
    // a stop found ahead has left the channel's state at the block's end
    g_reweigh = weights && !(g_stops & bit);
    if (g_reweigh) return true;
    ch[n] = g_from[n];
    g_counter[n] = g_from_counter[n];
    sampled_replay(n, at - g_from_at[n]);
  } else {
    ch[n] = g_from[n];
    g_counter[n] = g_from_counter[n];
    wave_run_any<false>(n, at - g_from_at[n]);
    Channel const c = ch[n];
    u32 const counter = g_counter[n];
    part_wave(n, len);
    ch[n] = c;
    g_counter[n] = counter;
    part_apply(at, len, -1);
  }
  if (n < 4) std::fill_n(g_heard[n] + at, len, 0);
  for (int k = at; k < g_block_len; ++k) g_fetched[k] &= ~bit;
  g_stops &= ~bit;
  g_ahead &= ~bit;
  g_sampled &= ~bit;
  return true;
}

// After the write: channel n's new part put in, worked out from the samples
// used to the end of the block if it plays.
void block_redo_end(int n) {
  int const at = g_block_at, len = g_block_len - at;
  Channel& c = ch[n];
  if (g_reweigh) {
    Channel& f = g_from[n];
    f.control = c.control;
    f.mul = c.mul;
    f.weight_l = c.weight_l;
    f.weight_r = c.weight_r;
    f.shift = c.shift;
    part_clear(len);
    sampled_part(n, at, len, g_part_l, g_part_r);
    part_apply(at, len, 1);
    return;
  }
  u32 const bit = 1u << n;
  bool const sampled = format_of(c) != 3;
  // a start fetches at its sample; so does a new block
  if (c.plays && (c.restart || (sampled && len > sampled_limit(n)))) {
    block_settle();
    g_stale = true;
    return;
  }
  if (c.plays) {
    g_from[n] = c;
    g_from_counter[n] = g_counter[n];
    g_from_at[n] = at;
    part_clear(len);
    if (sampled) {
      sampled_run(n, at, len, g_part_l, g_part_r, n < 4 ? g_part_heard : nullptr);
      if (n < 4) std::copy_n(g_part_heard, len, g_heard[n] + at);
    } else {
      part_wave(n, len);
    }
    part_apply(at, len, 1);
    g_ahead |= bit;
    if (sampled) g_sampled |= bit;
  }
  if (!g_ahead) g_block_at = g_block_len = g_stops = 0;
}

}  // namespace sound_detail

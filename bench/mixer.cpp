// The sound unit's cost per emulated frame with all 16 channels playing
// (PCM8, PCM16, IMA-ADPCM, rectangular waves and noise) and both capture
// units recording. Prints mixer_us_per_frame, and mixer_us_per_frame_writes
// with six channels' pan rewritten every 128 slices, as a sequencer's tick.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cpu/mem.h"
#include "machine/mmio.h"
#include "machine/sound.h"

namespace {

constexpr unsigned kIo = 0x04000400;

void w(unsigned off, u32 v, int len) { sound_write(kIo + off, v, len); }

void channel(int n, u32 format, u32 src, u32 loop_words, u32 len_words, u16 timer, u32 duty = 0) {
  unsigned o = 16 * n;
  w(o + 4, src, 4);
  w(o + 8, timer, 2);
  w(o + 10, loop_words, 2);
  w(o + 12, len_words, 4);
  u32 pan = static_cast<u32>(n * 8);
  w(o, 0x80000000u | format << 29 | 1u << 27 | duty << 24 | pan << 16 | 100, 4);
}

}  // namespace

int main() {
  mmio_reset();
  io_set16(7, 0x04000304, 1);
  sound_reset();
  g_sound_keep = true;
  u32 seed = 1;
  for (u32 i = 0; i < 0x40000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    g_main[0x100000 + i] = static_cast<u8>(seed >> 24);
  }
  g_main[0x100002] = 30;  // a sane ADPCM start index
  w(0x100, 0x807F, 2);
  // sample rates from 8 to 48 kHz; every buffer loops
  u16 const timers[8] = {0xFE00, 0xFD00, 0xFC00, 0xFA00, 0xFE00, 0xFC00, 0xFC00, 0xF800};
  for (int n = 0; n < 4; ++n) channel(n, 1, 0x02100000 + 0x8000 * n, 1, 0x1000, timers[n]);
  for (int n = 4; n < 6; ++n) channel(n, 0, 0x02100000 + 0x8000 * n, 1, 0x1000, timers[n]);
  for (int n = 6; n < 8; ++n) channel(n, 2, 0x02100000, 1, 0x1000, timers[n]);
  for (int n = 8; n < 14; ++n) channel(n, 3, 0, 0, 0, static_cast<u16>(0xFFFF - 300 * n), n % 8);
  for (int n = 14; n < 16; ++n) channel(n, 3, 0, 0, 0, 0xFF00);
  w(0x110, 0x02300000, 4);
  w(0x114, 0x800, 2);
  w(0x118, 0x02310000, 4);
  w(0x11C, 0x800, 2);
  w(0x108, 0x8080, 2);  // both captures, looping, 16-bit, from the mix

  // As in the frame loop: a catch-up after every slice of at most a quarter line.
  u32 slices = 0;
  auto run_frame = [&slices](u64 f, bool writes) {
    for (u64 t = (f - 1) * kFrameCycles + kSliceCycles; t < f * kFrameCycles; t += kSliceCycles) {
      sound_sync(t);
      if (writes && ++slices % 128 == 0)
        for (int n : {0, 3, 5, 7, 9, 15}) w(16 * n + 2, (slices / 128 + 8 * n) & 0x7F, 1);
    }
    sound_sync(f * kFrameCycles);
    sound_samples().clear();
  };
  constexpr u64 kWarm = 60, kFrames = 3000;
  u64 f = 1;
  auto measure = [&](bool writes) {
    for (u64 end = f + kWarm; f < end; ++f) run_frame(f, writes);
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      for (u64 end = f + kFrames; f < end; ++f) run_frame(f, writes);
      std::chrono::duration<double, std::micro> us = std::chrono::steady_clock::now() - t0;
      best = std::min(best, us.count() / kFrames);
    }
    return best;
  };
  double const quiet = measure(false), writes = measure(true);
  int playing = 0;
  for (int n = 0; n < 16; ++n) playing += sound_channel(n).on;
  if (playing != 16 || (sound_read(kIo + 0x108, 2) & 0x8080) != 0x8080) {
    std::fprintf(stderr, "mixer: only %d channels played to the end\n", playing);
    return 1;
  }
  std::printf("mixer_us_per_frame: %.2f us\n", quiet);
  std::printf("mixer_us_per_frame_writes: %.2f us\n", writes);
  return 0;
}

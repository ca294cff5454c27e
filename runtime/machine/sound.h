// The sound unit: 16 channels and two capture units, mixed lazily at one
// stereo sample every 2048 DS time units.
#pragma once

#include <vector>

#include "nds.h"

constexpr u64 kSoundPeriod = 2048;  // DS time units per output sample

// What sound_channel reports of one channel, for diagnostic logs.
struct SoundChannelInfo {
  bool on;         // SOUNDxCNT bit 31
  u32 format;      // 0 PCM8, 1 PCM16, 2 IMA-ADPCM, 3 PSG/noise
  u32 repeat;      // 0 manual, 1 looped, 2 one-shot, 3 repeat mode 3
  u32 source;      // sample address
  u32 loop_start;  // bytes
  u32 length;      // bytes after the loop start
};

// Whether produced samples are kept in sound_samples() (set by audio_open).
extern bool g_sound_keep;

void sound_reset();
// DS time of the next sample, and the catch-up that produces every sample
// due up to DS time now (sound_sync).
extern u64 g_sound_next;
void sound_catch_up(u64 now);
inline void sound_sync(u64 now) {
  if (g_sound_next <= now) sound_catch_up(now);
}
// The ARM7's accesses to 0x04000400-0x0400051F; both catch the mixer up first.
u32 sound_read(unsigned addr, int len);
void sound_write(unsigned addr, unsigned value, int len);
// Left and right interleaved samples produced since the audio output last
// emptied the vector.
std::vector<i16>& sound_samples();
// Channels (bit c = channel c) left out of the mix, the captures and the output.
void sound_set_muted(unsigned mask);
SoundChannelInfo sound_channel(int c);
void sound_dump(char const* path);

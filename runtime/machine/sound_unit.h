// Shared between the sound unit's source files: the channel and capture
// records and the mixer's state. Not for use outside the sound unit.
#pragma once

#include <vector>

#include "cpu/mem.h"
#include "mmio.h"
#include "sound.h"

namespace sound_detail {

constexpr unsigned kBase = 0x04000400;
constexpr unsigned kEnd = 0x04000520;
constexpr unsigned kSoundCnt = 0x100;
constexpr unsigned kSoundBias = 0x104;
constexpr unsigned kCapCnt = 0x108;
constexpr unsigned kPowCnt2 = 0x04000304;

constexpr int kDividerShift[4] = {4, 3, 2, 0};
constexpr i32 kAdpcmIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr i32 kAdpcmStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr char const* kFormatNames[4] = {"PCM8", "PCM16", "IMA-ADPCM", "PSG/noise"};
constexpr char const* kRepeatNames[4] = {"manual", "looped", "one-shot", "repeat mode 3"};

struct alignas(64) Channel {  // two cache lines: indexing by shift
  u32 control;
  u32 source;
  u32 loop;    // bytes
  u32 length;  // bytes
  u32 end;     // loop + length
  u16 timer;
  u8 restart;
  i32 position;  // samples (nibbles for ADPCM); negative during the start delay
  i32 sample;
  u16 noise;
  i32 adpcm_value, adpcm_index, adpcm_loop_value, adpcm_loop_index;
  u8 adpcm_byte;
  u8 fifo[32];
  u32 fifo_read, fifo_write;
  i32 fifo_count;
  u32 fetch;  // next fetch, relative to the source
  // derived from the registers by channel_derive
  bool plays;
  i32 mul;  // K = sample * mul: volume (127 as 128) shifted by the divider
  // The parts of K * (128 - pan) and K * pan (pan 127 as 128) shifted
  // right by 10, as (sample * weight) >> shift: the same in 32 bits.
  i32 weight_l, weight_r;
  int shift;
};

struct Capture {
  u8 control;
  u32 dest;
  u32 length;  // bytes
  u16 timer;
  u32 counter;
  u32 position;
};

inline u8 g_regs[0x120];
inline Channel ch[16];
inline Capture cap[2];
inline u16 g_muted = 0;
inline u32 g_counter[16];
// Set by register writes, muting and stops: the channels due to start
// start and the block is worked out anew at the next sample.
inline bool g_stale = true;

// Every playing channel's part of the mix is worked out up to kBlock
// samples ahead; the channels' state then stands at the end of the block.
// g_from keeps it as of the block's start (or of a write to that
// channel's registers alone, sound_wave.cpp), from which block_settle replays
// the samples used so far whenever the registers, the muting or a dump
// need the state as of now. Sample data fetched ahead is checked against
// memory at the sample of its fetch (sound.cpp); where it differs, the
// block is dropped there.
constexpr int kBlock = 256;
// A block is at most half as long as the time since the last change or
// differing fetch, so that little work ahead is dropped where they come
// often.
constexpr int kFirstBlock = 8;
inline u32 g_quiet = 0;    // samples since the last change
inline u32 g_ahead = 0;    // the channels in the block
inline u32 g_sampled = 0;  // those of them that play sample data
inline u32 g_outside = 0;  // channels 1 and 3 when left out of the sums
inline int g_block_at = 0, g_block_len = 0;
inline Channel g_from[16];
inline u32 g_from_counter[16];
inline int g_from_at[16];  // the block sample g_from stands at
// the sums (the rectangular waves' parts as changes until block_fill sums
// them up); channels 0-3 as heard
alignas(16) inline i32 g_sum_l[kBlock], g_sum_r[kBlock];
alignas(16) inline i32 g_heard[4][kBlock];
// Stops found ahead, whose register changes are due at g_stop_at, and by
// sample of the block the channels whose fetches are to be checked then.
inline u32 g_stops = 0;
inline int g_stop_at[16];
inline u32 g_fetched[kBlock];
inline std::vector<i16> g_out;
// A capture aimed at a sound register comes back through sound_write while
// a sample is being mixed; the catch-up must not start a second mix then.
inline bool g_mixing = false;

inline u32 reg16(unsigned off) { return nds_mem_detail::get16(g_regs + off); }
inline u32 reg32(unsigned off) { return nds_mem_detail::get32(g_regs + off); }
inline void mirror(unsigned off) { io_set16(7, kBase + (off & ~1u), static_cast<u16>(reg16(off & ~1u))); }

inline bool looping(Channel const& c) { return (c.control >> 27) & 1; }
inline u32 format_of(Channel const& c) { return (c.control >> 29) & 3; }
inline u32 end_of(Channel const& c) { return c.end; }

inline i32 left_part(Channel const& c, i32 sample) { return (sample * c.weight_l) >> c.shift; }
inline i32 right_part(Channel const& c, i32 sample) { return (sample * c.weight_r) >> c.shift; }

// The block (sound_wave.cpp) and the sampled channels' part of it
// (sound.cpp): the most samples channel n may run ahead; a run of len
// samples from block sample at, fetching anew, adding its parts to the
// sums given and keeping channels 0-3 as heard (all 16-byte aligned); a
// replay of the first len samples; and the parts of the len samples kept
// from sample at, added to the sums given.
void block_fill();
void block_settle();
bool block_redo_begin(int n, bool weights);
void block_redo_end(int n);
int sampled_limit(int n);
void sampled_run(int n, int at, int len, i32* sum_l, i32* sum_r, i32* heard);
void sampled_replay(int n, int len);
void sampled_part(int n, int at, int len, i32* sum_l, i32* sum_r);

}  // namespace sound_detail

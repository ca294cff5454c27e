// The sound unit: channel formats against independent models, the start
// delay and ends, the sample FIFO, mixing, captures and the sample clock.
#include "machine/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "cpu/mem.h"
#include "machine/mmio.h"

namespace {

constexpr unsigned kIo = 0x04000400;
constexpr u32 kSrc = 0x02100000;  // sample data in main RAM
constexpr u32 kDst = 0x02200000;  // capture buffers
constexpr u16 kOneStepPerSample = 0xFE00;

// Control words: volume 127, divider 1, the given pan, format and repeat.
constexpr u32 kPcm8 = 0u << 29, kPcm16 = 1u << 29, kAdpcm = 2u << 29, kPsg = 3u << 29;
constexpr u32 kLoop = 1u << 27, kOneShot = 2u << 27, kStart = 1u << 31;
u32 control(u32 format, u32 repeat, u32 pan, u32 duty = 0) {
  return kStart | format | repeat | pan << 16 | duty << 24 | 127;
}

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    mmio_reset();
    io_set16(7, 0x04000304, 1);  // amplifier on
    sound_reset();
    sound_set_muted(0);
    g_sound_keep = true;
    sound_sync(0);  // the sample at time 0, before any register is set
    sound_samples().clear();
    produced_ = 1;
    std::memset(g_main + (kSrc & 0x3FFFFF), 0, 0x20000);
    std::memset(g_main + (kDst & 0x3FFFFF), 0, 0x20000);
  }
  void TearDown() override {
    g_sound_keep = false;
    sound_set_muted(0);
    g_now = 0;
  }

  static void w(unsigned off, u32 value, int len = 4) { sound_write(kIo + off, value, len); }
  static u32 r(unsigned off, int len = 4) { return sound_read(kIo + off, len); }
  static void master(u32 cnt = 0x807F) { w(0x100, cnt, 2); }

  // Channel n reads source data: timer, loop start and length in words, then the control word.
  static void channel(int n, u32 cnt, u32 loop_words, u32 len_words, u16 timer = kOneStepPerSample,
                      u32 src = kSrc) {
    unsigned o = 16 * n;
    w(o + 4, src);
    w(o + 8, timer, 2);
    w(o + 10, loop_words, 2);
    w(o + 12, len_words);
    w(o, cnt);
  }

  // The next k output samples, interleaved left and right.
  std::vector<i16> run(int k) {
    sound_samples().clear();
    produced_ += k;
    sound_sync((produced_ - 1) * kSoundPeriod);
    std::vector<i16> out = sound_samples();
    sound_samples().clear();
    return out;
  }
  static std::vector<i16> side(std::vector<i16> const& v, int s) {
    std::vector<i16> o;
    for (size_t i = s; i < v.size(); i += 2) o.push_back(v[i]);
    return o;
  }
  static void put_s16(u32 addr, std::vector<i16> const& v) {
    std::memcpy(g_main + (addr & 0x3FFFFF), v.data(), 2 * v.size());
  }
  static std::vector<i16> get_s16(u32 addr, size_t n) {
    std::vector<i16> v(n);
    std::memcpy(v.data(), g_main + (addr & 0x3FFFFF), 2 * n);
    return v;
  }

  u64 produced_ = 0;
};

// A PCM16 channel at full volume, divider 1 and a hard pan, with master 127,
// outputs its samples unchanged on its side (after the start delay of two
// steps); the capture of that side writes them back unchanged.
TEST_F(Sound, Pcm16AtFullScaleIsTheIdentityAndCaptureCopiesItBack) {
  struct Case {
    int channel, capture;
    u32 pan;
    int side;
  } cases[] = {{1, 0, 0, 0}, {3, 1, 127, 1}};
  for (auto const& c : cases) {
    SetUp();
    std::mt19937 rng(7 + c.channel);
    std::vector<i16> data(256);
    for (auto& s : data) s = static_cast<i16>(rng());
    data[0] = -0x8000;
    data[1] = 0x7FFF;
    put_s16(kSrc, data);
    master();
    w(0x110 + 8 * c.capture, kDst);
    w(0x114 + 8 * c.capture, 130, 2);  // 260 samples: the delay, the data and two more
    w(16 * c.channel + 8, kOneStepPerSample, 2);
    w(0x108 + c.capture, 0x84, 1);  // start, one-shot, 16-bit, mix source
    channel(c.channel, control(kPcm16, kOneShot, c.pan), 0, 128);
    auto out = run(260);
    auto mine = side(out, c.side), other = side(out, 1 - c.side);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(mine[i], 0) << i;
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(mine[i + 2], data[i]) << "channel " << c.channel << " sample " << i;
    EXPECT_EQ(mine[258], 0);
    for (i16 v : other) ASSERT_EQ(v, 0);
    auto back = get_s16(kDst, 258);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(back[i + 2], data[i]) << "capture " << c.capture << " sample " << i;
    EXPECT_EQ(r(0x108 + c.capture, 1) & 0x80, 0u) << "one-shot capture ends";
    EXPECT_EQ(r(16 * c.channel) >> 31, 0u) << "one-shot channel ends";
  }
}

// The IMA ADPCM reference: the standard tables, clamped to +-0x7FFF as the
// DS does; one value per nibble of data after the 4-byte header.
std::vector<i16> ima_decode(std::vector<u8> const& bytes) {
  static int const steps[89] = {
      7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
      31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
      130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
      544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
      2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
      9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static int const index_adjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
  int predictor = static_cast<i16>(bytes[0] | bytes[1] << 8);
  int index = std::min(bytes[2] & 0x7F, 88);
  std::vector<i16> out;
  for (size_t i = 4; i < bytes.size(); ++i) {
    for (int nib : {bytes[i] & 0xF, bytes[i] >> 4}) {
      int step = steps[index];
      int delta = step >> 3;
      if (nib & 4) delta += step;
      if (nib & 2) delta += step >> 1;
      if (nib & 1) delta += step >> 2;
      predictor += (nib & 8) ? -delta : delta;
      predictor = std::clamp(predictor, -0x7FFF, 0x7FFF);
      index = std::clamp(index + index_adjust[nib], 0, 88);
      out.push_back(static_cast<i16>(predictor));
    }
  }
  return out;
}

TEST_F(Sound, AdpcmMatchesTheReferenceDecoderOnceAndLooped) {
  struct Case {
    u32 repeat;
    int header_index;
    u32 seed;
  } cases[] = {{kOneShot, 20, 1}, {kLoop, 0, 2}, {kLoop, 100, 3}, {kOneShot, 60, 4}};
  for (auto const& c : cases) {
    SetUp();
    std::mt19937 rng(c.seed);
    std::vector<u8> bytes(4 + 60);
    for (auto& b : bytes) b = static_cast<u8>(rng());
    i16 initial = static_cast<i16>(rng() % 4000) - 2000;
    bytes[0] = static_cast<u8>(initial);
    bytes[1] = static_cast<u8>(initial >> 8);
    bytes[2] = static_cast<u8>(c.header_index);
    bytes[3] = 0;
    std::memcpy(g_main + (kSrc & 0x3FFFFF), bytes.data(), bytes.size());
    auto ref = ima_decode(bytes);  // 120 values
    master();
    channel(0, control(kAdpcm, c.repeat, 0), 1, 15);  // loop from the first data byte
    auto out = side(run(10 + 3 * 120), 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(out[i], 0) << "start delay " << i;
    if (c.repeat == kOneShot) {
      for (int i = 0; i < 120; ++i) ASSERT_EQ(out[10 + i], ref[i]) << "seed " << c.seed << " nibble " << i;
      EXPECT_EQ(out[130], 0);
      EXPECT_FALSE(sound_channel(0).on);
    } else {
      for (int i = 0; i < 3 * 120; ++i)
        ASSERT_EQ(out[10 + i], ref[i % 120]) << "seed " << c.seed << " step " << i;
      EXPECT_TRUE(sound_channel(0).on);
    }
  }
}

TEST_F(Sound, PcmPlaysAfterTheStartDelayAndEndsByItsRepeatMode) {
  std::vector<u8> bytes(32);
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<u8>(i * 7 + 1);
  std::memcpy(g_main + (kSrc & 0x3FFFFF), bytes.data(), 32);
  auto at = [&](int i) { return static_cast<i16>(static_cast<i8>(bytes[i]) * 256); };
  master();
  // one-shot, 16 bytes: 16 samples from the third overflow, then stopped
  channel(0, control(kPcm8, kOneShot, 0), 0, 4);
  auto out = side(run(20), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[2 + i], at(i)) << i;
  EXPECT_EQ(out[18], 0);
  EXPECT_EQ(r(0) >> 31, 0u);
  EXPECT_EQ(io_reg16(7, kIo + 2) >> 15, 0u) << "the register file sees the end too";
  // looped: loop start 8 bytes, 24 more: 0..31 then 8..31 again
  SetUp();
  std::memcpy(g_main + (kSrc & 0x3FFFFF), bytes.data(), 32);
  master();
  channel(2, control(kPcm8, kLoop, 0), 2, 6);
  out = side(run(2 + 32 + 48), 0);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(out[2 + i], at(i)) << i;
  for (int i = 0; i < 48; ++i) ASSERT_EQ(out[34 + i], at(8 + i % 24)) << i;
  // PCM16 looped: loop start 8 bytes (sample 4), 24 more: samples 0..15 then 4..15
  SetUp();
  std::memcpy(g_main + (kSrc & 0x3FFFFF), bytes.data(), 32);
  master();
  channel(5, control(kPcm16, kLoop, 0), 2, 6);
  out = side(run(2 + 16 + 24), 0);
  auto at16 = [&](int i) { return static_cast<i16>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  for (int i = 0; i < 16; ++i) ASSERT_EQ(out[2 + i], at16(i)) << i;
  for (int i = 0; i < 24; ++i) ASSERT_EQ(out[18 + i], at16(4 + i % 12)) << i;
  // loop start + length below 16 bytes: silent although started
  SetUp();
  std::memcpy(g_main + (kSrc & 0x3FFFFF), bytes.data(), 32);
  master();
  channel(0, control(kPcm8, kLoop, 0), 1, 2);
  for (i16 v : run(20)) ASSERT_EQ(v, 0);
  EXPECT_TRUE(sound_channel(0).on);
}

// Bytes already fetched play as they were; later ones are read fresh. The
// FIFO starts with 32 bytes and fetches 16 more each time 16 or fewer remain.
TEST_F(Sound, TheFifoHidesLateChangesToFetchedBytes) {
  std::vector<u8> old_bytes(64, 0x10), new_bytes(64, 0x20);
  std::memcpy(g_main + (kSrc & 0x3FFFFF), old_bytes.data(), 64);
  master();
  channel(0, control(kPcm8, kOneShot, 0), 0, 16);
  auto head = side(run(2 + 16), 0);  // the start delay and bytes 0-15; 32-47 were fetched after byte 15
  std::memcpy(g_main + (kSrc & 0x3FFFFF), new_bytes.data(), 64);
  auto tail = side(run(48), 0);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(head[2 + i], 0x1000) << i;
  for (int i = 16; i < 48; ++i) ASSERT_EQ(tail[i - 16], 0x1000) << i;
  for (int i = 48; i < 64; ++i) ASSERT_EQ(tail[i - 16], 0x2000) << i;
}

TEST_F(Sound, PsgDutyCyclesOnChannels8To13Only) {
  master();
  for (u32 duty = 0; duty < 8; ++duty) {
    SetUp();
    master();
    channel(8 + duty % 6, control(kPsg, kLoop, 0, duty), 0, 0);
    auto out = side(run(64), 0);
    int d = 7 - static_cast<int>(duty);
    int high = 0;
    for (int i = 0; i < 64; ++i) {
      bool want_high = d != 0 && (i & 7) >= d;
      ASSERT_EQ(out[i], want_high ? 0x7FFF : -0x7FFF) << "duty " << duty << " step " << i;
      high += want_high;
    }
    EXPECT_EQ(high, duty == 7 ? 0 : 8 * static_cast<int>(duty + 1)) << duty;
  }
  SetUp();
  master();
  channel(7, control(kPsg, kLoop, 0, 3), 0, 0);
  for (i16 v : run(16)) ASSERT_EQ(v, 0) << "no rectangular wave below channel 8";
}

TEST_F(Sound, NoiseFollowsTheFifteenBitSequence) {
  master();
  channel(14, control(kPsg, kLoop, 0), 0, 0);
  constexpr int kPeriod = 32767;
  auto out = side(run(2 * kPeriod + 10), 0);
  // an independent model: 15-bit Galois register from 0x7FFF
  u32 reg = 0x7FFF;
  for (int i = 0; i < 2 * kPeriod + 10; ++i) {
    bool low = reg & 1;
    reg = low ? (reg >> 1) ^ 0x6000 : reg >> 1;
    ASSERT_EQ(out[i], low ? -0x7FFF : 0x7FFF) << i;
    if (i == 0) {
      EXPECT_EQ(reg, 0x5FFFu);
    }
  }
  for (int i = 0; i < kPeriod + 10; ++i) ASSERT_EQ(out[i], out[i + kPeriod]) << i;
  for (int p : {kPeriod / 7, kPeriod / 31, kPeriod / 151}) {
    bool repeats = true;
    for (int i = 0; i < kPeriod && repeats; ++i) repeats = out[i] == out[i + p];
    EXPECT_FALSE(repeats) << "shorter period " << p;
  }
}

// Master volume, bias, the amplifier, muting and the routing of 1 and 3.
TEST_F(Sound, OutputStageCases) {
  struct Case {
    char const* what;
    u32 soundcnt;
    u32 bias;
    u16 powcnt2;
    unsigned muted;
    bool playing;
    i16 left, right;
  } cases[] = {
      {"full scale", 0x807F, 0x200, 1, 0, true, 0x2000, 0x2000},
      {"master 64 halves", 0x8040, 0x200, 1, 0, true, 0x1000, 0x1000},
      {"amplifier off", 0x807F, 0x200, 0, 0, true, 0, 0},
      {"master disabled", 0x007F, 0x200, 1, 0, true, 0, 0},
      {"bias 0x200, nothing plays", 0x807F, 0x200, 1, 0, false, 0, 0},
      {"bias 0 is the lowest level", 0x807F, 0x000, 1, 0, false, -0x8000, -0x8000},
      {"channel 1 muted", 0x807F, 0x200, 1, 1u << 1, true, 0x1000, 0x1000},
      {"channel 1 left out of the mixer", 0x907F, 0x200, 1, 0, true, 0x1000, 0x1000},
      {"left from channel 1 only", 0x817F, 0x200, 1, 0, true, 0x1000, 0x2000},
      {"muted channel 1 is not routed either", 0x817F, 0x200, 1, 1u << 1, true, 0, 0x1000},
      {"1 and 3 only through the routing", 0xBC7F, 0x200, 1, 0, true, 0, 0x2000},
  };
  for (auto const& c : cases) {
    SetUp();
    io_set16(7, 0x04000304, c.powcnt2);
    std::vector<i16> data(16, 0x4000);
    put_s16(kSrc, data);
    w(0x104, c.bias, 2);
    master(c.soundcnt);
    sound_set_muted(c.muted);
    if (c.playing) {
      // channels 1 and 3 at half volume in the centre: 0x1000 on each side from each
      u32 half = (control(kPcm16, kLoop, 64) & ~0x7Fu) | 64;
      channel(1, half, 0, 8);
      channel(3, half, 0, 8);
    }
    auto out = run(8);
    EXPECT_EQ(out[14], c.left) << c.what;
    EXPECT_EQ(out[15], c.right) << c.what;
  }
}

TEST_F(Sound, EightBitCaptureOfOneChannelWritesOneBytePerTick) {
  std::vector<i16> data(32);
  for (int i = 0; i < 32; ++i) data[i] = static_cast<i16>((i - 16) * 0x0700);
  put_s16(kSrc, data);
  std::memset(g_main + (kDst & 0x3FFFFF), 0xEE, 64);
  master();
  w(0x110, kDst);
  w(0x114, 9, 2);  // 36 bytes
  w(16 * 1 + 8, kOneStepPerSample, 2);
  w(0x108, 0x80 | 0x08 | 0x04 | 0x02, 1);             // start, 8-bit, one-shot, channel 0 as source
  channel(0, control(kPcm16, kOneShot, 127), 0, 16);  // right side only: the left mix stays 0
  run(40);
  u8 const* back = g_main + (kDst & 0x3FFFFF);
  // channel 0's K is sample << 11; the capture takes the high byte of K >> 8, clamped
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 0);
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(back[2 + i], static_cast<u8>(std::clamp(data[i] * 8, -0x8000, 0x7FFF) >> 8)) << i;
  EXPECT_EQ(back[34], 0) << "the channel ended";
  EXPECT_EQ(back[36], 0xEE) << "nothing past the length";
  EXPECT_EQ(r(0x108, 1), 0x0Eu) << "the one-shot end clears only bit 7";
}

// A capture aimed at the sound registers comes back through the register
// path while the mixer runs; it must neither re-enter the mixer nor lose
// or repeat samples.
TEST_F(Sound, CaptureIntoSoundRegistersDoesNotReenterTheMixer) {
  std::vector<i16> data(16, 0x1234);
  put_s16(kSrc, data);
  master();
  w(0x110, kIo + 0xF4);  // channel 15's source register, unused here
  w(0x114, 1, 2);
  w(16 * 1 + 8, kOneStepPerSample, 2);
  w(0x108, 0x80, 1);  // looping 16-bit capture of the left mix
  channel(1, control(kPcm16, kLoop, 0), 0, 8);
  sound_samples().clear();
  produced_ += 100;
  g_now = (produced_ - 1) * kSoundPeriod;  // as in the frame loop: now is the mixer's target
  sound_sync(g_now);
  EXPECT_EQ(sound_samples().size(), 200u);
  g_now = 0;
  // through the I/O dispatch the captured value lands in the register
  if (nds_io_read(7, kIo + 0x100, 2) == r(0x100, 2)) {
    EXPECT_EQ(r(0xF4, 2), 0x1234u);
    EXPECT_EQ(r(0xF6, 2), 0x1234u);
  }
}

TEST_F(Sound, EveryFrameHas547Or548SamplesAsDsTimeDictates) {
  sound_reset();
  sound_samples().clear();
  u64 total = 0;
  int counts[2] = {0, 0};
  for (u64 f = 1; f <= 600; ++f) {
    sound_sync(f * kFrameCycles);
    size_t n = sound_samples().size() / 2;
    sound_samples().clear();
    total += n;
    if (f > 1) {
      ASSERT_TRUE(n == 547 || n == 548) << "frame " << f << ": " << n;
      ++counts[n - 547];
    }
    ASSERT_EQ(total, f * kFrameCycles / kSoundPeriod + 1) << f;
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[1], 0);
}

TEST_F(Sound, RegistersReadBackAndOutOfRangeAccessesAreIgnored) {
  w(0x100, 0xFFFF, 2);
  EXPECT_EQ(r(0x100, 2), 0xBF7Fu) << "bits 7 and 14 of SOUNDCNT are not kept";
  w(0x108, 0x0F, 1);
  EXPECT_EQ(r(0x108, 1), 0x0Eu) << "the add bit needs the start bit";
  w(0x11E, 0xAABBCCDD, 4);  // would pass 0x04000520
  EXPECT_EQ(r(0x11C, 4), 0u);
  EXPECT_EQ(sound_read(kIo + 0x11E, 4), 0u);
  EXPECT_EQ(r(0x104, 2), 0x200u) << "the reset bias";
  w(0x20, 0x12345678, 4);
  EXPECT_EQ(r(0x20, 4), 0x12345678u);
  EXPECT_EQ(io_reg16(7, kIo + 0x22), 0x1234u) << "mirrored into the register file";
}

TEST_F(Sound, DumpListsTheChannelsThatPlay) {
  master();
  channel(8, control(kPsg, kLoop, 0, 3), 0, 0);
  channel(9, control(kPsg, kLoop, 0, 3) & ~kStart, 0, 0);
  run(5);
  std::string path = testing::TempDir() + "sound_dump.txt";
  sound_dump(path.c_str());
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_EQ(text.str(), "ch8 pos 4 timer FE00\n");
}

}  // namespace

// The sound unit against recorded results: randomised set-ups (every
// format, pitches from one step per 128 samples to 512 steps per sample,
// pans, volumes, dividers, repeat modes and loop starts, the start delay,
// late changes to sample memory, master volume, bias, routing, both capture
// units with their sources, one-shot and 8-bit modes, aimed at RAM, at the
// channels' own sample data and at the sound registers, muting and register
// writes at any time between catch-ups of any length). Each set-up's output
// samples, register reads, memory and final state are hashed and compared
// with the hashes recorded from the per-sample mixer, so a faster mixer must
// give exactly the same results. A second family of set-ups keeps
// rewriting the short stretches of sample data that channels loop over
// and captures write into, with few register writes in between.
//
// Only a deliberate change of the sound unit's behaviour may change the
// table; the failing test prints the new one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/mem.h"
#include "machine/mmio.h"
#include "machine/sched.h"
#include "machine/sound.h"

namespace {

constexpr unsigned kIo = 0x04000400;
constexpr u32 kSamples = 0x02100000;   // 64 KiB of sample data in main RAM
constexpr u32 kCaptures = 0x02200000;  // 16 KiB of capture buffers
constexpr u32 kWram7 = 0x03800000, kSwram = 0x03000000;

// splitmix64: the same sequence everywhere, unlike the standard distributions
struct Rng {
  u64 state;
  u32 next() {
    u64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<u32>((z ^ (z >> 31)) >> 32);
  }
  u32 below(u32 n) { return static_cast<u32>((static_cast<u64>(next()) * n) >> 32); }
  bool chance(u32 percent) { return below(100) < percent; }
};

// FNV-1a
struct Hash {
  u64 h = 0xCBF29CE484222325ull;
  void bytes(void const* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<u8 const*>(p)[i];
      h *= 0x100000001B3ull;
    }
  }
  void word(u32 v) { bytes(&v, 4); }
};

struct Digest {
  u64 samples, memory, state;
  bool operator==(Digest const&) const = default;
};

void w(unsigned off, u32 value, int len) { sound_write(kIo + off, value, len); }

u32 sample_address(Rng& r) {
  switch (r.below(20)) {
    case 0:
      return kWram7 + (r.below(0x1000) & ~3u);
    case 1:
      return kSwram + (r.below(0x1000) & ~3u);
    case 2:
      return 0x08000000;  // not RAM: fetches read 0
    case 3:
      return kCaptures + (r.below(0x2000) & ~3u);  // what a capture writes
    default:
      return kSamples + (r.below(0xF000) & ~3u);
  }
}

u16 timer(Rng& r) {
  switch (r.below(5)) {
    case 0:
      return static_cast<u16>(r.next());
    case 1:
      return static_cast<u16>(0xFF00 + r.below(0x100));  // several steps per sample
    case 2:
      return static_cast<u16>(0xF800 + r.below(0x800));
    case 3: {
      static u16 const kEdges[] = {0xFE00, 0xFC00, 0xFD00, 0xFE01, 0xFDFF, 0xFFFF, 0x0000, 0x8000};
      return kEdges[r.below(8)];
    }
    default:
      return static_cast<u16>(0xFA00 + r.below(0x500));
  }
}

u32 control(Rng& r, bool start) {
  static u32 const kPans[] = {0, 64, 127, 1, 126};
  // one draw per statement: the order of the draws is fixed
  u32 volume = r.chance(30) ? 127 : r.below(128);
  u32 pan = r.chance(50) ? kPans[r.below(5)] : r.below(128);
  u32 format = r.below(4);
  u32 repeat = r.below(4);
  u32 duty = r.below(8);
  u32 hold = r.below(2);
  u32 divider = r.below(4);
  return (start ? 1u << 31 : 0) | format << 29 | repeat << 27 | duty << 24 | pan << 16 | hold << 15 |
         divider << 8 | volume;
}

void set_up_channel(Rng& r, int n) {
  unsigned o = 16 * n;
  w(o + 4, sample_address(r), 4);
  w(o + 8, timer(r), 2);
  w(o + 10, r.chance(40) ? 0 : r.below(12), 2);
  w(o + 12, r.chance(20) ? r.below(4) : r.below(80), 4);
  u32 cnt = control(r, true);
  if (r.chance(30)) {
    w(o, cnt & 0xFFFF, 2);  // in halves, the start bit last
    w(o + 2, cnt >> 16, 2);
  } else {
    w(o, cnt, 4);
  }
}

void set_up_capture(Rng& r, int k) {
  u32 dest;
  switch (r.below(10)) {
    case 0:
    case 1:
      dest = kSamples + (r.below(0xF000) & ~3u);  // over sample data that may be playing
      break;
    case 2:  // into the channels' registers (no further: a capture may not move itself)
      dest = kIo + (r.below(0xC0) & ~3u);
      break;
    case 3:
      dest = r.chance(50) ? kWram7 + (r.below(0x1000) & ~3u) : kSwram + (r.below(0x1000) & ~3u);
      break;
    default:
      dest = kCaptures + 0x1000 * k + (r.below(0x800) & ~3u);
      break;
  }
  w(0x110 + 8 * k, dest, 4);
  w(0x114 + 8 * k, r.chance(20) ? 0 : r.below(dest >> 24 == 4 ? 16 : 64), 2);
  w(0x108 + k, 0x80 | r.below(16), 1);
}

void fill(Rng& r, u8* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<u8>(r.next());
}

void hash_samples(Hash& h) {
  std::vector<i16>& out = sound_samples();
  h.word(static_cast<u32>(out.size()));
  h.bytes(out.data(), 2 * out.size());
  out.clear();
}

// A run's start: the machine and the sound unit reset, the RAM cleared.
void start() {
  g_now = 0;
  mmio_reset();
  io_set16(7, 0x04000304, 1);
  sound_reset();
  sound_set_muted(0);
  g_sound_keep = true;
  std::memset(g_main, 0, kMainSize);
  std::memset(g_wram7, 0, kWram7Size);
  std::memset(g_swram, 0, kSwramSize);
}

Digest finish(Hash& samples, Hash& state);

// One randomised run of about 4,000 samples.
Digest play(u32 seed) {
  Rng r{seed * 0x1234567ull + 99};
  start();
  fill(r, g_main + (kSamples & 0x3FFFFF), 0x10000);
  fill(r, g_wram7, kWram7Size);
  fill(r, g_swram, kSwramSize);

  Hash samples, state;
  u32 master = r.chance(50) ? 127 : r.below(128);
  u32 routing = r.chance(30) ? r.below(64) << 8 : 0;
  w(0x100, 0x8000 | master | routing, 2);
  if (r.chance(20)) w(0x104, r.below(0x400), 2);
  int channels = 1 + static_cast<int>(r.below(16));
  for (int i = 0; i < channels; ++i) set_up_channel(r, static_cast<int>(r.below(16)));
  for (int k = 0; k < 2; ++k)
    if (r.chance(60)) set_up_capture(r, k);

  constexpr u64 kEnd = 4000 * kSoundPeriod;
  u64 t = 0;
  while (t < kEnd) {
    switch (r.below(4)) {
      case 0:
        t += 1 + r.below(2 * kSoundPeriod);
        break;
      case 1:
        t += kSliceCycles;
        break;
      case 2:
        t += r.below(120 * kSoundPeriod);
        break;
      default:
        t += r.below(8);  // often within the same sample period
        break;
    }
    g_now = t;
    u32 what = r.below(100);
    int n = static_cast<int>(r.below(16));
    unsigned o = 16 * n;
    if (what < 40) {
      sound_sync(t);
    } else if (what < 52) {  // volume, divider, pan, duty, timer, loop start or length of a channel
      switch (r.below(5)) {
        case 0:
          w(o, r.next() & 0x7F7F, 2);
          break;
        case 1:
          w(o + 2, r.next() & 0x7F, 1);
          break;
        case 2:
          w(o + 8, timer(r), 2);
          break;
        case 3:
          w(o + 10, r.below(12), 2);
          break;
        default:
          w(o + 12, r.below(80), 4);
          break;
      }
    } else if (what < 60) {
      set_up_channel(r, n);
    } else if (what < 65) {  // stopped, and perhaps started again at once
      w(o + 3, r.next() & 0x7F, 1);
      if (r.chance(50)) w(o + 3, 0x80 | (r.next() & 0x7F), 1);
    } else if (what < 70) {
      u32 enable = r.chance(85) ? 0x8000 : 0;
      u32 master = r.below(128);
      w(0x100, enable | master | r.below(64) << 8, 2);
    } else if (what < 72) {
      w(0x104, r.chance(50) ? 0x200 : r.below(0x400), 2);
    } else if (what < 78) {
      int k = static_cast<int>(r.below(2));
      if (r.chance(25))
        w(0x108 + k, r.below(16), 1);  // stopped
      else
        set_up_capture(r, k);
    } else if (what < 81) {
      u32 mask = 0;
      if (r.chance(50)) mask = 1u << r.below(16);
      if (r.chance(30)) mask |= r.next() & 0xFFFF;
      sound_set_muted(mask);
    } else if (what < 83) {
      hash_samples(samples);  // what the audio output keeps up to now
      g_sound_keep = !g_sound_keep;
    } else if (what < 85) {
      io_set16(7, 0x04000304, static_cast<u16>(r.below(2)));
    } else if (what < 92) {  // the game rewrites sample data, perhaps just ahead of a channel
      u32 at = r.below(0x10000 - 64);
      fill(r, g_main + (kSamples & 0x3FFFFF) + at, 1 + r.below(64));
    } else {
      static int const kLens[] = {1, 2, 4};
      int len = kLens[r.below(3)];
      unsigned off = r.below(0x120 / len) * len;
      state.word(sound_read(kIo + off, len));
    }
    if (g_sound_keep && r.chance(10)) hash_samples(samples);
  }
  g_now = kEnd;
  sound_sync(kEnd);
  return finish(samples, state);
}

// The digest of a run's end: samples, memory, registers, channels and dump.
Digest finish(Hash& samples, Hash& state) {
  hash_samples(samples);
  Hash memory;
  memory.bytes(g_main + (kSamples & 0x3FFFFF), 0x10000);
  memory.bytes(g_main + (kCaptures & 0x3FFFFF), 0x4000);
  memory.bytes(g_wram7, kWram7Size);
  memory.bytes(g_swram, kSwramSize);
  for (unsigned off = 0; off < 0x120; off += 4) state.word(sound_read(kIo + off, 4));
  for (unsigned off = 0; off < 0x120; off += 2) state.word(io_reg16(7, kIo + off));
  state.word(io_reg16(7, 0x04000304));
  for (int c = 0; c < 16; ++c) {
    SoundChannelInfo i = sound_channel(c);
    state.word(i.on);
    state.word(i.format);
    state.word(i.repeat);
    state.word(i.source);
    state.word(i.loop_start);
    state.word(i.length);
  }
  // One file per process: ctest runs the tests of this file side by side.
  std::string path = testing::TempDir() + "sound_record_dump." + std::to_string(getpid()) + ".txt";
  sound_dump(path.c_str());
  std::string dump;
  {
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    dump = text.str();
  }
  std::remove(path.c_str());
  state.bytes(dump.data(), dump.size());

  g_sound_keep = false;
  sound_set_muted(0);
  g_now = 0;
  return {samples.h, memory.h, state.h};
}

// Channels looping over short stretches of sample data that the game and
// the captures keep rewriting while they play, with few register writes in
// between: each change must be heard as of the sample of its fetch.
Digest stream(u32 seed) {
  Rng r{seed * 0x7654321ull + 5};
  start();
  fill(r, g_main + (kSamples & 0x3FFFFF), 0x1000);

  Hash samples, state;
  w(0x100, 0x8000 | 127, 2);
  int channels = 1 + static_cast<int>(r.below(8));
  for (int i = 0; i < channels; ++i) {
    unsigned o = 16 * r.below(16);
    w(o + 4, kSamples + 0x200 * r.below(8), 4);
    w(o + 8, timer(r), 2);
    w(o + 10, r.below(4), 2);
    w(o + 12, 4 + r.below(60), 4);
    u32 repeat = r.chance(80) ? 1 : 2;
    w(o, 1u << 31 | r.below(3) << 29 | repeat << 27 | r.below(128) << 16 | r.below(4) << 8 | r.below(128), 4);
  }
  for (int k = 0; k < 2; ++k) {
    if (r.chance(40)) continue;
    w(0x110 + 8 * k, kSamples + (r.below(0x1000) & ~3u), 4);  // into the data being played
    w(0x114 + 8 * k, 1 + r.below(32), 2);
    w(0x108 + k, 0x80 | r.below(16), 1);
  }

  constexpr u64 kEnd = 4000 * kSoundPeriod;
  u64 t = 0;
  while (t < kEnd) {
    t += r.chance(50) ? r.below(kSoundPeriod) : r.below(40 * kSoundPeriod);
    g_now = t;
    u32 what = r.below(100);
    if (what < 50) {
      sound_sync(t);
    } else if (what < 95) {  // the game rewrites a few bytes of the data
      u32 at = r.below(0x1000 - 16);
      fill(r, g_main + (kSamples & 0x3FFFFF) + at, 1 + r.below(16));
    } else if (what < 98) {
      w(16 * r.below(16) + 2, r.below(128), 1);  // a pan
    } else {
      state.word(sound_read(kIo + 16 * r.below(16), 4));
    }
  }
  g_now = kEnd;
  sound_sync(kEnd);
  return finish(samples, state);
}

// Runs seeds 0 to runs - 1 against their recorded digests; on a difference
// prints the table as it now stands.
void check_runs(Digest (*run)(u32), Digest const* want, int runs, char const* file) {
  std::string table;
  int failed = 0;
  for (int seed = 0; seed < runs; ++seed) {
    Digest d = run(static_cast<u32>(seed));
    char line[96];
    std::snprintf(line, sizeof line, "    {0x%016llXull, 0x%016llXull, 0x%016llXull},\n",
                  static_cast<unsigned long long>(d.samples), static_cast<unsigned long long>(d.memory),
                  static_cast<unsigned long long>(d.state));
    table += line;
    if (d == want[seed]) continue;
    ++failed;
    ADD_FAILURE() << "seed " << seed << " differs in" << (d.samples != want[seed].samples ? " samples" : "")
                  << (d.memory != want[seed].memory ? " memory" : "")
                  << (d.state != want[seed].state ? " state" : "");
  }
  if (failed) std::printf("the table for %s:\n%s", file, table.c_str());
}

// Recorded from the per-sample mixer.
constexpr int kRuns = 96;
constexpr Digest kRecorded[] = {
#include "sound_record.inc"
};
static_assert(sizeof kRecorded / sizeof kRecorded[0] == kRuns);

TEST(SoundRecord, RandomisedSetUpsGiveTheRecordedResults) {
  check_runs(play, kRecorded, kRuns, "sound_record.inc");
}

// Recorded from the per-sample mixer.
constexpr Digest kStreamed[] = {
#include "sound_stream.inc"
};
constexpr int kStreamRuns = 32;
static_assert(sizeof kStreamed / sizeof kStreamed[0] == kStreamRuns);

TEST(SoundRecord, SampleDataRewrittenWhilePlayingGivesTheRecordedResults) {
  check_runs(stream, kStreamed, kStreamRuns, "sound_stream.inc");
}

// The same set-up twice gives the same results: nothing outside the set-up
// (state left by an earlier run) reaches them.
TEST(SoundRecord, ARunDependsOnlyOnItsSetUp) {
  Digest a = play(5);
  play(6);
  EXPECT_TRUE(play(5) == a);
}

}  // namespace

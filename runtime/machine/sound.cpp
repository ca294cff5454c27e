// The ARM7's sound unit: 16 channels (PCM8, PCM16, IMA-ADPCM, rectangular
// waves on 8-13, noise on 14-15), the mixer with master volume and bias, the
// output routing of channels 1 and 3 and the two capture units. The mixer
// runs lazily: sound_sync(t) produces every sample due up to DS time t.
#include "sound.h"

#include <algorithm>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound_unit.h"

bool g_sound_keep = false;

using namespace sound_detail;

namespace {

// ---- sample FIFO ----

u32 fetch_word(u32 addr) {
  if (u8 const* p = nds7::map(addr)) return nds_mem_detail::get32(p);
  return 0;  // sample fetches see only RAM
}

void fifo_chunk(Channel& c) {
  u32 end = end_of(c);
  if (c.fetch >= end) return;
  u32 n = std::min<u32>(16, end - c.fetch) & ~3u;
  for (u32 w = 0; w < n; w += 4) {
    nds_mem_detail::put32(c.fifo + c.fifo_write, fetch_word(c.source + c.fetch));
    c.fifo_write = (c.fifo_write + 4) & 31;
    c.fetch += 4;
  }
  c.fifo_count += static_cast<i32>(n);
}

// One chunk, wrapping the fetch to the loop start once the end was fetched.
void fifo_next_chunk(Channel& c) {
  if (c.fetch >= end_of(c)) {
    if (!looping(c)) return;
    c.fetch = c.loop;
  }
  fifo_chunk(c);
}

void fifo_refill(Channel& c) {
  if (c.fifo_count <= 16) fifo_next_chunk(c);
}

u8 fifo_take(Channel& c) {
  // Empty only when the loop region holds no data; play silence then.
  if (c.fifo_count <= 0) return 0;
  u8 b = c.fifo[c.fifo_read];
  c.fifo_read = (c.fifo_read + 1) & 31;
  c.fifo_count -= 1;
  return b;
}

void fifo_prime(Channel& c) {
  c.fifo_read = c.fifo_write = 0;
  c.fifo_count = 0;
  c.fetch = 0;
  fifo_chunk(c);
  fifo_next_chunk(c);
}

// ---- channel steps ----

void channel_derive(int n) {
  Channel& c = ch[n];
  c.plays = (c.control >> 31) && (format_of(c) == 3 ? n >= 8 : end_of(c) >= 16);
  i32 volume = static_cast<i32>(c.control & 0x7F);
  if (volume == 127) volume = 128;
  c.mul = volume << kDividerShift[(c.control >> 8) & 3];
  i32 p = static_cast<i32>((c.control >> 16) & 0x7F);
  if (p == 127) p = 128;
  c.weight_l = volume * (128 - p);
  c.weight_r = volume * p;
  c.shift = 10 - kDividerShift[(c.control >> 8) & 3];
}

[[gnu::noinline]] void channel_stop(Channel& c) {
  int n = static_cast<int>(&c - ch);
  c.sample = 0;
  c.control &= ~((1u << 31) | (1u << 27));
  c.plays = false;
  g_stale = true;
  g_regs[16 * n + 3] &= 0x7F;
  mirror(16 * n + 2);
}

bool step_pcm8(Channel& c) {
  c.position += 1;
  if (c.position < 0) return true;
  if (static_cast<u32>(c.position) >= end_of(c)) {
    if (!looping(c)) {
      channel_stop(c);
      return false;
    }
    c.position = static_cast<i32>(c.loop);
  }
  c.sample = static_cast<i32>(static_cast<i8>(fifo_take(c))) * 256;
  fifo_refill(c);
  return true;
}

bool step_pcm16(Channel& c) {
  c.position += 1;
  if (c.position < 0) return true;
  if (2 * static_cast<u64>(c.position) >= end_of(c)) {
    if (!looping(c)) {
      channel_stop(c);
      return false;
    }
    c.position = static_cast<i32>(c.loop / 2);
  }
  if (c.fifo_count >= 2 && !(c.fifo_read & 1)) [[likely]] {
    c.sample = static_cast<i16>(nds_mem_detail::get16(c.fifo + c.fifo_read));
    c.fifo_read = (c.fifo_read + 2) & 31;
    c.fifo_count -= 2;
  } else {
    u32 lo = fifo_take(c);
    u32 hi = fifo_take(c);
    c.sample = static_cast<i16>(lo | hi << 8);
  }
  fifo_refill(c);
  return true;
}

// Branch-free: the nibbles of real sample data are as good as random.
void adpcm_decode(Channel& c, u32 nibble) {
  i32 step = kAdpcmStep[c.adpcm_index];
  auto bit = [&](int b) { return -static_cast<i32>((nibble >> b) & 1); };  // 0 or all ones
  i32 diff = (step >> 3) + ((step >> 2) & bit(0)) + ((step >> 1) & bit(1)) + (step & bit(2));
  i32 down = std::max(c.adpcm_value - diff, -0x7FFF);
  i32 up = std::min(c.adpcm_value + diff, 0x7FFF);
  c.adpcm_value = (nibble & 8) ? down : up;
  c.adpcm_index = std::clamp(c.adpcm_index + kAdpcmIndex[nibble & 7], 0, 88);
}

bool step_adpcm(Channel& c) {
  i32 t = c.position;
  c.position = t + 1;
  if (t == -1) {
    u32 h = fifo_take(c);
    h |= static_cast<u32>(fifo_take(c)) << 8;
    h |= static_cast<u32>(fifo_take(c)) << 16;
    h |= static_cast<u32>(fifo_take(c)) << 24;
    c.adpcm_value = c.adpcm_loop_value = static_cast<i16>(h & 0xFFFF);
    c.adpcm_index = c.adpcm_loop_index = std::min<i32>((h >> 16) & 0x7F, 88);
    fifo_refill(c);
    return true;
  }
  if (t < 7) return true;
  u32 nib = static_cast<u32>(t) + 1;
  if (nib / 2 < end_of(c)) {
    u32 nibble;
    if (t & 1) {
      c.adpcm_byte = fifo_take(c);
      nibble = c.adpcm_byte & 0xF;
    } else {
      nibble = c.adpcm_byte >> 4;
    }
    adpcm_decode(c, nibble);
    if (nib == 2 * c.loop) {
      c.adpcm_loop_value = c.adpcm_value;
      c.adpcm_loop_index = c.adpcm_index;
    }
    c.sample = c.adpcm_value;
    if (t & 1) fifo_refill(c);
    return true;
  }
  if (!looping(c)) {
    channel_stop(c);
    return false;
  }
  c.position = static_cast<i32>(2 * c.loop);
  c.adpcm_value = c.adpcm_loop_value;
  c.adpcm_index = c.adpcm_loop_index;
  c.sample = c.adpcm_loop_value;
  c.adpcm_byte = fifo_take(c);  // the loop start's byte; its high nibble comes next
  fifo_refill(c);
  return true;
}

// Runs the steps due on channel n's counter; each format has its own loop
// so that the branches of one channel predict well.
template <bool (*Step)(Channel&)>
void steps(int n) {
  Channel& c = ch[n];
  u32 counter = g_counter[n];
  u32 const period = c.timer - 0x10000u;
  while (counter > 0xFFFF) {
    counter += period;
    if (!Step(c)) break;
  }
  g_counter[n] = counter;
}

[[gnu::noinline]] void channel_restart(int n) {
  Channel& c = ch[n];
  bool psg = format_of(c) == 3;
  c.position = psg ? -1 : -3;
  c.sample = 0;
  c.noise = 0x7FFF;
  c.fifo_read = c.fifo_write = 0;
  c.fifo_count = 0;
  if (!psg) fifo_prime(c);
  g_counter[n] = c.timer;  // the 512 of this sample follow
  c.restart = 0;
}

// ---- captures ----

void capture_store(Capture const& u, i32 value) {
  u32 a = u.dest + u.position;
  if (u.control & 8)
    nds7::st8(a, static_cast<u32>(value >> 8) & 0xFF);
  else
    nds7::st16(a & ~1u, static_cast<u32>(value) & 0xFFFF);
}

[[gnu::noinline]] void capture_store_due(int k, i32 source) {
  Capture& u = cap[k];
  i32 value = std::clamp(source >> 8, -0x8000, 0x7FFF);
  while (u.counter >= 0x10000) {
    u.counter += u.timer - 0x10000u;
    capture_store(u, value);
    u.position += (u.control & 8) ? 1 : 2;
    if (u.position >= u.length) {
      if (u.control & 4) {
        u.control &= 0x7F;
        g_regs[kCapCnt + k] &= 0x7F;
        mirror(kCapCnt);
        break;
      }
      u.position = 0;
    }
  }
}

[[gnu::always_inline]] inline void capture_run(int k, i32 source) {
  Capture& u = cap[k];
  if (!(u.control & 0x80)) return;
  u.counter += 512;
  if (u.counter >= 0x10000) capture_store_due(k, source);
}

// ---- one output sample ----

[[gnu::always_inline]] inline void push(i32 l, i32 r) {
  g_out.push_back(static_cast<i16>(l));
  g_out.push_back(static_cast<i16>(r));
}

// Settles the wave block and starts the channels due to start, ahead of a
// sample after a change of the registers, the muting or a stop.
[[gnu::noinline]] void mix_prepare() {
  g_stale = false;
  wave_settle();
  g_waves = 0;
  std::fill_n(g_sampled_as, 3, 0);
  for (int n = 0; n < 16; ++n) {
    Channel& c = ch[n];
    if (c.plays && c.restart) channel_restart(n);
    bool wave = is_wave(n);
    g_waves |= static_cast<u32>(wave) << n;
    if (c.plays && !wave) g_sampled_as[format_of(c)] |= 1u << n;
    g_inc[n] = c.plays && !wave ? 512 : 0;
  }
}

// Works out every channel's part of the mix anew.
[[gnu::noinline]] void mix_rebuild(u32 outside) {
  g_left = g_right = 0;
  for (int n = 0; n < 16; ++n) {
    Channel const& c = ch[n];
    bool mixed = !(outside >> n & 1) && !(g_waves >> n & 1);
    MixPart& m = g_part[n];
    m.hear = c.plays && !(g_muted >> n & 1) ? -1 : 0;
    m.weight_l = mixed ? c.weight_l : 0;
    m.weight_r = mixed ? c.weight_r : 0;
    m.shift = c.shift;
    m.heard = c.sample & m.hear;
    m.part_l = (m.heard * m.weight_l) >> m.shift;
    m.part_r = (m.heard * m.weight_r) >> m.shift;
    g_left += m.part_l;
    g_right += m.part_r;
  }
}

// Adds this sample's 512 to every playing channel's counter; bit n of the
// result is set when channel n has steps due.
[[gnu::always_inline]] inline u32 advance_counters() {
#if defined(__SSE2__)
  // Counters stay below 0x10200, so the signed compare is exact.
  __m128i const limit = _mm_set1_epi32(0xFFFF);
  u32 due = 0;
  for (int q = 0; q < 4; ++q) {
    __m128i* p = reinterpret_cast<__m128i*>(g_counter) + q;
    __m128i inc = _mm_load_si128(reinterpret_cast<__m128i const*>(g_inc) + q);
    __m128i v = _mm_add_epi32(_mm_load_si128(p), inc);
    _mm_store_si128(p, v);
    __m128i hit = _mm_andnot_si128(_mm_cmpeq_epi32(inc, _mm_setzero_si128()), _mm_cmpgt_epi32(v, limit));
    due |= static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(hit))) << (4 * q);
  }
  return due;
#else
  u32 due = 0;
  for (int n = 0; n < 16; ++n) {
    g_counter[n] += g_inc[n];
    due |= static_cast<u32>(g_inc[n] != 0 && g_counter[n] > 0xFFFF) << n;
  }
  return due;
#endif
}

// Runs the steps due on the sampled channels of one format and updates
// their parts of the mix. A fixed round of the channels predicts better
// than one of the channels due.
template <bool (*Step)(Channel&)>
[[gnu::always_inline]] inline void step_round(u32 group, u32 due, i32& left, i32& right) {
  for (u32 d = group; d; d &= d - 1) {
    int n = __builtin_ctz(d);
    if (!(due >> n & 1)) continue;
    steps<Step>(n);
    MixPart& m = g_part[n];
    i32 heard = ch[n].sample & m.hear;
    i32 l = (heard * m.weight_l) >> m.shift;
    i32 r = (heard * m.weight_r) >> m.shift;
    m.heard = heard;
    left += l - m.part_l;
    right += r - m.part_r;
    m.part_l = l;
    m.part_r = r;
  }
}

void produce() {
  u32 cnt = reg16(kSoundCnt);
  if (!(cnt & 0x8000)) {
    if (g_sound_keep) push(0, 0);
    return;
  }
  // Channels 1 and 3 may be left out of the mixer (they still feed the routing).
  u32 outside = (cnt >> 11 & 2) | (cnt >> 10 & 8);
  bool full = g_stale;
  if (full) [[unlikely]]
    mix_prepare();
  if (g_waves && g_wave_at == g_wave_len) wave_fill();
  u32 due = advance_counters();
  // the sums in registers while the channels step
  i32 sum_l = g_left, sum_r = g_right;
  step_round<step_pcm8>(g_sampled_as[0], due, sum_l, sum_r);
  step_round<step_pcm16>(g_sampled_as[1], due, sum_l, sum_r);
  step_round<step_adpcm>(g_sampled_as[2], due, sum_l, sum_r);
  g_left = sum_l;
  g_right = sum_r;
  if (full) [[unlikely]]
    mix_rebuild(outside);
  i32 const s[4] = {g_part[0].heard, g_part[1].heard, g_part[2].heard, g_part[3].heard};
  i32 left = g_left, right = g_right;
  if (g_waves) {
    left += g_wave_l[g_wave_at];
    right += g_wave_r[g_wave_at];
    ++g_wave_at;
  }
  capture_run(0, (cap[0].control & 2) ? s[0] * ch[0].mul : left);
  capture_run(1, (cap[1].control & 2) ? s[2] * ch[2].mul : right);
  if (!g_sound_keep) return;
  if (!(io_reg16(7, kPowCnt2) & 1)) {
    push(0, 0);
    return;
  }
  i32 out_l = left, out_r = right;
  switch ((cnt >> 8) & 3) {
    case 1:
      out_l = left_part(ch[1], s[1]);
      break;
    case 2:
      out_l = left_part(ch[3], s[3]);
      break;
    case 3:
      out_l = left_part(ch[1], s[1]) + left_part(ch[3], s[3]);
      break;
  }
  switch ((cnt >> 10) & 3) {
    case 1:
      out_r = right_part(ch[1], s[1]);
      break;
    case 2:
      out_r = right_part(ch[3], s[3]);
      break;
    case 3:
      out_r = right_part(ch[1], s[1]) + right_part(ch[3], s[3]);
      break;
  }
  i64 m = cnt & 0x7F;
  if (m == 127) m = 128;
  i64 bias = static_cast<i64>((reg16(kSoundBias) << 6) & 0xFFFF) - 0x8000;
  auto level = [&](i32 mix) {
    return static_cast<i32>(std::clamp<i64>(((mix * m) >> 15) + bias, -0x8000, 0x7FFF));
  };
  push(level(out_l), level(out_r));
}

// ---- register writes ----

void channel_refresh(int n) {
  Channel& c = ch[n];
  unsigned o = 16 * n;
  u32 control = reg32(o);
  bool was_on = c.control >> 31;
  c.control = control;
  c.source = reg32(o + 4) & 0x7FFFFFC;
  c.timer = static_cast<u16>(reg16(o + 8));
  c.loop = reg16(o + 10) * 4;
  c.length = (reg32(o + 12) * 4) & 0xFFFFFC;
  c.end = c.loop + c.length;
  if ((control >> 31) && !was_on) {
    c.restart = 1;
    nds_once("sound-fmt", (control >> 27) & 0xF, "sound: channel %d starts: %s, %s", n,
             kFormatNames[(control >> 29) & 3], kRepeatNames[(control >> 27) & 3]);
  }
  channel_derive(n);
  if (n == 1) cap[0].timer = c.timer;
  if (n == 3) cap[1].timer = c.timer;
}

void capture_refresh(int k) {
  Capture& u = cap[k];
  u8 b = g_regs[kCapCnt + k];
  u8 kept = (b & 0x80) ? 0x8F : 0x0E;
  u.timer = static_cast<u16>(reg16(16 * (2 * k + 1) + 8));  // channel 1's or 3's timer
  if ((b & 0x80) && !(u.control & 0x80)) {
    u.counter = u.timer;
    u.position = 0;
    nds_once("sound-cap", b, "sound: capture %d starts, control %02X", k, b);
    if (b & 1) nds_once("sound-cap-add", k, "sound: capture %d's channel added to the next (not done)", k);
  }
  u.control = b & kept;
  g_regs[kCapCnt + k] = u.control;
  unsigned o = 0x110 + 8 * k;
  u.dest = reg32(o) & 0x7FFFFFC;
  u32 len = reg16(o + 4);
  u.length = len ? len * 4 : 4;
}

// An access that would pass the end of the block is ignored.
bool in_range(unsigned addr, int len) {
  return len >= 1 && len <= 4 && addr >= kBase && addr - kBase <= (kEnd - kBase) - static_cast<unsigned>(len);
}

}  // namespace

void sound_reset() {
  std::memset(g_regs, 0, sizeof g_regs);
  for (Channel& c : ch) c = Channel{};
  for (Capture& u : cap) u = Capture{};
  nds_mem_detail::put16(g_regs + kSoundBias, 0x200);
  g_next = 0;
  g_out.clear();
  g_mixing = false;
  std::memset(g_counter, 0, sizeof g_counter);
  std::memset(g_inc, 0, sizeof g_inc);
  for (MixPart& m : g_part) m = MixPart{};
  g_left = g_right = 0;
  g_stale = true;
  g_waves = 0;
  std::fill_n(g_sampled_as, 3, 0);
  g_wave_at = g_wave_len = 0;
}

void sound_sync(u64 now) {
  if (g_mixing) return;
  g_mixing = true;
  while (g_next <= now) {
    produce();
    g_next += kSoundPeriod;
  }
  g_mixing = false;
}

u32 sound_read(unsigned addr, int len) {
  if (!in_range(addr, len)) return 0;
  sound_sync(nds_now());
  u32 v = 0;
  for (int b = 0; b < len; ++b) v |= static_cast<u32>(g_regs[addr - kBase + b]) << (8 * b);
  return v;
}

void sound_write(unsigned addr, unsigned value, int len) {
  if (!in_range(addr, len)) return;
  sound_sync(nds_now());
  wave_settle();
  unsigned lo = addr - kBase, hi = lo + static_cast<unsigned>(len);  // [lo, hi)
  for (unsigned b = lo; b < hi; ++b) g_regs[b] = static_cast<u8>(value >> (8 * (b - lo)));
  if (lo < 0x100)
    for (unsigned n = lo / 16; n <= std::min(hi - 1, 0xFFu) / 16; ++n) channel_refresh(static_cast<int>(n));
  if (lo < 0x104 && hi > 0x100) nds_mem_detail::put16(g_regs + kSoundCnt, reg16(kSoundCnt) & ~0x4080u);
  if (hi > kCapCnt) {
    capture_refresh(0);
    capture_refresh(1);
  }
  for (unsigned h = lo & ~1u; h < hi; h += 2) mirror(h);
  g_stale = true;
}

std::vector<i16>& sound_samples() { return g_out; }

void sound_set_muted(unsigned mask) {
  g_muted = static_cast<u16>(mask);
  g_stale = true;
}

SoundChannelInfo sound_channel(int c) {
  Channel const& x = ch[c & 15];
  return {static_cast<bool>(x.control >> 31),
          (x.control >> 29) & 3,
          (x.control >> 27) & 3,
          x.source,
          x.loop,
          x.length};
}

void sound_dump(char const* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  wave_settle();
  for (int n = 0; n < 16; ++n)
    if (ch[n].control >> 31) std::fprintf(f, "ch%d pos %d timer %04X\n", n, ch[n].position, g_counter[n]);
  std::fclose(f);
}

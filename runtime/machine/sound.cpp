// The ARM7's sound unit: 16 channels (PCM8, PCM16, IMA-ADPCM, rectangular
// waves on 8-13, noise on 14-15), the mixer with master volume and bias, the
// output routing of channels 1 and 3 and the two capture units. The mixer
// runs lazily: sound_sync(t) produces every sample due up to DS time t.
#include "sound.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound_unit.h"

bool g_sound_keep = false;
u64 g_sound_next = 0;

using namespace sound_detail;

namespace {

// ---- sample FIFO ----

u32 read_word(u32 addr) {
  if (u8 const* p = nds7::map(addr)) return nds_mem_detail::get32(p);
  return 0;  // sample fetches see only RAM
}

// Where the words at a, a + 4, ... up to a + bytes lie in one stretch of
// one memory (no mirror wrap in between): their first byte, else null.
[[gnu::always_inline]] inline u8 const* stretch(u32 a, u32 bytes) {
  u32 last = a + bytes - 4;
  u8 const* p = nds7::map(a);
  if (!p || a >> 23 != last >> 23) return nullptr;
  auto at = [](u8 const* q) { return reinterpret_cast<std::uintptr_t>(q); };
  return at(nds7::map(last)) == at(p) + (bytes - 4) ? p : nullptr;
}

// The chunks a channel fetched while running ahead, with their addresses
// and block samples; a replay takes them again in order. How far each log
// is filled, checked and replayed is kept apart, in one cache line for all.
constexpr int kChunks = 512;
struct FetchChunk {
  u8 const* stretch;  // where the words lie in one stretch, else null
  u32 addr;
  u32 word[4];
  u8 at, words;
};
FetchChunk g_chunks[16][kChunks];
struct FetchLog {
  int len, checked, replayed;
};
FetchLog g_log[16];
enum class Run { kLive, kAhead, kReplay };
Run g_run = Run::kLive;
// The channel being run, the block sample and the block sample the run
// started at.
int g_run_n = 0, g_run_at = 0, g_run_from = 0;

void fifo_chunk(Channel& c) {
  u32 end = end_of(c);
  if (c.fetch >= end) return;
  u32 n = std::min<u32>(16, end - c.fetch) & ~3u;
  u32 word[4] = {};
  Run const mode = g_run;
  FetchLog& g = g_log[g_run_n];
  FetchChunk* const chunks = g_chunks[g_run_n];
  if (mode == Run::kReplay) {
    FetchChunk const& k = chunks[g.replayed++];
    std::copy_n(k.word, 4, word);
  } else {
    u32 const a = c.source + c.fetch;
    u8 const* p = stretch(a, n);
    if (p && n == 16)
      std::memcpy(word, p, 16);  // the usual whole chunk, without a call
    else if (p)
      std::memcpy(word, p, n);
    else
      for (u32 w = 0; w < n; w += 4) word[w / 4] = read_word(a + w);
    if (mode == Run::kAhead) {
      FetchChunk& k = chunks[g.len++];
      k.stretch = p;
      k.addr = a;
      std::copy_n(word, 4, k.word);
      k.at = static_cast<u8>(g_run_at);
      k.words = static_cast<u8>(n / 4);
      g_fetched[g_run_at] |= 1u << g_run_n;
    }
  }
  u32 const at = c.fifo_write;
  if (n == 16 && !(at & 15))
    std::memcpy(c.fifo + at, word, 16);  // half the FIFO at once
  else
    for (u32 w = 0; w < n; w += 4) nds_mem_detail::put32(c.fifo + ((at + w) & 31), word[w / 4]);
  c.fifo_write = (at + n) & 31;
  c.fetch += n;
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

// What a run changes at nearly every step, kept in registers while the
// channel record (in memory) keeps the rest; the record is brought up to
// date around the rare calls and at the run's end.
struct Live {
  i32 position, sample;
  u32 fifo_read;
  i32 fifo_count;
  i32 adpcm_value, adpcm_index;
  u8 adpcm_byte;

  explicit Live(Channel const& c)
      : position(c.position),
        sample(c.sample),
        fifo_read(c.fifo_read),
        fifo_count(c.fifo_count),
        adpcm_value(c.adpcm_value),
        adpcm_index(c.adpcm_index),
        adpcm_byte(c.adpcm_byte) {}
  void put(Channel& c) const {
    c.position = position;
    c.sample = sample;
    c.fifo_read = fifo_read;
    c.fifo_count = fifo_count;
    c.adpcm_value = adpcm_value;
    c.adpcm_index = adpcm_index;
    c.adpcm_byte = adpcm_byte;
  }
};

[[gnu::always_inline]] inline void fifo_refill(Channel& c, Live& s) {
  if (s.fifo_count <= 16) [[unlikely]] {
    c.fifo_count = s.fifo_count;
    fifo_next_chunk(c);
    s.fifo_count = c.fifo_count;
  }
}

[[gnu::always_inline]] inline u8 fifo_take(Channel const& c, Live& s) {
  // Empty only when the loop region holds no data; play silence then.
  if (s.fifo_count <= 0) return 0;
  u8 b = c.fifo[s.fifo_read];
  s.fifo_read = (s.fifo_read + 1) & 31;
  s.fifo_count -= 1;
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

// A stop's register changes, due at the sample of the stop.
void stop_effects(int n) {
  g_stale = true;
  g_regs[16 * n + 3] &= 0x7F;
  mirror(16 * n + 2);
}

// Channels stop while they run ahead or are replayed: the register
// changes are due at the sample of the stop, or were made then.
[[gnu::noinline]] void channel_stop(Channel& c) {
  c.control &= ~((1u << 31) | (1u << 27));
  c.plays = false;
  if (g_run == Run::kAhead) {
    g_stops |= 1u << g_run_n;
    g_stop_at[g_run_n] = g_run_at;
  }
}

// A step's stop: the sample goes to 0; false, for the step to return (the
// run's state stays out of the call, in registers).
[[gnu::always_inline]] inline bool stopped(Channel& c, Live& s) {
  s.sample = 0;
  channel_stop(c);
  return false;
}

[[gnu::always_inline]] inline bool step_pcm8(Channel& c, Live& s) {
  s.position += 1;
  if (s.position < 0) return true;
  if (static_cast<u32>(s.position) >= end_of(c)) {
    if (!looping(c)) return stopped(c, s);
    s.position = static_cast<i32>(c.loop);
  }
  s.sample = static_cast<i32>(static_cast<i8>(fifo_take(c, s))) * 256;
  fifo_refill(c, s);
  return true;
}

[[gnu::always_inline]] inline bool step_pcm16(Channel& c, Live& s) {
  s.position += 1;
  if (s.position < 0) return true;
  if (2 * static_cast<u64>(s.position) >= end_of(c)) {
    if (!looping(c)) return stopped(c, s);
    s.position = static_cast<i32>(c.loop / 2);
  }
  if (s.fifo_count >= 2 && !(s.fifo_read & 1)) [[likely]] {
    s.sample = static_cast<i16>(nds_mem_detail::get16(c.fifo + s.fifo_read));
    s.fifo_read = (s.fifo_read + 2) & 31;
    s.fifo_count -= 2;
  } else {
    u32 lo = fifo_take(c, s);
    u32 hi = fifo_take(c, s);
    s.sample = static_cast<i16>(lo | hi << 8);
  }
  fifo_refill(c, s);
  return true;
}

// Branch-free: the nibbles of real sample data are as good as random.
[[gnu::always_inline]] inline void adpcm_decode(Live& s, u32 nibble) {
  i32 step = kAdpcmStep[s.adpcm_index];
  auto bit = [&](int b) { return -static_cast<i32>((nibble >> b) & 1); };  // 0 or all ones
  i32 diff = (step >> 3) + ((step >> 2) & bit(0)) + ((step >> 1) & bit(1)) + (step & bit(2));
  i32 down = std::max(s.adpcm_value - diff, -0x7FFF);
  i32 up = std::min(s.adpcm_value + diff, 0x7FFF);
  s.adpcm_value = (nibble & 8) ? down : up;
  s.adpcm_index = std::clamp(s.adpcm_index + kAdpcmIndex[nibble & 7], 0, 88);
}

[[gnu::always_inline]] inline bool step_adpcm(Channel& c, Live& s) {
  i32 t = s.position;
  s.position = t + 1;
  if (t == -1) {
    u32 h = fifo_take(c, s);
    h |= static_cast<u32>(fifo_take(c, s)) << 8;
    h |= static_cast<u32>(fifo_take(c, s)) << 16;
    h |= static_cast<u32>(fifo_take(c, s)) << 24;
    s.adpcm_value = c.adpcm_loop_value = static_cast<i16>(h & 0xFFFF);
    s.adpcm_index = c.adpcm_loop_index = std::min<i32>((h >> 16) & 0x7F, 88);
    fifo_refill(c, s);
    return true;
  }
  if (t < 7) return true;
  u32 nib = static_cast<u32>(t) + 1;
  if (nib / 2 < end_of(c)) {
    u32 nibble;
    if (t & 1) {
      s.adpcm_byte = fifo_take(c, s);
      nibble = s.adpcm_byte & 0xF;
    } else {
      nibble = s.adpcm_byte >> 4;
    }
    adpcm_decode(s, nibble);
    if (nib == 2 * c.loop) {
      c.adpcm_loop_value = s.adpcm_value;
      c.adpcm_loop_index = s.adpcm_index;
    }
    s.sample = s.adpcm_value;
    if (t & 1) fifo_refill(c, s);
    return true;
  }
  if (!looping(c)) return stopped(c, s);
  s.position = static_cast<i32>(2 * c.loop);
  s.adpcm_value = c.adpcm_loop_value;
  s.adpcm_index = c.adpcm_loop_index;
  s.sample = c.adpcm_loop_value;
  s.adpcm_byte = fifo_take(c, s);  // the loop start's byte; its high nibble comes next
  fifo_refill(c, s);
  return true;
}

// The sampled channels' samples by sample of the block, kept for a write
// that changes only a channel's volume or pan; room for a mix's last four.
alignas(16) i32 g_samples[16][kBlock + 4];

// Runs len samples of sampled channel n, keeping its samples in g_samples
// when Mix is set.
template <bool (*Step)(Channel&, Live&), bool Mix>
void run(int n, int len) {
  Channel& c = ch[n];
  Live s(c);
  g_run_n = n;
  u32 counter = g_counter[n];
  u32 const period = c.timer - 0x10000u;
  i32 sample = s.sample;
  i32* const out = g_samples[n] + g_run_from;
  for (int k = 0; k < len; ++k) {
    counter += 512;
    if (counter > 0xFFFF) {
      g_run_at = g_run_from + k;
      bool on;
      do {
        counter += period;
        on = Step(c, s);
      } while (on && counter > 0xFFFF);
      if (!on) {
        if (Mix) std::fill(out + k, out + len, 0);
        break;
      }
      sample = s.sample;
    }
    if (Mix) out[k] = sample;
  }
  s.put(c);
  g_counter[n] = counter;
}

// Adds the parts of channel n's samples to the sums sum_l and sum_r and
// keeps them as heard there unless heard is null. Samples fit in 16 bits
// and weights in 15.
void mix_samples(int n, int len, i32 const* samples, i32* sum_l, i32* sum_r, i32* heard) {
  Channel const& c = ch[n];
  i32 const hear = g_muted >> n & 1 ? 0 : -1;
  bool const mixed = !(g_outside >> n & 1);
  i32 const wl = mixed ? c.weight_l : 0, wr = mixed ? c.weight_r : 0;
#if defined(__SSE2__)
  // pmaddwd of a sample's low half with the weight and its high half with 0
  __m128i const mask = _mm_set1_epi32(hear), ml = _mm_set1_epi32(wl), mr = _mm_set1_epi32(wr);
  __m128i const shift = _mm_cvtsi32_si128(c.shift);
  for (int k = 0; k < len; k += 4) {
    __m128i h = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<__m128i const*>(samples + k)), mask);
    auto add = [&](i32* sum, __m128i w) {
      __m128i* p = reinterpret_cast<__m128i*>(sum + k);
      _mm_store_si128(p, _mm_add_epi32(_mm_load_si128(p), _mm_sra_epi32(_mm_madd_epi16(h, w), shift)));
    };
    add(sum_l, ml);
    add(sum_r, mr);
    if (heard) _mm_store_si128(reinterpret_cast<__m128i*>(heard + k), h);
  }
#else
  for (int k = 0; k < len; ++k) {
    i32 h = samples[k] & hear;
    sum_l[k] += (h * wl) >> c.shift;
    sum_r[k] += (h * wr) >> c.shift;
    if (heard) heard[k] = h;
  }
#endif
}

template <bool Mix>
void run_any(int n, int len) {
  switch (format_of(ch[n])) {
    case 0:
      return run<step_pcm8, Mix>(n, len);
    case 1:
      return run<step_pcm16, Mix>(n, len);
    default:
      return run<step_adpcm, Mix>(n, len);
  }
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

[[gnu::always_inline]] inline void capture_store(Capture const& u, i32 value) {
  u32 a = u.dest + u.position;
  if (u.control & 8)
    nds7::st8(a, static_cast<u32>(value >> 8) & 0xFF);
  else
    nds7::st16(a & ~1u, static_cast<u32>(value) & 0xFFFF);
}

[[gnu::always_inline]] inline void capture_store_due(int k, i32 source) {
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

// POWCNT2, read at every sample: a capture may store into it.
u16 const* const g_powcnt2 = io_reg16_at(7, kPowCnt2);

[[gnu::always_inline]] inline void push(i32 l, i32 r) {
  i16 const pair[2] = {static_cast<i16>(l), static_cast<i16>(r)};
  g_out.insert(g_out.end(), pair, pair + 2);
}

// Settles the block and starts the channels due to start, ahead of a
// sample after a change of the registers, the muting or a stop.
[[gnu::noinline]] void mix_prepare(u32 cnt) {
  g_stale = false;
  block_settle();
  g_quiet = 0;
  // Channels 1 and 3 may be left out of the mixer (they still feed the routing).
  g_outside = (cnt >> 11 & 2) | (cnt >> 10 & 8);
  g_ahead = g_sampled = 0;
  for (int n = 0; n < 16; ++n) {
    Channel& c = ch[n];
    if (!c.plays) continue;
    if (c.restart) channel_restart(n);
    g_ahead |= 1u << n;
    if (format_of(c) != 3) g_sampled |= 1u << n;
  }
}

// Checks the words fetched ahead for this sample against memory; where one
// differs, the block is dropped here and worked out again from memory.
[[gnu::always_inline]] inline void check_fetches(u32 mask) {
  int const k = g_block_at;
  bool same = true;
  for (u32 w = mask; w; w &= w - 1) {
    int const n = __builtin_ctz(w);
    FetchLog& g = g_log[n];
    for (; g.checked < g.len && g_chunks[n][g.checked].at == k; ++g.checked) {
      FetchChunk const& f = g_chunks[n][g.checked];
      if (u8 const* p = f.stretch; p && f.words == 4) {
        u64 now[2], then[2];
        std::memcpy(now, p, 16);
        std::memcpy(then, f.word, 16);
        same &= ((now[0] ^ then[0]) | (now[1] ^ then[1])) == 0;
      } else {
        for (u32 i = 0; i < f.words; ++i)
          same &= (p ? nds_mem_detail::get32(p + 4 * i) : read_word(f.addr + 4 * i)) == f.word[i];
      }
    }
  }
  if (!same) {
    block_settle();
    g_stale = true;
  }
}

void apply_stops() {
  for (u32 w = g_stops; w; w &= w - 1) {
    int n = __builtin_ctz(w);
    if (g_stop_at[n] != g_block_at) continue;
    g_stops &= ~(1u << n);
    stop_effects(n);
  }
}

void produce() {
  u32 cnt = reg16(kSoundCnt);
  if (!(cnt & 0x8000)) {
    if (g_sound_keep) push(0, 0);
    return;
  }
  if (g_block_at < g_block_len && g_fetched[g_block_at]) check_fetches(g_fetched[g_block_at]);
  if (g_stale) [[unlikely]]
    mix_prepare(cnt);
  if (g_ahead && g_block_at == g_block_len) block_fill();
  if (g_stops) apply_stops();
  i32 left = 0, right = 0, s[4] = {0, 0, 0, 0};
  if (g_ahead) {
    int const k = g_block_at++;
    ++g_quiet;
    left = g_sum_l[k];
    right = g_sum_r[k];
    for (int n = 0; n < 4; ++n) s[n] = g_heard[n][k];
  }
  capture_run(0, (cap[0].control & 2) ? s[0] * ch[0].mul : left);
  capture_run(1, (cap[1].control & 2) ? s[2] * ch[2].mul : right);
  if (!g_sound_keep) return;
  if (!(*g_powcnt2 & 1)) {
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

}  // namespace

// A run of len samples fetches at most one chunk a step.
int sound_detail::sampled_limit(int n) {
  u32 period = 0x10000u - ch[n].timer;
  int steps = static_cast<int>((512 + period - 1) / period);
  return std::max(1, kChunks / steps);
}

void sound_detail::sampled_run(int n, int at, int len, i32* sum_l, i32* sum_r, i32* heard) {
  FetchLog& g = g_log[n];
  g.len = g.checked = 0;
  g_run = Run::kAhead;
  g_run_from = at;
  run_any<true>(n, len);
  mix_samples(n, len, g_samples[n] + at, sum_l, sum_r, heard);
  // the fetches of the block's first sample are as of now; those of a
  // run from a write are checked at their sample
  if (at == 0) {
    while (g.checked < g.len && g_chunks[n][g.checked].at == 0) ++g.checked;
    g_fetched[0] &= ~(1u << n);
  }
  g_run = Run::kLive;
  g_run_from = 0;
}

void sound_detail::sampled_replay(int n, int len) {
  g_log[n].replayed = 0;
  g_run = Run::kReplay;
  run_any<false>(n, len);
  g_run = Run::kLive;
}

void sound_detail::sampled_part(int n, int at, int len, i32* sum_l, i32* sum_r) {
  mix_samples(n, len, g_samples[n] + at, sum_l, sum_r, nullptr);
}

void sound_reset() {
  std::memset(g_regs, 0, sizeof g_regs);
  for (Channel& c : ch) c = Channel{};
  for (Capture& u : cap) u = Capture{};
  nds_mem_detail::put16(g_regs + kSoundBias, 0x200);
  g_sound_next = 0;
  g_out.clear();
  g_mixing = false;
  std::memset(g_counter, 0, sizeof g_counter);
  g_stale = true;
  g_ahead = g_sampled = g_outside = 0;
  g_block_at = g_block_len = 0;
  g_stops = 0;
  g_quiet = 0;
  g_run = Run::kLive;
}

void sound_catch_up(u64 now) {
  if (g_mixing) return;
  g_mixing = true;
  while (g_sound_next <= now) {
    produce();
    g_sound_next += kSoundPeriod;
  }
  g_mixing = false;
}

std::vector<i16>& sound_samples() { return g_out; }

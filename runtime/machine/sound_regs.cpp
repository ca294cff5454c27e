// The sound unit's registers: the ARM7's reads and writes, what the
// channels and captures derive from them, muting and the diagnostics.
#include <algorithm>
#include <cstdio>

#include "sound_unit.h"

using namespace sound_detail;

namespace {

// Precomputes what mixing one sample needs, so a part is one multiply and one shift. Volume 127,
// divider 0 and pan 64 give volume 128, mul 2048, both weights 8192 and shift 6, so each side gets
// sample * 128. A weight is at most 128 * 128, so its product with a 16-bit sample fits in 32
// bits.
void channel_derive(int n) {
  Channel& c = ch[n];
  // Format 3 plays only on channels 8-15; sample data needs at least 16 bytes of loop start plus
  // length.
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
  // Only a change from off to on restarts the channel; rewriting the control of a running one
  // leaves its position alone.
  if ((control >> 31) && !was_on) {
    c.restart = 1;
    nds_once("sound-fmt", (control >> 27) & 0xF, "sound: channel %d starts: %s, %s", n,
             kFormatNames[(control >> 29) & 3], kRepeatNames[(control >> 27) & 3]);
  }
  channel_derive(n);
  // Captures run on these channels' timers, and a write below the capture registers does not reach
  // capture_refresh.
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
  // A length of 0 counts as one word.
  u.length = len ? len * 4 : 4;
}

// An access that would pass the end of the block is ignored.
bool in_range(unsigned addr, int len) {
  // The lower bound is tested first because the unsigned subtraction would wrap. Four bytes fit up
  // to offset 0x11C.
  return len >= 1 && len <= 4 && addr >= kBase && addr - kBase <= (kEnd - kBase) - static_cast<unsigned>(len);
}

}  // namespace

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
  unsigned lo = addr - kBase, hi = lo + static_cast<unsigned>(len);  // [lo, hi)
  // A write to one channel's registers redoes only that channel's part,
  // and only its weights where the control's top byte and the rest stay.
  int const one = hi <= 0x100 && lo / 16 == (hi - 1) / 16 ? static_cast<int>(lo / 16) : -1;
  bool weights = true;
  for (unsigned b = lo; b < hi; ++b) {
    u8 const v = static_cast<u8>(value >> (8 * (b - lo)));
    // Compared before the byte is overwritten: bytes 0-2 of a channel hold volume, divider and
    // pan, and any other byte must keep its value for weights to stay true.
    weights &= b % 16 < 3 || g_regs[b] == v;
    g_regs[b] = v;
  }
  // Must come before channel_refresh: the channel's old part is taken out of the sums with the
  // weights still in its record.
  bool const redo = one >= 0 && block_redo_begin(one, weights);
  if (!redo) block_settle();
  if (lo < 0x100)
    for (unsigned n = lo / 16; n <= std::min(hi - 1, 0xFFu) / 16; ++n) channel_refresh(static_cast<int>(n));
  if (lo < 0x104 && hi > 0x100) nds_mem_detail::put16(g_regs + kSoundCnt, reg16(kSoundCnt) & ~0x4080u);
  if (hi > kCapCnt) {
    capture_refresh(0);
    capture_refresh(1);
  }
  // Done last, so the mirrored halfwords carry the bits as masked above.
  for (unsigned h = lo & ~1u; h < hi; h += 2) mirror(h);
  if (redo)
    block_redo_end(one);
  else
    g_stale = true;
}

void sound_set_muted(unsigned mask) {
  g_muted = static_cast<u16>(mask);
  g_stale = true;
}

SoundChannelInfo sound_channel(int c) {
  block_settle();  // a stop found ahead is not yet due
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
  // Without this, positions and counters would be those of the block's end, up to 256 samples
  // ahead.
  block_settle();
  for (int n = 0; n < 16; ++n)
    if (ch[n].control >> 31) std::fprintf(f, "ch%d pos %d timer %04X\n", n, ch[n].position, g_counter[n]);
  std::fclose(f);
}

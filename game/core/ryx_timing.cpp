// The judge hook, the timing offset and the tap statistics.
#include "ryx_timing.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "games.h"
#include "machine/log.h"
#include "ryx_fx.h"
#include "ryx_ports.h"
#include "ryx_rumble.h"

namespace ryx {

namespace {

constexpr int kMaxOffset = 8;
constexpr size_t kMaxTaps = 200;
constexpr u32 kMiss = 3;
char const* const kGradeNames[4] = {"300", "100", "50", "miss"};

int g_offset = 0;
std::deque<i32> g_taps;  // tap song frame minus hit frame, oldest first
u32 g_grades[4] = {};
bool g_log = false;

// Only the running build has a hook point at its own game's judge address;
// the module list is constant data, so it is complete before main.
bool install() {
  bool any = false;
  for (u32 address : all_judges()) any |= arm_set_hook(9, address, judge);
  return any;
}

bool const g_hooked = install();

}  // namespace

void set_offset(int frames) { g_offset = std::clamp(frames, -kMaxOffset, kMaxOffset); }

int offset() { return g_offset; }

bool timing_hooked() { return g_hooked; }

void judge(ArmContext& ctx, ArmFn body) {
  Game const& g = game();
  u32 note = ctx.r[0];
  u16 hit16 = 0;
  if (!in_main_ram(note) || !guest_u16(note + g.note_timing_offset + 22, hit16)) {
    body(ctx);
    return;
  }
  // 64-bit: r1 is the game's word, any value
  i64 t = static_cast<i32>(ctx.r[1]);
  i64 h = hit16;
  i64 judged_at = t - g_offset;
  ctx.r[1] = static_cast<u32>(judged_at);
  body(ctx);
  u32 grade = ctx.r[0];
  if (grade > kMiss) return;
  ++g_grades[grade];
  u8 number = 0;
  guest_u8(note + g.combo_end_offset, number);
  fx_judged(static_cast<int>(grade), number);
  rumble_judged(note, static_cast<int>(grade));
  // a miss at or after the hit frame is the game's verdict on an untapped note
  bool tap = grade != kMiss || judged_at < h;
  if (tap) {
    g_taps.push_back(static_cast<i32>(t - h));
    if (g_taps.size() > kMaxTaps) g_taps.pop_front();
  }
  if (g_log)
    nds_note("ryx timing: #%d judged %s at song frame %d (%+d, judged as %+d)%s", number, kGradeNames[grade],
             static_cast<int>(t), static_cast<int>(t - h), static_cast<int>(t - h - g_offset),
             tap ? "" : ", no tap");
}

TimingStats timing_stats() {
  TimingStats s;
  s.taps = static_cast<i32>(g_taps.size());
  std::copy(std::begin(g_grades), std::end(g_grades), s.judged);
  if (g_taps.empty()) return s;
  double sum = 0;
  for (i32 d : g_taps) {
    sum += d;
    ++s.hist[std::clamp(d, -kMaxOffset, kMaxOffset) + kMaxOffset];
  }
  s.mean = sum / s.taps;
  double squares = 0;
  for (i32 d : g_taps) squares += (d - s.mean) * (d - s.mean);
  s.spread = std::sqrt(squares / s.taps);
  return s;
}

void timing_reset() {
  g_taps.clear();
  std::fill(std::begin(g_grades), std::end(g_grades), 0u);
}

void timing_options() {
  if (std::string const* v = port("offset")) set_offset(read_int(*v));
  g_log = port_given("timing-log");
  if (!g_hooked)
    nds_note("ryx timing: the judge has no hook (recompile with --hook %08X): no offset", game().judge);
}

}  // namespace ryx

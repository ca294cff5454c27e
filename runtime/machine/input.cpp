// Host input to the DS key registers and the touch screen, through the game
// layer's input hook; input scripts for reproducible headless runs.
//
// Script: items separated by ',', each VBL:BUTTONS[:N] (names joined by '+')
// or VBL:tap:X:Y[:N]; an item holds for N VBlanks (9 by default) from VBL.
#include "input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cart.h"
#include "mmio.h"
#include "spi.h"

// Parses input scripts into a list of steps and, at each VBlank, merges the steps active at that
// moment into one NdsInput. In nds_apply_input, gamepad buttons become DS keys before the hook
// sees them, and what the hook leaves goes to the key registers and the touch screen. Syntax
// errors travel as an exception from the parsing helpers up to input_parse, whose callers see just
// a bool. The step list is shared state: parsing appends to it and input_reset empties it.
PadKey const kPad[12] = {
    {"PAD_SOUTH", 0, kKeyB},     {"PAD_EAST", 1, kKeyA},       {"PAD_WEST", 2, kKeyY},
    {"PAD_NORTH", 3, kKeyX},     {"PAD_BACK", 4, kKeySelect},  {"PAD_START", 6, kKeyStart},
    {"PAD_LSHOULDER", 9, kKeyL}, {"PAD_RSHOULDER", 10, kKeyR}, {"PAD_DUP", 11, kKeyUp},
    {"PAD_DDOWN", 12, kKeyDown}, {"PAD_DLEFT", 13, kKeyLeft},  {"PAD_DRIGHT", 14, kKeyRight},
};

namespace {

struct KeyName {
  char const* name;
  u32 key;
};
constexpr KeyName kKeys[12] = {
    {"A", kKeyA},         {"B", kKeyB},       {"SELECT", kKeySelect}, {"START", kKeyStart},
    {"RIGHT", kKeyRight}, {"LEFT", kKeyLeft}, {"UP", kKeyUp},         {"DOWN", kKeyDown},
    {"R", kKeyR},         {"L", kKeyL},       {"X", kKeyX},           {"Y", kKeyY},
};

NdsInputHook g_hook = nullptr;
std::vector<ScriptStep> g_script;

// Keeps empty parts, so "a::b" gives three and an empty string gives one; the result is never
// empty.
std::vector<std::string> split(std::string const& s, char sep) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    size_t at = s.find(sep, begin);
    parts.push_back(s.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
    if (at == std::string::npos) return parts;
    begin = at + 1;
  }
}

// Decimal digits only; anything else (empty, signs, spaces, overflow) is not
// a number.
bool parse_unsigned(std::string const& s, u64& out) {
  if (s.empty()) return false;
  u64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    u64 d = static_cast<u64>(c - '0');
    // Tests before multiplying, since v * 10 + d could wrap. After 1844674407370955161 a final 5
    // still fits in 64 bits, but a 6 is refused.
    if (v > (~0ull - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool parse_signed(std::string const& s, i64& out) {
  bool negative = !s.empty() && s[0] == '-';
  u64 v = 0;
  // A lone "-" leaves an empty string, which is refused. The 2^62 limit keeps the cast and the
  // negation within i64.
  if (!parse_unsigned(negative ? s.substr(1) : s, v) || v > (1ull << 62)) return false;
  out = negative ? -static_cast<i64>(v) : static_cast<i64>(v);
  return true;
}

// A script error: one line naming the item, before any guest code runs.
struct ScriptError {};

[[noreturn]] void bad(std::string const& item, std::string const& what) {
  std::fprintf(stderr, "input: %s%s\n", nds_printable(item).c_str(), nds_printable(what).c_str());
  throw ScriptError{};
}

u64 number(std::string const& item, std::string const& field) {
  u64 v = 0;
  if (!parse_unsigned(field, v)) bad(item, ": " + field + " is not a number");
  return v;
}

i32 coordinate(std::string const& item, std::string const& field, i32 max) {
  i64 v = 0;
  if (!parse_signed(field, v)) bad(item, ": " + field + " is not a number");
  // Positions off the screen are moved to its edge, not refused: with max 255, -5 becomes 0 and
  // 300 becomes 255.
  return static_cast<i32>(std::clamp<i64>(v, 0, max));
}

// A huge hold count then means "until the end" and cannot wrap to an end before the start.
u64 saturating_add(u64 a, u64 b) { return a > ~0ull - b ? ~0ull : a + b; }

void parse_item(std::string const& item) {
  std::vector<std::string> f = split(item, ':');
  if (f.size() < 2) bad(item, " is not VBL:WHAT");
  ScriptStep step{};
  step.first = number(item, f[0]);
  // "10:A" gets first 10 and end 19, so the key is held during VBlanks 10 to 18.
  u64 n = 9;
  if (f[1] == "tap") {
    if (f.size() < 4) bad(item, ": tap:X:Y");
    step.touch = true;
    step.x = coordinate(item, f[2], 255);
    step.y = coordinate(item, f[3], 191);
    if (f.size() > 4) n = number(item, f[4]);
  } else {
    for (std::string const& name : split(f[1], '+')) {
      auto key =
          std::find_if(std::begin(kKeys), std::end(kKeys), [&](KeyName const& k) { return name == k.name; });
      auto pad =
          std::find_if(std::begin(kPad), std::end(kPad), [&](PadKey const& p) { return name == p.name; });
      if (key != std::end(kKeys))
        step.keys |= key->key;
      else if (pad != std::end(kPad))
        step.pad |= 1u << pad->button;
      else
        bad("no button " + name, "");
    }
    if (f.size() > 2) n = number(item, f[2]);
  }
  step.end = saturating_add(step.first, n);
  // Reached only when the whole item has parsed, so a bad item adds no step; the items before it
  // stay in the list.
  g_script.push_back(step);
}

}  // namespace

void nds_set_input_hook(NdsInputHook fn) { g_hook = fn; }

void nds_apply_input(NdsInput& in, u64 vblank) {
  nds_mem_touched();  // the input hook may write guest memory
  u32 pad_keys = 0;
  for (PadKey const& p : kPad)
    if (in.pad >> p.button & 1) pad_keys |= p.key;
  in.pad_keys = pad_keys;
  in.keys |= pad_keys;
  if (g_hook) g_hook(in, vblank);
  // The registers are active low, a 0 bit meaning pressed: A alone gives 0x3FE. X and Y lie above
  // these ten bits and go into the second register with the pen, in bits 0, 1 and 6.
  u16 keyinput = static_cast<u16>(~in.keys & 0x3FF);
  u16 extkeyin = 0x7F;
  if (in.keys & kKeyX) extkeyin &= ~0x01;
  if (in.keys & kKeyY) extkeyin &= ~0x02;
  if (in.touch) extkeyin &= ~0x40;
  mmio_set_keys(keyinput, extkeyin);
  if (in.touch)
    spi_set_pen(true, in.x, in.y);
  else
    spi_set_pen(false, 0, 0);
}

bool input_parse(std::string const& text) {
  try {
    // Empty items are skipped, so a trailing comma is accepted.
    for (std::string const& item : split(text, ','))
      if (!item.empty()) parse_item(item);
  } catch (ScriptError const&) {
    return false;
  }
  return true;
}

void input_vblank(u64 v) {
  // the per-VBlank path of the machine also times the idle save
  cart_vblank();
  NdsInput in;
  if (g_script.empty()) {
    if (g_cfg.window || !g_hook) return;
    nds_apply_input(in, v);
    return;
  }
  for (ScriptStep const& s : g_script) {
    // Steps may overlap: keys and pad buttons add up, while the later tap in the script sets the
    // position.
    if (v < s.first || v >= s.end) continue;
    in.keys |= s.keys;
    in.pad |= s.pad;
    if (s.touch) {
      in.touch = true;
      in.x = s.x;
      in.y = s.y;
    }
  }
  // Runs even when no step is active, which is what releases the keys after a step ends.
  nds_apply_input(in, v);
}

std::vector<ScriptStep> const& input_script() { return g_script; }
void input_reset() { g_script.clear(); }

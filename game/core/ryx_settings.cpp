// settings.ini: one "key=value" line per setting after a header, written
// whole after every change, read once at the layer's start. The values live
// in the records they feed; this module keeps none. And the layer's start,
// in its fixed order: port options override what settings.ini set, so the
// readers run after it.
#include "ryx_settings.h"

#include <SDL2/SDL.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "display/display.h"
#include "game/achievements/ryx_achievements.h"
#include "game/customs/ryx_customs.h"
#include "game/hbwa/ryx_hbwa.h"
#include "game/skins/ryx_skins.h"
#include "machine/audio.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/atomic_file.h"
#include "ryx_buttons.h"
#include "ryx_fx.h"
#include "ryx_paths.h"
#include "ryx_play.h"
#include "ryx_rumble.h"
#include "ryx_timing.h"

namespace ryx {

// The position of a word is its NdsLayout value, and both the reader and the writer of
// settings.ini rely on that.
char const* const kLayouts[4] = {"stacked", "side", "top", "bottom"};

namespace {

using Values = std::map<std::string, std::string>;

// With an empty data folder this is a bare file name in the current directory, so callers check
// data_dir() before they open it.
std::string settings_path() { return data_dir() + "settings.ini"; }

// Made once and kept for the whole run. It keeps the decimal point a point even where the system's
// language uses a comma.
locale_t c_locale() {
  static locale_t const l = newlocale(LC_ALL_MASK, "C", nullptr);
  return l;
}

// Decimal floating-point text as strtod reads it in the C locale (leading
// spaces, trailing text ignored); no number reads 0.
double number(std::string const& text) {
  char const* s = text.c_str();
  char* end = nullptr;
  double d = strtod_l(s, &end, c_locale());
  // When end has not moved there was no number. "70%" reads 70 and "abc" reads 0; infinity passes
  // through and is saturated by integer.
  return end == s || std::isnan(d) ? 0.0 : d;
}

// The number truncated toward zero, saturated to the int range first.
int integer(std::string const& text) {
  double d = number(text);
  // Converting a double outside the int range is undefined, so both limits are tested before the
  // cast. "-3.9" gives -3.
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

// Holds a reference, so the map must outlive the reader. The absent value stands in for a missing
// key alone: a key with unreadable text counts as 0, so "volume=abc" gives 0 while no volume line
// gives 75.
struct Reader {
  Values const& v;
  std::string const* find(char const* key) const {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &it->second;
  }
  int get(char const* key, int absent) const {
    std::string const* s = find(key);
    return s ? integer(*s) : absent;
  }
  int get(char const* key, int absent, int lo, int hi) const { return std::clamp(get(key, absent), lo, hi); }
  bool flag(char const* key, bool absent) const {
    std::string const* s = find(key);
    // Any number other than 0 is true, but a word such as "true" holds no number and reads as
    // false.
    return s ? number(*s) != 0.0 : absent;
  }
};

Values parse(std::string const& text) {
  Values v;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // Accepts files saved with Windows line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so a value may contain more of them: "skin=a=b" gives "a=b".
    // Spaces are kept on both sides, and of repeated keys the last one wins.
    v[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return v;
}

void apply_display(Reader const& r) {
  // Starts from the settings in force, so a missing key or an unknown layout word changes nothing.
  // A value already set in g_cfg beats the file; 0 or false there leaves the choice to the file.
  DisplaySettings s = display_settings();
  if (g_cfg.scale == 0) s.scale = r.get("scale", s.scale);
  if (g_cfg.layout == 0)
    if (std::string const* word = r.find("layout"))
      for (int i = 0; i < 4; ++i)
        if (*word == kLayouts[i]) s.layout = static_cast<NdsLayout>(i);
  if (g_cfg.fps == 0) s.fps = r.get("fps", s.fps);
  if (!g_cfg.fullscreen) s.fullscreen = r.flag("fullscreen", s.fullscreen);
  if (!g_cfg.low_latency) s.low_latency = r.flag("low_latency", s.low_latency);
  if (g_cfg.filter == 0) s.filter = r.get("filter", s.filter, 0, 3);
  if (g_cfg.vsync == 0) s.vsync = r.get("vsync", s.vsync, 0, 2);
  display_change(s);
}

void apply_buttons(Reader const& r) {
  ButtonSettings& b = buttons();
  b.on = r.flag("buttons", false);
  b.trigger_feel = r.flag("trigger_feel", true);
  for (int slot = 0; slot < 4; ++slot) {
    std::string key = "button_key" + std::to_string(slot + 1);
    // A missing key keeps the slot's current binding, while an empty value unbinds it. SDL also
    // returns 0 for a name it does not know.
    if (std::string const* name = r.find(key.c_str()))
      b.key[slot] = name->empty() ? 0 : SDL_GetScancodeFromName(name->c_str());
  }
}

std::string format_g(double v) {
  char buf[64];
  // to_chars ignores the locale, which matches how number reads the text back. Six significant
  // digits turn 3.0 into "3".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, res.ptr);
}

// A line break in a skin's folder name would start a key of its own.
bool one_line(std::string const& s) { return s.find_first_of("\r\n") == std::string::npos; }

}  // namespace

// Apart from the display settings and the button keys, a missing key sets the default given here
// and does not keep the current value. The keys and ranges must stay in step with settings_text.
void settings_apply(std::string const& text) {
  Values const v = parse(text);
  Reader const r{v};
  apply_display(r);
  // 3.0 counts as no latency chosen in the run configuration; any other value there is kept over
  // the file's.
  if (g_cfg.audio_latency == 3.0) {
    std::string const* lat = r.find("audio_latency");
    audio_set_latency(lat ? number(*lat) : 3.0);
  }
  audio_set_volume(static_cast<float>(r.get("volume", 75, 0, 100)) / 100.0f);
  apply_buttons(r);
  set_offset(r.get("offset", 0));
  AssistSettings& a = assists();
  a.approach_pct = r.get("approach_pct", 0);
  a.hit_extra = r.get("hit_extra", 0);
  EffectSettings& fx = effects();
  fx.on = r.flag("fx", false);
  fx.intensity = r.get("fx_intensity", 70, 10, 100);
  fx.flashes = r.flag("fx_flashes", true);
  a.no_fail = r.flag("no_fail", false);
  RumbleSettings& rb = rumble();
  rb.on = r.flag("rumble", true);
  rb.strength = r.get("rumble_strength", 100, 10, 100);
  a.hide_life = r.flag("hide_life", true);
  std::string const* name = r.find("skin");
  skin().name = name ? *name : "";
  skin().hd_rings = r.get("hd_rings", 0, 0, 3);
  achievements().on = r.flag("achievements", true);
  unlock_all_setting() = r.flag("unlock_all", false);
}

void settings_load() {
  // Runs without a window keep their defaults and do not depend on a player's file.
  if (!g_cfg.window || data_dir().empty()) return;
  std::string const path = settings_path();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Asked before fclose, after which the stream can no longer be used. Nothing has been applied
  // yet, so a partly read file has no effect.
  bool const failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return;  // unreadable (a folder, say): the defaults stay
  settings_apply(text);
  nds_note("ryx: settings from %s", path.c_str());
}

std::string settings_text() {
  DisplaySettings const& d = display_settings();
  ButtonSettings const& b = buttons();
  EffectSettings const& fx = effects();
  AssistSettings const& a = assists();
  RumbleSettings const& rb = rumble();
  std::string t = "# ";
  t += game().id;
  t += " (ryx-native): the options bar writes this file\n";
  auto line = [&t](char const* key, std::string const& value) {
    t += key;
    t += '=';
    t += value;
    t += '\n';
  };
  auto num = [&line](char const* key, long long v) { line(key, std::to_string(v)); };
  num("scale", d.scale);
  // The clamp keeps an unexpected layout value from indexing past the four words.
  line("layout", kLayouts[std::clamp<int>(d.layout, 0, 3)]);
  num("fps", d.fps);
  num("fullscreen", d.fullscreen);
  num("low_latency", d.low_latency);
  line("audio_latency", format_g(audio_latency()));
  num("buttons", b.on);
  num("trigger_feel", b.trigger_feel);
  for (int slot = 0; slot < 4; ++slot) {
    std::string key = "button_key" + std::to_string(slot + 1);
    // An unbound slot is written as an empty value, which apply_buttons turns back into 0. Bound
    // keys are stored by SDL's name for them.
    line(key.c_str(), b.key[slot] ? SDL_GetScancodeName(static_cast<SDL_Scancode>(b.key[slot])) : "");
  }
  num("offset", offset());
  // Rounded, not cut off, because a float product just below a whole percent would otherwise lose
  // one percent on saving.
  num("volume", std::lround(audio_volume() * 100.0f));
  num("filter", d.filter);
  num("vsync", d.vsync);
  num("fx", fx.on);
  num("fx_intensity", fx.intensity);
  num("fx_flashes", fx.flashes);
  num("approach_pct", a.approach_pct);
  num("hit_extra", a.hit_extra);
  num("rumble", rb.on);
  num("rumble_strength", rb.strength);
  num("no_fail", a.no_fail);
  num("hide_life", a.hide_life);
  num("achievements", achievements().on);
  num("unlock_all", unlock_all_setting());
  // A name with a line break is saved as empty, so it cannot add lines to the file.
  line("skin", one_line(skin().name) ? skin().name : "");
  num("hd_rings", skin().hd_rings);
  return t;
}

void settings_save() {
  if (!g_cfg.window) return;
  std::string const path = settings_path();
  // The folder is tested first, and the short circuit then skips the write. Both cases give the
  // same note.
  if (data_dir().empty() || !atomic_write(path, settings_text()))
    nds_note("ryx: cannot write %s", path.c_str());
}

void init() {
  // Has to come first: settings_apply sets the assists and the rumble outright, so loading later
  // would undo what play_options and rumble_options took from the port keys.
  if (g_cfg.window) settings_load();
  buttons_options();
  timing_options();
  play_options();
  fx_options();
  skins_options();
  rumble_options();
  customs_init();
  ra_init();
  hbwa_init();
}

}  // namespace ryx

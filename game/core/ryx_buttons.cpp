// The per-frame input hook and Button mode.
#include "ryx_buttons.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "cpu/mem.h"
#include "game/achievements/ryx_achievements.h"
#include "game/customs/ryx_customs.h"
#include "game/hbwa/ryx_hbwa.h"
#include "game/leaderboard/ryx_leaderboard.h"
#include "game/ui/ryx_ui.h"
#include "games.h"
#include "machine/config.h"
#include "machine/input.h"
#include "machine/log.h"
#include "machine/sound.h"
#include "platform/sdl3_gamepad.h"
#include "ryx_ffwd.h"
#include "ryx_fx.h"
#include "ryx_notes.h"
#include "ryx_play.h"
#include "ryx_ports.h"
#include "ryx_rumble.h"
#include "ryx_settings.h"

namespace ryx {

namespace {

// Runs once per VBlank as the input hook, and in Button mode turns pad, key and stick input into
// stylus touches on the note due. hook calls the other modules' frame functions in a fixed order;
// unless customs or fast-forward take the frame, button_mode finds the note, works out the presses
// and plays a tap, slider or spinner. The state m carries unfinished touches and the song object
// from frame to frame. g_view is rebuilt in each frame and tells rumble, trigger resistance and
// callers of song_view what is being played.
constexpr u32 kPadHitMask = 0x780F;  // SDL buttons 0-3 and 11-14
constexpr u32 kPadDsKeys = 0xCF3;    // A, B, X, Y and the d-pad
// Bits 20 and 21 lie above the pad buttons and the key slots at 16 to 19, so all sources fit into
// one mask.
constexpr u32 kTriggerBits = 3u << 20;
// Equals 8 turns a second at 60 frames.
constexpr double kMaxSpin = 0.13333;  // turns per frame
constexpr u64 kClockStopped = 30;     // frames without a clock change
constexpr u64 kScanEvery = 30;
constexpr double kStickOn = 0.6;
// Two thresholds, so a trigger resting near one of them does not give a series of presses.
constexpr double kTriggerOn = 0.6, kTriggerOff = 0.35;
constexpr double kSpinRadius = 40;
constexpr int kMaxPads = 16;

// What Button mode remembers between frames, together with its options. buttons_reset_for_tests
// carries the options over by name, so a new option field has to be added there too.
struct State {
  bool started = false;
  bool log = false;
  bool autoplay = false;  // "buttons-auto"
  i32 auto_delay = 0;
  bool stick_auto = false;
  double stick_rate = 5.0;  // turns a second
  u32 song = 0;
  u64 next_scan = 0;
  u32 last_clock = 0;
  u64 clock_since = 0;
  u32 held = 0;
  i32 tap_left = 0;
  i32 tap_x = 0, tap_y = 0;
  // A press came while a tap was still held: the stylus is up for now and the new tap starts in
  // the next frame.
  bool retap = false;
  Slider slider;
  u32 spinner = 0;
  double spin_total = 0;   // the stylus angle, turns
  double spin_energy = 0;  // turns per frame given by presses
  u32 last_auto = 0;
  i32 auto_spin = 0;
  bool stick_active = false;
  double last_angle = 0;
  double spin_delta = 0;
  bool was_song = false;
  u32 triggers = 0;  // bits 20 and 21 held, with hysteresis
  u32 skip_prev = 0;
  i32 skip_left = 0;
};

struct Poke {
  u32 addr;
  u32 value;
  u64 vblank;
};

State m;
// Cleared when a song scene begins and set once a press or the stick has played a note, so it
// still holds after the song has ended.
bool g_tap_used = false;
SongView g_view;
PadSource g_pad_source = nullptr;
bool g_pokes_read = false;
std::vector<Poke> g_pokes;

// SDL's open gamepads, fetched per use.
int sdl_pads(PadAxes* out, int max) {
  int n = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&n);
  int got = 0;
  // ids is null if SDL fails. Gamepads that are connected but not opened have no handle and are
  // skipped without using up a place in out.
  for (int i = 0; ids && i < n && got < max; ++i) {
    SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i]);
    if (!pad) continue;
    out[got].left_x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
    out[got].left_y = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
    out[got].left_trigger = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    out[got].right_trigger = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    ++got;
  }
  SDL_free(ids);
  return got;
}

int read_pads(PadAxes* out) {
  if (!g_cfg.window) return 0;
  return (g_pad_source ? g_pad_source : sdl_pads)(out, kMaxPads);
}

// Every synthesised touch lands on the lower screen.
void touch(NdsInput& in, i64 x, i64 y) {
  in.touch = true;
  in.x = static_cast<i32>(std::clamp<i64>(x, 0, 255));
  in.y = static_cast<i32>(std::clamp<i64>(y, 0, 191));
}

void track_song(Game const& g, u64 vblank) {
  // The object can vanish between frames, so it is checked again in each one. Scans run only
  // without an object, at most one in 30 frames: after a failed scan at VBlank 100 the next comes
  // at 130.
  if (m.song && !song_valid(g, m.song)) m.song = 0;
  if (m.song || vblank < m.next_scan) return;
  m.next_scan = vblank + kScanEvery;
  m.song = song_scan(g);
}

// The note Button mode plays: the first in state 4, else the first live one.
bool current_note(Game const& g, NoteInfo& out) {
  // A note in state 4 wins even if an earlier one is live. The first note in states 1 to 3 is kept
  // as the fallback, which holds the list's order among the waiting notes.
  NoteList list = note_list(g, m.song);
  u32 live = 0;
  for (u32 i = 0; i < list.count; ++i) {
    u32 note;
    if (!list.at(i, note)) return false;
    u8 state = ram_u8(note + 5);
    if (state == 4) {
      out = note_at(g, note);
      return true;
    }
    if (!live && state >= 1 && state <= 3) live = note;
  }
  if (!live) return false;
  out = note_at(g, live);
  return true;
}

// The slider ball at frame: back and forth over the path, one pass per
// length frames, on the first point before the hit frame.
bool ball(Slider const& s, i32 frame, i64& x, i64& y) {
  i64 span = s.span();
  i64 t = static_cast<i64>(frame) - s.hit;
  if (t > span) return false;
  t = std::max<i64>(t, 0);
  // The last frame still belongs to the last pass. With length 10 and span 20, t = 20 becomes 19:
  // pass 1, i 9, index 0, the end of the way back.
  if (t == span) --t;
  i64 pass = t / s.length, i = t % s.length;
  // Odd passes run backwards: with length 10, t = 13 is pass 1, i 3, index 6. The turning point,
  // index 9, is visited twice.
  i64 index = pass % 2 == 0 ? i : s.length - 1 - i;
  u8 b[4];
  if (!guest_read(s.path + static_cast<u32>(4 * index), b, 4)) return false;
  // A path point is two signed 16-bit values. They are scaled to pixels with different factors:
  // 2048 gives x 128 but y 96.
  i16 px = static_cast<i16>(b[0] | b[1] << 8);
  i16 py = static_cast<i16>(b[2] | b[3] << 8);
  x = px / 16;
  y = py * 3 / 64;
  return true;
}

// Holds the stylus down for two frames. For a slider the object is kept as well, so that
// button_mode goes on following the ball; other kinds clear a slider left over.
void start_tap(Game const& g, NoteInfo const& n) {
  m.tap_left = 2;
  m.tap_x = n.x;
  m.tap_y = n.y;
  m.slider = n.kind == kNoteSlider ? slider_at(g, n.note) : Slider{};
}

void clear_play() {
  m.slider = Slider{};
  m.retap = false;
  m.held = 0;
  m.tap_left = 0;
}

// On the skippable scenes a new press taps the game's skip button.
void skip_comic(Game const& g, NdsInput& in) {
  u32 hits = hit_bits(in);
  remove_pad_keys(in);
  // A press lasts two frames. skip_prev keeps a held button from tapping again, and while a real
  // touch is present the count waits.
  if (hits & ~m.skip_prev) m.skip_left = 2;
  m.skip_prev = hits;
  if (m.skip_left > 0 && !in.touch) {
    --m.skip_left;
    touch(in, g.skip_x, g.skip_y);
  }
}

char const* kind_name(u8 kind) {
  switch (kind) {
    case kNoteTap:
      return "tap";
    case kNoteSlider:
      return "slider";
    default:
      return "spinner";
  }
}

void button_mode(Game const& g, NdsInput& in, u64 vblank) {
  if (scene_has_skip()) {
    skip_comic(g, in);
    return;
  }
  // Until the first note has a nonzero state the song has not really begun, so presses go to the
  // skip button. held is cleared so that a button still down counts as a fresh press once notes
  // are live.
  if (g.buttons_need_note == 1 && scene_is_song()) {
    u32 first = 0;
    u8 state = 0;
    if (m.song) note_list(g, m.song).at(0, first);
    if (first) guest_u8(first + 5, state);
    if (state == 0) {
      skip_comic(g, in);
      m.held = 0;
      return;
    }
  }
  // Returns before remove_pad_keys, so without a song the pad's buttons reach the game as usual.
  // The stopped clock below does the same.
  if (!m.song) {
    clear_play();
    return;
  }
  u32 clock = ram_u32(g.song_clock);
  if (clock != m.last_clock) {
    m.last_clock = clock;
    m.clock_since = vblank;
  }
  // A clock that stands still for 30 frames means that the song is not running. Last changed at
  // VBlank 600, it ends the held touches from 630 on.
  if (vblank >= m.clock_since + kClockStopped) {
    clear_play();
    return;
  }
  u32 hits = hit_bits(in);
  NoteInfo cur;
  bool have = current_note(g, cur);
  bool spinner_now = have && cur.kind == kNoteSpinner;
  bool tap_or_slider = have && cur.kind <= kNoteSlider;

  PadAxes pads[kMaxPads];
  int npads = read_pads(pads);
  bool active = false;
  double angle = 0, best = kStickOn;
  for (int i = 0; i < npads; ++i) {
    double x = pads[i].left_x / 32767.0, y = pads[i].left_y / 32767.0;
    double mag = std::hypot(x, y);
    // best starts at the dead zone and rises, so of several pads the one with the strongest
    // deflection steers.
    if (mag > best) {
      best = mag;
      angle = std::atan2(y, x) / (2 * std::numbers::pi);
      active = true;
    }
  }
  if (m.autoplay && m.stick_auto && spinner_now) {
    angle = m.stick_rate / 60 + m.last_angle;
    active = true;
  }
  m.spin_delta = 0;
  if (active && m.stick_active) {
    double d = angle - m.last_angle;
    // Subtracting the rounded difference gives the shorter way round. From 0.45 to -0.45 turns d
    // is -0.9, which becomes +0.1; times 1.5 that is 0.15, clamped to kMaxSpin. The stick must
    // have been out in the previous frame too, so pushing it out causes no jump.
    m.spin_delta = std::clamp((d - std::round(d)) * 1.5, -kMaxSpin, kMaxSpin);
  }
  m.stick_active = active;
  if (active) m.last_angle = angle;
  if (m.spin_delta != 0 && spinner_now) m.spinner = cur.note;

  i32 frame = static_cast<i32>(clock + 1);  // the frame that judges this input
  i64 bx = 0, by = 0;
  if (m.autoplay) {
    hits = 0;
    // last_auto stops a second press on a note that stays current for several frames after its
    // hit.
    if (have && !spinner_now && cur.note != m.last_auto &&
        frame >= static_cast<i64>(cur.hit) + m.auto_delay) {
      m.last_auto = cur.note;
      hits |= 1;
    }
    // The button has to stay down while the ball moves, otherwise the slider would be let go
    // below.
    if (m.slider.note && ball(m.slider, frame, bx, by)) hits |= 1;
    if (!m.stick_auto && spinner_now && static_cast<i64>(clock) < cur.hit &&
        frame >= cur.hit - spinner_length(g, cur.note)) {
      ++m.auto_spin;
      // Four frames down and four up, because spinner energy comes from fresh presses and not from
      // holding.
      if (m.auto_spin % 8 < 4) hits |= 4;
    }
  }

  if (npads == 0) {
    m.triggers = 0;
  } else {
    i32 lt = 0, rt = 0;
    for (int i = 0; i < npads; ++i) {
      lt = std::max(lt, pads[i].left_trigger);
      rt = std::max(rt, pads[i].right_trigger);
    }
    auto follow = [](double v, u32 bit) {
      if (v > kTriggerOn) m.triggers |= bit;
      // Between 0.35 and 0.6 neither line acts and the bit keeps its value.
      if (v < kTriggerOff) m.triggers &= ~bit;
    };
    follow(lt / 32767.0, 1u << 20);
    follow(rt / 32767.0, 1u << 21);
  }
  // Triggers count on spinners alone; on taps and sliders they do nothing.
  if (spinner_now) hits |= m.triggers & kTriggerBits;

  if (m.log && vblank % 15 == 0 && port_given("buttons-trace"))
    nds_note("ryx buttons: song frame %d: current #%d kind %d state %d time %d at %08X; slider %08X held %X",
             frame, have ? cur.number : -1, have ? cur.kind : -1, have ? cur.state : 0, have ? cur.hit : 0,
             have ? cur.note : 0, m.slider.note, hits);

  // From here on the buttons stand for touches, so the game must not also see them as its own
  // keys.
  remove_pad_keys(in);

  g_view.valid = 1;
  g_view.frame = frame;
  if (have) {
    g_view.note = cur.note;
    g_view.kind = cur.kind;
    g_view.start = g_view.end = cur.hit;
    if (cur.kind == kNoteSlider) {
      // The slider being held already has its data; for one not yet hit the data is read just for
      // the view.
      Slider s = m.slider.note == cur.note ? m.slider : slider_at(g, cur.note);
      if (s.note) g_view.end = static_cast<i32>(s.span() + cur.hit);
    } else if (cur.kind == kNoteSpinner) {
      // A spinner's hit is its end, so its start lies one length earlier.
      g_view.start = static_cast<i32>(cur.hit - spinner_length(g, cur.note));
    }
    g_view.ends_combo = note_ends_combo(cur.note);
  }

  // Bits that were up in the last frame. held is updated even if no note is current, so a button
  // held down into a note does not play it.
  u32 fresh = hits & ~m.held;
  m.held = hits;
  if (have && fresh) {
    g_tap_used = true;
    if (spinner_now) {
      m.spinner = cur.note;
      // Every button pressed adds 1/30 turn per frame: two at once give 0.067, four reach the cap.
      m.spin_energy = std::min(m.spin_energy + std::popcount(fresh) / 30.0, kMaxSpin);
    } else if (tap_or_slider) {
      if (m.tap_left > 0 || m.retap) {
        // lift the stylus this frame so that the game sees a new tap next
        m.tap_left = 0;
        m.retap = true;
      } else {
        start_tap(g, cur);
      }
    }
    if (m.log)
      nds_note("ryx buttons: press at song frame %d: #%d %s, time %d (%+d), state %d", frame, cur.number,
               kind_name(cur.kind), cur.hit, frame - cur.hit, cur.state);
  } else {
    if (spinner_now && m.spin_delta != 0) g_tap_used = true;
    if (tap_or_slider && m.retap && m.tap_left == 0) {
      m.retap = false;
      start_tap(g, cur);
    }
  }

  // Pending taps and the spin stay as they are while a real touch is present.
  if (in.touch) return;  // a real stylus or the mouse
  if (m.slider.note) {
    // Any held button keeps the slider, not just the one that started it. Letting go or reaching
    // the end of the span drops it for good.
    if (hits && ball(m.slider, frame, bx, by)) {
      touch(in, bx, by);
      m.tap_left = 0;
      return;
    }
    m.slider = Slider{};
  }
  if (m.tap_left > 0) {
    --m.tap_left;
    touch(in, m.tap_x, m.tap_y);
    return;
  }
  if (m.spinner) {
    NoteInfo sp = note_at(g, m.spinner);
    if (static_cast<i64>(clock) < sp.hit && sp.kind == kNoteSpinner) {
      i64 length = spinner_length(g, sp.note);
      // The turns asked for, per second; a length below 1 would divide by zero, so 4 is taken.
      double rate = length < 1 ? 4.0 : spinner_turns(g, sp.note) * 60.0 / static_cast<double>(length);
      // Allows somewhat more than the spinner needs. 4 turns in 120 frames are 2 a second; the
      // larger of 2.75 and 3 is 3, below the top of 8, so the limit is 0.05 turn per frame.
      double limit = std::min(std::max(rate + 0.75, 1.5 * rate), 8.0) / 60;
      m.spin_total += std::clamp(m.spin_energy + m.spin_delta, -limit, limit);
      // Energy halves in about 24 frames, so spinning on takes repeated presses.
      m.spin_energy *= 0.9715;
      g_view.spin = std::fabs(m.spin_delta) + m.spin_energy;
      // The stylus lifts once the spin has nearly died, with no button held and the stick at rest;
      // a single press lasts about 80 frames.
      if (m.spin_energy >= 1.0 / 300 || hits || active) {
        double a = 2 * std::numbers::pi * m.spin_total;
        touch(in, std::llround(kSpinRadius * std::cos(a) + sp.x),
              std::llround(kSpinRadius * std::sin(a) + sp.y));
      }
    } else {
      m.spinner = 0;
      m.spin_energy = 0;
    }
  }
}

void install() { nds_set_input_hook(hook); }

// Initialising this constant installs the hook before main runs, so nothing has to call install.
[[maybe_unused]] bool const g_installed = (install(), true);

}  // namespace

ButtonSettings& buttons() {
  // A local static is made on first use, so other files may call this during their own static
  // initialisation.
  static ButtonSettings b;
  return b;
}

SongView const& song_view() { return g_view; }

bool tap_mode_used() { return g_tap_used; }

bool buttons_log() { return m.log; }

u32 song_object() { return m.song; }

u32 hit_bits(NdsInput const& in) {
  u32 hits = in.pad & kPadHitMask;
  if (in.keyboard) {
    ButtonSettings const& b = buttons();
    // Slot i gives bit 16 + i. The range check skips unset slots, which hold 0, and keeps the
    // index inside SDL's 512 scancodes.
    for (int i = 0; i < 4; ++i)
      if (b.key[i] >= 1 && b.key[i] <= 511 && in.keyboard[b.key[i]]) hits |= 1u << (16 + i);
  }
  return hits;
}

// Start, Select, L and R are not in the mask and still reach the game.
void remove_pad_keys(NdsInput& in) { in.keys &= ~(in.pad_keys & kPadDsKeys); }

void buttons_options() {
  ButtonSettings& b = buttons();
  if (std::string const* v = port("buttons")) b.on = *v != "off";
  m.log = port_given("buttons-log");
  std::string const* autoplay = port("buttons-auto");
  m.autoplay = autoplay != nullptr;
  if (autoplay) {
    // Set after the "buttons" port has been read, so autoplay turns Button mode on even with
    // "off".
    b.on = true;
    m.auto_delay = read_int(*autoplay);
  }
  std::string const* stick = port("stick-auto");
  m.stick_auto = stick != nullptr;
  if (stick && !stick->empty()) m.stick_rate = std::atof(stick->c_str());
  if (std::string const* keys = port("button-keys")) {
    // Giving the port replaces all four keys. An unknown name is logged and uses no slot, so the
    // next valid name takes its place.
    std::fill(std::begin(b.key), std::end(b.key), 0);
    int slot = 0;
    size_t begin = 0;
    while (slot < 4 && begin <= keys->size()) {
      size_t end = keys->find(',', begin);
      if (end == std::string::npos) end = keys->size();
      std::string name = keys->substr(begin, end - begin);
      begin = end + 1;
      SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
      if (code == SDL_SCANCODE_UNKNOWN)
        nds_note("ryx buttons: no key %s", name.c_str());
      else
        b.key[slot++] = code;
    }
  }
  if (b.on) nds_note("ryx buttons: on%s", m.autoplay ? " (buttons-auto)" : "");
}

bool note_ends_combo(u32 note) {
  Game const& g = game();
  if (!m.song || !song_valid(g, m.song)) return false;
  NoteList list = note_list(g, m.song);
  for (u32 i = 0; i < list.count; ++i) {
    u32 entry;
    if (!list.at(i, entry)) return false;
    if (entry != note) continue;
    if (i + 1 == list.count) return true;
    u32 next;
    if (!list.at(i + 1, next)) return false;
    // A combo ends where the next note's number starts again at 1: with numbers 1, 2, 3, 1 the
    // third note ends it. The last note of the list ends one in any case.
    return ram_u8(next + g.combo_end_offset) == 1;
  }
  return false;
}

void debug_pokes(u64 vblank) {
  if (!g_pokes_read) {
    g_pokes_read = true;
    if (std::string const* list = port("poke")) {
      size_t begin = 0;
      while (begin <= list->size()) {
        size_t end = list->find(',', begin);
        if (end == std::string::npos) end = list->size();
        std::string entry = list->substr(begin, end - begin);
        begin = end + 1;
        unsigned addr = 0, value = 0;
        unsigned long long at = 0;
        // Address in hex, value and VBlank in decimal: "20CD390:5@600" writes 5 at VBlank 600.
        // Entries of another form are ignored.
        if (std::sscanf(entry.c_str(), "%x:%u@%llu", &addr, &value, &at) == 3)
          g_pokes.push_back({addr, value, at});
      }
    }
  }
  for (Poke const& p : g_pokes) {
    if (p.vblank != vblank || !in_main_ram(p.addr)) continue;
    // One byte is written, so a value of 261 stores 5.
    g_main[p.addr & 0x3FFFFFu] = static_cast<u8>(p.value);
    nds_note("ryx: poke %08X = %u", p.addr, p.value & 0xFFu);
  }
  if (vblank % 300 != 0 || !port_given("channel-log")) return;
  static char const* const kFormats[4] = {"pcm8", "pcm16", "adpcm", "psg"};
  std::string list;
  for (int c = 0; c < 16; ++c) {
    SoundChannelInfo ch = sound_channel(c);
    if (!ch.on) continue;
    char item[64];
    std::snprintf(item, sizeof item, " %d:%s,%s %08X+%X", c, kFormats[ch.format & 3],
                  ch.repeat == 1   ? "L"
                  : ch.repeat == 2 ? "1"
                                   : "M",
                  ch.source, ch.loop_start + ch.length);
    list += item;
  }
  Game const& g = game();
  nds_note("ryx: channels at song frame %u:%s", g.song_clock ? ram_u32(g.song_clock) : 0u, list.c_str());
}

void hook(NdsInput& in, u64 vblank) {
  Game const& g = game();
  bool song = scene_is_song();
  // Cleared on entering the song scene and not on leaving it, so the result can still be asked for
  // afterwards.
  if (song && !m.was_song) g_tap_used = false;
  m.was_song = song;
  g_view = SongView{};
  if (!m.started) {
    m.started = true;
    init();
  }
  debug_pokes(vblank);
  play_frame(vblank);
  fx_frame(vblank);
  if (!customs_frame(in, vblank)) {
    // Has to come before button_mode: it drops the mouse's touch for the UI, and afterwards it
    // would drop the synthesised one as well.
    if (ui_wants_mouse()) in.touch = false;
    track_song(g, vblank);
    if (!ffwd_frame(in, vblank) && buttons().on) button_mode(g, in, vblank);
  }
  // Read after button_mode so that the view shows the touch the game will get.
  g_view.touching = in.touch;
  g_view.touch_x = in.touch ? in.x : -1;
  // Without Button mode, or in a frame where it played no song, the consumers below get an empty
  // view.
  if (!buttons().on || !g_view.valid) g_view = SongView{};
  rumble_frame(g_view, vblank);
  trigger_resistance(g_view);
  ra_frame(vblank);
  hbwa_frame(vblank);
  leaderboard_frame(vblank);
}

void set_pad_source_for_tests(PadSource source) { g_pad_source = source; }

void buttons_reset_for_tests() {
  bool log = m.log, autoplay = m.autoplay, stick_auto = m.stick_auto;
  i32 delay = m.auto_delay;
  double rate = m.stick_rate;
  m = State{};
  // Keeps the next hook call from running init, which would set the module up again in the middle
  // of a test.
  m.started = true;
  m.log = log;
  m.autoplay = autoplay;
  m.auto_delay = delay;
  m.stick_auto = stick_auto;
  m.stick_rate = rate;
  g_tap_used = false;
  g_view = SongView{};
  g_pokes_read = false;
  g_pokes.clear();
  ffwd_reset();
}

}  // namespace ryx

// Assists written into the game's own variables every frame, the game's
// autoplay, and replay files fed through the game's replay buffer.
#include "ryx_play.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/mem.h"
#include "display/display.h"
#include "games.h"
#include "machine/log.h"
#include "platform/atomic_file.h"
#include "ryx_ports.h"

namespace ryx {

namespace {

constexpr char kMagic[8] = {'N', 'D', 'S', 'R', 'P', 'L', '1', '\0'};
constexpr u32 kEventSize = 8;

// A game variable the layer overrides: the game's own value, the value
// written in its place, and whether that value is in place.
struct Override {
  // While applied is set, own is the value to put back and written is the value to recognise:
  // follow compares memory with written to tell its own store from a new one by the game.
  u32 own = 0;
  u32 written = 0;
  bool applied = false;
};

i32 g_autoplay = 0;
bool g_autoplay_set = false;
std::vector<u8> g_replay;  // the loaded events
u32 g_replay_stage = 0xFFFFFFFFu;
u32 g_replay_diff = 0xFFFFFFFFu;
// Stays set after the song is over, because the end-of-song step in play_frame uses it to choose
// between dropping the replay and saving a recording. The first frame of the next song clears it.
bool g_injected = false;
std::string g_last;
Override g_approach, g_radius;
bool g_gauge_off = false;
bool g_life_hidden = false;
bool g_was_song = false;

// The address is checked against main RAM and then masked to an offset inside 4 MB, so 0x02001000
// lands at 0x1000 of g_main. Outside main RAM nothing is written and the result is false.
bool put32(u32 addr, u32 v) {
  if (!in_main_ram(addr, 4)) return false;
  std::memcpy(g_main + (addr & 0x3FFFFFu), &v, 4);
  return true;
}

u32 get32(u32 addr) {
  u32 v = 0;
  guest_u32(addr, v);
  return v;
}

// Keeps value(own) in place of the game's variable while active; the
// game's own value comes back when the assist is switched off. Whenever
// the game writes a value of its own, that becomes the new own value.
template <class F>
void follow(u32 addr, Override& o, bool active, F value) {
  if (addr == 0) return;
  u32 cur = 0;
  if (!guest_u32(addr, cur)) return;
  // Memory still holds the layer's value, so the new one is computed from own and not from cur.
  // With own 600 and 50 percent, 300 is written each frame; starting from cur would give 150, then
  // 75. Recomputing also picks up a changed setting at once.
  if (o.applied && cur == o.written) {
    if (active) {
      o.written = value(o.own);
      put32(addr, o.written);
    } else {
      put32(addr, o.own);
      o.applied = false;
    }
    return;
  }
  o.own = cur;
  if (active) {
    o.written = value(cur);
    put32(addr, o.written);
    o.applied = true;
  } else if (o.applied) {
    // The game stored a value of its own in the same frame the assist went off, so that value
    // stands and the older one is not restored.
    put32(addr, cur);
    o.applied = false;
  }
}

void drop_replay() {
  // Swapping with an empty vector frees the memory, which clear() would keep allocated.
  std::vector<u8>().swap(g_replay);
  g_replay_stage = g_replay_diff = 0xFFFFFFFFu;
}

u32 le32(u8 const* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<u32>(b[3]) << 24; }

void put_le32(u8* b, u32 v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<u8>(v >> (8 * i));
}

// At the start of a song (its buffer set up and still empty) the loaded
// events go into the game's buffer and its playback flag is set.
void inject(Game const& g, u32 p, u32 block) {
  // The block starts with the buffer's address, the capacity in events and the event count, one
  // word each; the word after them is zeroed when a replay goes in.
  u32 buf = get32(block), cap = get32(block + 4), count = get32(block + 8);
  // Returning here leaves g_injected false, so play_frame tries again on the next frame until the
  // buffer is ready.
  if (!in_main_ram(buf) || cap == 0 || count != 0) return;
  u32 stage = get32(p + g.stage_offset), diff = get32(p);
  // A different stage or difficulty is only logged; the events are played all the same.
  if (stage != g_replay_stage || diff != g_replay_diff)
    nds_note("ryx replay: recorded on stage %u difficulty %u, this is %u, %u", g_replay_stage, g_replay_diff,
             stage, diff);
  u32 n = static_cast<u32>(g_replay.size() / kEventSize);
  if (cap < n) {
    nds_note("ryx replay: %u events, the game's buffer holds %u: not played", n, cap);
    // Dropping the replay empties g_replay, which stops play_frame from retrying and logging this
    // every frame.
    drop_replay();
    return;
  }
  if (!in_main_ram(buf, n * kEventSize)) {
    nds_note("ryx replay: %u events at %08X run past main RAM: not played", n, buf);
    drop_replay();
    return;
  }
  std::memcpy(g_main + (buf & 0x3FFFFFu), g_replay.data(), g_replay.size());
  put32(block + 8, n);
  put32(block + 12, 0);
  put32(p + g.replay_flag_offset, 1);
  g_injected = true;
  nds_note("ryx replay: playing back %u events", n);
}

// At the end of a song the events the game recorded go to the file named
// by "replay-save".
void save(Game const& g, u32 p, u32 block) {
  // The count comes from guest memory, so it is bounded before it sizes anything: at most 8192
  // events, or 65536 bytes. Without the port key nothing is saved.
  u32 buf = get32(block), count = get32(block + 8);
  std::string const* path = port("replay-save");
  if (!path || !in_main_ram(buf) || count < 1 || count > kMaxReplayEvents) return;
  if (!in_main_ram(buf, count * kEventSize)) {
    nds_note("ryx replay: %u events at %08X run past main RAM: not saved", count, buf);
    return;
  }
  // The vector starts zeroed, so an id shorter than 4 characters is padded with zero bytes. 100
  // events make a file of 28 + 800 = 828 bytes.
  std::vector<u8> file(kReplayHeader + count * kEventSize);
  std::memcpy(file.data(), kMagic, 8);
  std::memcpy(file.data() + 8, g.id, std::min<size_t>(std::strlen(g.id), 4));
  put_le32(&file[12], get32(p + g.stage_offset));
  put_le32(&file[16], get32(p));
  put_le32(&file[20], count);
  put_le32(&file[24], g.score_offset ? get32(p + g.score_offset) : 0);
  std::memcpy(file.data() + kReplayHeader, g_main + (buf & 0x3FFFFFu), count * kEventSize);
  if (!atomic_write(*path, file.data(), file.size())) {
    nds_note("ryx replay: cannot write %s", path->c_str());
    return;
  }
  g_last = *path;
  nds_note("ryx replay: %u events saved to %s", count, path->c_str());
}

}  // namespace

AssistSettings& assists() {
  static AssistSettings s;
  return s;
}

void set_autoplay(int level) { g_autoplay = std::clamp(level, 0, 4); }

int autoplay() { return g_autoplay; }

bool replay_playing() { return g_injected; }

std::string last_replay() { return g_last; }

void replay_load(std::string const& path) {
  // The previous replay goes first, so any failure below leaves none loaded.
  drop_replay();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    nds_note("ryx replay: cannot open %s", path.c_str());
    return;
  }
  u8 head[kReplayHeader];
  if (std::fread(head, 1, sizeof head, f) != sizeof head || std::memcmp(head, kMagic, 8) != 0) {
    std::fclose(f);
    return;
  }
  char const* id = game().id;
  size_t const id_len = std::min<size_t>(std::strlen(id), 4);
  if (std::memcmp(head + 8, id, id_len) != 0) {
    // The 4-byte field has no terminator when the id fills it, hence strnlen. The bytes come from
    // the file and pass through nds_printable before they are logged.
    std::string field(reinterpret_cast<char const*>(head + 8),
                      strnlen(reinterpret_cast<char const*>(head + 8), 4));
    nds_note("ryx replay: %s is %s's, not %s's", path.c_str(), nds_printable(field).c_str(), id);
    std::fclose(f);
    return;
  }
  u32 const stage = le32(head + 12), diff = le32(head + 16), n = le32(head + 20), score = le32(head + 24);
  // the count comes from the file: checked before anything is allocated
  long rest = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) rest = std::ftell(f) - static_cast<long>(kReplayHeader);
  // This has to precede the multiplications by kEventSize, which are done in 32 bits: a count of
  // 0x20000000 times 8 would wrap to 0 and pass the size check.
  if (n < 1 || n > kMaxReplayEvents) {
    nds_note("ryx replay: %s: %u events, not 1 to %u", path.c_str(), n, kMaxReplayEvents);
    std::fclose(f);
    return;
  }
  // A failed seek or tell left rest negative, which also ends here. Extra bytes after the events
  // are accepted. The seek goes back to the first event, since measuring the size moved to the
  // end.
  if (rest < static_cast<long>(n * kEventSize) || std::fseek(f, kReplayHeader, SEEK_SET) != 0) {
    nds_note("ryx replay: %s: %u events, the file holds %ld", path.c_str(), n,
             rest < 0 ? 0L : rest / static_cast<long>(kEventSize));
    std::fclose(f);
    return;
  }
  std::vector<u8> events(n * kEventSize);
  bool const whole = std::fread(events.data(), 1, events.size(), f) == events.size();
  std::fclose(f);
  if (!whole) return;
  g_replay = std::move(events);
  g_replay_stage = stage;
  g_replay_diff = diff;
  nds_note("ryx replay: %s, %u events (stage %u, difficulty %u, score %u)", path.c_str(), n, stage, diff,
           score);
}

void play_options() {
  // The key without a value means level 1; text that is not a number reads as 0, which is off.
  if (std::string const* v = port("autoplay")) set_autoplay(v->empty() ? 1 : read_int(*v));
  if (std::string const* v = port("replay")) replay_load(*v);
  AssistSettings& a = assists();
  if (std::string const* v = port("approach")) a.approach_pct = read_int(*v);
  if (std::string const* v = port("hit-extra")) a.hit_extra = read_int(*v);
  if (port_given("no-fail")) a.no_fail = port_on("no-fail");
  if (port_given("hide-life")) a.hide_life = port_on("hide-life");
  if (g_autoplay != 0) nds_note("ryx play: the game's own autoplay (%d)", g_autoplay);
}

void play_frame(u64 vblank) {
  Game const& g = game();
  AssistSettings const& a = assists();

  u32 const pct = static_cast<u32>(a.approach_pct);
  // At 50 percent an own value of 601 becomes 300. Results of 0 and 1 both become 1, so the game
  // does not get a zero time.
  follow(g.approach_var, g_approach, a.approach_pct > 0 && a.approach_pct != 100, [pct](u32 own) {
    u32 v = pct * own / 100;
    return v < 2 ? 1u : v;
  });
  u32 const extra = static_cast<u32>(a.hit_extra);
  follow(g.radius_var, g_radius, a.hit_extra >= 1, [extra](u32 own) { return own + extra; });

  u32 const p = g.play_state ? get32(g.play_state) : 0;
  bool const song = scene_is_song();

  bool hide = false;
  if (g.life_drain_var && song && a.no_fail) {
    // Written again every frame of the song, so a value the game stores in between does not last.
    put32(g.life_drain_var, 0);
    g_gauge_off = true;
    hide = a.hide_life && !g.life_bar_textures.empty();
  } else if (g_gauge_off) {
    // Outside a song the variable is left alone and just the mark is dropped.
    if (song) put32(g.life_drain_var, 1);  // switched off during the song
    g_gauge_off = false;
  }
  // The display is told on changes alone; an empty list shows the textures again.
  if (hide != g_life_hidden) {
    display_set_texture_hidden(hide ? g.life_bar_textures : std::vector<u64>{});
    g_life_hidden = hide;
  }

  if (song && !g_was_song) g_injected = false;

  if (in_main_ram(p)) {
    if (g.autoplay_offset) {
      if (g_autoplay != 0 && song) {
        put32(p + g.autoplay_offset, static_cast<u32>(g_autoplay));
        g_autoplay_set = true;
      } else if (g_autoplay == 0 && g_autoplay_set) {
        // Cleared once, and only if this layer had set it, so the game's own use of the field is
        // otherwise untouched.
        put32(p + g.autoplay_offset, 0);
        g_autoplay_set = false;
      }
    }
    if (g.replay_buffer_offset) {
      u32 const block = p + g.replay_buffer_offset;
      if (song && !g_replay.empty() && !g_injected) {
        inject(g, p, block);
      } else if (!song && g_was_song) {
        // g_was_song is updated at the very end, so this branch runs on the single frame after a
        // song. A song fed from a replay is not saved again.
        if (g_injected) {
          put32(p + g.replay_flag_offset, 0);
          drop_replay();  // a replay plays once
        } else {
          save(g, p, block);
        }
      }
    }
  }
  g_was_song = song;
}

// Only the module's records are cleared: overridden game variables are not restored and hidden
// textures are not shown again.
void play_reset_for_tests() {
  g_autoplay = 0;
  g_autoplay_set = false;
  drop_replay();
  g_injected = false;
  g_last.clear();
  g_approach = g_radius = Override{};
  g_gauge_off = g_life_hidden = g_was_song = false;
}

}  // namespace ryx

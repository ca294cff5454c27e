// Launcher events: names derived from the game's save in guest main RAM,
// each song followed to decide whether what it brings counts, and every
// event reported to Hubwright through its client.
#include "ryx_hbwa.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "game/core/games.h"
#include "game/core/ryx_paths.h"
#include "game/core/ryx_play.h"
#include "game/core/ryx_ports.h"
#include "game/customs/ryx_customs.h"
#include "hbw_achievements.h"
#include "machine/log.h"

namespace ryx {

namespace {

// Indexed by difficulty 0 to 3; the letter ends up inside event names, so changing one renames
// events.
constexpr char kLetters[] = "enhx";
constexpr u32 kNoRecord = 0x7FFFFFFF;  // format 0: a song never played at this difficulty
// Numbers of S ranks that each bring an event: a count of 12 meets 1, 5 and 10.
constexpr int kSChecks[4] = {1, 5, 10, 20};

bool g_on = false;
// The vblank at which hbwa_frame logs the summary and the events met; all ones stands for no
// request.
u64 g_print = ~0ull;
int g_test_stage = -1;
bool g_loaded = false;
bool g_linked = false;  // connected and not yet seen closed
bool g_was_song = false;
// Set at a song's first frame and only ever lowered while it runs, so one frame of autoplay or
// replay spoils the whole song.
bool g_counts = false;
// The value of g_counts at the last song frame. It outlives the song, so a save written on a later
// screen is still checked until the next song starts.
bool g_armed = false;
int g_stage = -1;
int g_diff = -1;
int g_score = 0;
bool g_cleared = false;
// The outcome of the last song is settled; keeps after_song from judging it again on later scenes.
bool g_after = false;
// Events that fire nothing by mere presence: those the save met when the song started, plus those
// fired since.
std::set<std::string> g_seen;
// Names fired since the song started. Cleared with each new song, so a repeated clear can be
// reported again.
std::set<std::string> g_sent;

struct SaveRecord {
  bool cleared = false;
  bool s_rank = false;
  i64 score = 0;
  i32 flag = -1;
};

i32 word(u32 addr) {
  u32 v = 0;
  guest_u32(addr, v);
  return static_cast<i32>(v);
}

u8 byte(u32 addr) {
  u8 v = 0;
  guest_u8(addr, v);
  return v;
}

// A guest pointer read from addr, kept only when it points into main RAM.
u32 main_ram_pointer(u32 addr) {
  u32 p = 0;
  if (!addr || !guest_u32(addr, p)) return 0;
  // The mask drops the low 22 bits, so any address in the 4 MiB from kMainRamStart passes; 0 tells
  // callers there is no save or play state.
  return (p & 0xFFC00000u) == kMainRamStart ? p : 0;
}

u32 save_base() { return main_ram_pointer(game().save_ptr); }
u32 play_state() { return main_ram_pointer(game().play_state); }

u32 record_at(u32 base, int song, int difficulty) {
  Game const& g = game();
  // Records follow a 16-byte header; song 2 at difficulty 1 lies at 16 + 2 * song_stride +
  // difficulty_stride from the base.
  return base + 16 + static_cast<u32>(song) * g.song_stride +
         static_cast<u32>(difficulty) * g.difficulty_stride;
}

// A record that does not lie wholly in main RAM reads as never played.
SaveRecord record(u32 base, int song, int difficulty) {
  Game const& g = game();
  u32 r = record_at(base, song, difficulty);
  // Format 1 reads words at 0, 4 and 8 and bytes at 31 to 33, hence 34 bytes; format 0 reads two
  // words. A flag byte further out widens the span.
  u32 span = g.record_format == 1 ? 34 : 8;
  if (g.flag_byte >= 0 && static_cast<u32>(g.flag_byte) + 1 > span) span = static_cast<u32>(g.flag_byte) + 1;
  SaveRecord out;
  if (!in_main_ram(r, span)) return out;
  if (g.record_format == 1) {
    out.cleared = word(r) >= 0;
    // Each of the three scores has its own rank byte at 31 + k, and 0 there is an S. The score
    // must be non-negative too, or an empty slot with a zero byte would pass as one.
    for (u32 k = 0; k < 3; ++k) out.s_rank = out.s_rank || (word(r + 4 * k) >= 0 && byte(r + 31 + k) == 0);
    out.score = word(r) > 0 ? word(r) : 0;
  } else {
    // The first word is both marker and rank: kNoRecord means never played, 0 an S rank, and the
    // score sits in the second word.
    out.cleared = static_cast<u32>(word(r)) != kNoRecord;
    out.s_rank = word(r) == 0;
    out.score = word(r + 4) > 0 ? word(r + 4) : 0;
  }
  if (g.flag_byte >= 0) out.flag = byte(r + static_cast<u32>(g.flag_byte));
  return out;
}

int song_count() { return static_cast<int>(game().stages.size()); }

std::string stage_id(int song) {
  std::string id = game().stages[static_cast<size_t>(song)];
  for (char& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return id;
}

// The tiers completed at difficulty l: those of the first story song not
// cleared there, 7 when all are.
int tier_at(u32 base, int l) {
  Game const& g = game();
  // Stops at the first gap, so later clears don't help: with songs 0 to 4 cleared and 5 not, the
  // answer is tiers[5] even if song 6 is cleared.
  for (int s = 0; s < g.story_songs; ++s)
    if (!record(base, s, l).cleared)
      return static_cast<size_t>(s) < g.tiers.size() ? g.tiers[static_cast<size_t>(s)] : 0;
  return 7;
}

struct Totals {
  int s_count = 0;
  i64 score = 0;
};

Totals totals(u32 base) {
  Game const& g = game();
  Totals t;
  for (int s = 0; s < song_count(); ++s)
    for (int d = 0; d < g.difficulties; ++d) {
      SaveRecord r = record(base, s, d);
      // S ranks are counted at the four lettered difficulties only, while the score adds up every
      // difficulty the game has.
      if (d < 4 && r.s_rank) ++t.s_count;
      t.score += r.score;
    }
  return t;
}

std::string summary() {
  u32 base = save_base();
  if (!base) return "no progress yet";
  Game const& g = game();
  int n = song_count();
  std::string out;
  for (int l = 0; l < 4; ++l) {
    int cleared = 0;
    for (int s = 0; s < n; ++s) cleared += record(base, s, l).cleared ? 1 : 0;
    char part[64];
    std::snprintf(part, sizeof part, "%c %d/%d tier %d, ", kLetters[l], cleared, n, tier_at(base, l));
    out += part;
  }
  Totals t = totals(base);
  int rank = 0;
  // Counts the thresholds reached from the front, so rank_scores has to ascend: with 100, 200 and
  // 300, a total of 250 gives rank 2.
  while (static_cast<size_t>(rank) < g.rank_scores.size() &&
         g.rank_scores[static_cast<size_t>(rank)] <= t.score)
    ++rank;
  char tail[96];
  std::snprintf(tail, sizeof tail, "S %d/%d, total %lld, overall rank %d/%d", t.s_count, 4 * n,
                static_cast<long long>(t.score), rank, static_cast<int>(g.rank_scores.size()));
  return out + tail;
}

char const* launcher_id() {
  std::string id = game().short_id;
  return id == "km1" ? "kazoomarch1" : id == "km2" ? "kazoomarch2" : "velvetrush";
}

void fire(std::string const& name) {
  // The insert doubles as the test, so a name goes out at most once per song even though
  // armed_checks runs again and again.
  if (!g_sent.insert(name).second) return;
  g_seen.insert(name);
  hbw_ach_event(name.c_str());
  nds_note("ryx hbwa: event %s", name.c_str());
}

// Why the song in play does not count, or null.
char const* not_counting(u32 ps) {
  Game const& g = game();
  if (autoplay() != 0) return "autoplay";
  if (replay_playing()) return "a replay";
  // An offset of 0 means the game's table gives no such field, and the check is skipped.
  if (ps && g.autoplay_offset && word(ps + g.autoplay_offset) != 0) return "the game's autoplay (its demo)";
  if (ps && g.replay_flag_offset && word(ps + g.replay_flag_offset) != 0) return "the game's replay";
  return nullptr;
}

void write_test_stage(u32 ps) {
  Game const& g = game();
  // The stage is overwritten only in the intro scene and only when a test stage was given.
  if (g_test_stage < 0 || !ps || !g.scene_intro || scene() != g.scene_intro) return;
  if (in_main_ram(ps + g.stage_offset))
    g_main[(ps + g.stage_offset) & 0x3FFFFFu] = static_cast<u8>(g_test_stage);
  if (!g.stage_values) return;
  u32 value = 0;
  u32 to = ps + g.stage_value_offset;
  // The stage's value is looked up in the game's own table and stored low byte first, as the guest
  // reads it: 0x01020304 becomes 04 03 02 01.
  if (guest_u32(g.stage_values + 4u * static_cast<u32>(g_test_stage), value) && in_main_ram(to, 4))
    for (u32 k = 0; k < 4; ++k) g_main[(to + k) & 0x3FFFFFu] = static_cast<u8>(value >> (8 * k));
}

void song_frame(u32 ps) {
  Game const& g = game();
  if (!g_was_song) {
    std::vector<std::string> now = hbwa_events();
    // This snapshot must come before the song can change the save; whatever shows up later and is
    // not in it counts as newly earned.
    g_seen = std::set<std::string>(now.begin(), now.end());
    g_sent.clear();
    g_counts = true;
    // Without a play state stage and difficulty stay -1, which shuts off the checks tied to this
    // song but not the comparison with the snapshot.
    g_stage = ps ? byte(ps + g.stage_offset) : -1;
    g_diff = ps ? word(ps) : -1;
    g_score = 0;
    g_cleared = g_after = false;
    if (!port_given("hbwa-quiet"))
      nds_note("ryx hbwa: a song starts (stage %d, difficulty %d); %s", g_stage, g_diff, summary().c_str());
  }
  char const* reason = not_counting(ps);
  if (reason && g_counts) {
    g_counts = false;
    nds_note("ryx hbwa: this song is played with %s: what it brings fires nothing", reason);
  }
  g_armed = g_counts;
  // Copied every frame because the score is needed after the song, when the play state may no
  // longer hold it.
  if (ps && g.score_offset) g_score = word(ps + g.score_offset);
  g_was_song = true;
}

void after_song() {
  Game const& g = game();
  g_was_song = false;
  u32 now = scene();
  // Scene 0 lies between scenes and decides nothing; the first other scene after the song does.
  if (!g_armed || g_after || now == 0) return;
  g_after = true;
  g_cleared = now == g.scene_cleared || now == g.scene_results;
  nds_note("ryx hbwa: the song %s (score %d)", g_cleared ? "is cleared" : "is not cleared", g_score);
}

// The song just played holds this very score with an S rank in its record.
bool s_rank_with_score(u32 r) {
  if (game().record_format == 1) {
    // Score and rank byte must come from the same slot: an S in slot 1 says nothing about this
    // song's score in slot 0.
    for (u32 k = 0; k < 3; ++k)
      if (word(r + 4 * k) == g_score && byte(r + 31 + k) == 0) return true;
    return false;
  }
  return word(r) == 0 && word(r + 4) == g_score;
}

void armed_checks(u32 base) {
  Game const& g = game();
  std::string p = g.short_id;
  // Reports this song's own clear even if the save held it before the song, which the snapshot
  // comparison at the end would leave out. It waits for the record itself to show the clear.
  if (g_stage >= 0 && base && g_cleared && g_diff >= 0 && g_diff <= 3 && g_stage < song_count() &&
      record(base, g_stage, g_diff).cleared) {
    fire(p + "_clear_" + stage_id(g_stage));
    if (static_cast<u32>(g_stage) == g.credits_stage) fire(p + "_credits_" + kLetters[g_diff]);
    // An S rank earned with this very score sends again all the S-count events the save meets,
    // those in the snapshot included.
    if (g_score > 0 && s_rank_with_score(record_at(base, g_stage, g_diff)))
      for (std::string const& e : hbwa_events())
        if (e.compare(0, p.size() + 3, p + "_s_") == 0) fire(e);
  }
  // Everything the save meets now but did not at the song's start, such as a new tier or rank.
  for (std::string const& e : hbwa_events())
    if (!g_seen.count(e)) fire(e);
}

}  // namespace

std::vector<std::string> hbwa_events() {
  std::vector<std::string> out;
  Game const& g = game();
  u32 base = save_base();
  if (!base || g.story_songs == 0) return out;
  std::string p = g.short_id;
  int n = song_count();
  for (int s = 0; s < n; ++s) {
    bool cleared = false, flagged = false;
    // A clear at any one of the four lettered difficulties is enough for the song's clear event.
    for (int d = 0; d < g.difficulties && d < 4; ++d) {
      SaveRecord r = record(base, s, d);
      cleared = cleared || r.cleared;
      flagged = flagged || r.flag > 0;
    }
    if (cleared) out.push_back(p + "_clear_" + stage_id(s));
    // Only songs past the story list have bonus events; a game without a flag byte leaves the flag
    // at -1 and never gets here.
    if (s >= g.story_songs && flagged) out.push_back(p + "_bonus_" + stage_id(s));
  }
  for (int l = 0; l < 4; ++l) {
    int tier = tier_at(base, l);
    // Tiers are cumulative: tier 3 yields the events for 1, 2 and 3.
    for (int k = 1; k <= tier; ++k) out.push_back(p + "_tier_" + kLetters[l] + "_" + std::to_string(k));
    if (record(base, static_cast<int>(g.credits_stage), l).cleared)
      out.push_back(p + "_credits_" + kLetters[l]);
  }
  Totals t = totals(base);
  for (size_t k = 0; k < g.rank_scores.size(); ++k)
    if (g.rank_scores[k] <= t.score) out.push_back(p + "_rank_" + std::to_string(k + 1));
  for (int s : kSChecks)
    if (s <= t.s_count) out.push_back(p + "_s_" + std::to_string(s));
  // Every song at all four lettered difficulties: 20 songs need 80 S ranks.
  if (t.s_count == 4 * n) out.push_back(p + "_s_all");
  return out;
}

void hbwa_overlay_window() {}

void hbwa_init() {
  // Read before the early returns, so the printout works even in runs where the launcher link
  // stays off.
  if (std::string const* v = port("hbwa-print")) g_print = std::strtoull(v->c_str(), nullptr, 10);
  if (std::string const* v = port("hbwa-stage")) g_test_stage = read_int(*v);
  if (custom_playing() || port_given("custom") || port_given("customs-first-boot") ||
      port_given("customs-make-start-save"))
    return;
  if (unlock_all_active()) {
    nds_note("ryx hbwa: Unlock All: Hubwright Achievements stay off");
    return;
  }
  if (!game().save_ptr) return;
  // On even when no launcher answers, so that events are still followed and logged.
  g_on = true;
  hbw_ach_set_info(launcher_id(), "1.3.5");
  g_linked = hbw_ach_init("", nullptr, nullptr) != 0;
  nds_note("ryx hbwa: Hubwright Achievements as %s: %s", launcher_id(),
           g_linked ? "connected to Hubwright" : "no Hubwright here (the events are only logged)");
}

void hbwa_frame(u64 vblank) {
  if (vblank == g_print) {
    nds_note("ryx hbwa: %s", summary().c_str());
    std::vector<std::string> met = hbwa_events();
    std::string names;
    for (std::string const& e : met) names += " " + e;
    nds_note("ryx hbwa: %zu events met:%s", met.size(), names.c_str());
  }
  if (!g_on) return;
  hbw_ach_frame();
  if (hbw_ach_connected()) {
    hbwa_overlay_window();
  } else if (g_linked) {
    g_linked = false;
    nds_note("ryx hbwa: the link to Hubwright is closed (the events are only logged from now on)");
  }
  u32 base = save_base();
  // The save pointer may become valid only some frames after the start; the launcher is told once,
  // when it first does.
  if (!g_loaded && base) {
    g_loaded = true;
    hbw_ach_save_loaded();
  }
  u32 ps = play_state();
  // Has to precede song_frame, which reads the stage byte this may have just replaced.
  write_test_stage(ps);
  if (scene_is_song())
    song_frame(ps);
  else
    after_song();
  // Each check walks all records several times, so it runs on every 15th vblank only, during a
  // counted song and after it.
  if (vblank % 15 != 0 || !g_armed) return;
  armed_checks(base);
}

void hbwa_reset_for_tests() {
  hbw_ach_shutdown();
  g_on = g_loaded = g_linked = g_was_song = g_counts = g_armed = g_cleared = g_after = false;
  g_print = ~0ull;
  g_test_stage = -1;
  g_stage = g_diff = -1;
  g_score = 0;
  g_seen.clear();
  g_sent.clear();
}

}  // namespace ryx

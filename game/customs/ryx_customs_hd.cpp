// Customs mode around the song: the result captured at its end and kept as
// the custom's best in scores.ini, and the custom's HD audio played on a
// stream of its own in step with the game's song clock.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "game/core/games.h"
#include "game/core/ryx_play.h"
#include "game/core/ryx_ports.h"
#include "game/core/ryx_timing.h"
#include "machine/audio.h"
#include "machine/config.h"
#include "machine/log.h"
#include "machine/sound.h"
#include "platform/wav.h"
#include "ryx_customs_inner.h"

namespace ryx {

namespace {

HdOutput const kAudioLayer = {
    audio_stream_init,     audio_stream_quit,   audio_stream_open,  audio_stream_destroy,
    audio_stream_put,      audio_stream_queued, audio_stream_clear, audio_stream_set_frequency_ratio,
    audio_stream_set_gain, audio_stream_resume, audio_stream_error};
// Stream calls in this file go through this pointer, so a test can put its own table in place of
// the audio layer.
HdOutput const* g_out = &kAudioLayer;

// hd_load fills the sound and its clock settings once; hd_open and hd_close bracket each song with
// a stream, and hd_frame feeds it. The samples stay loaded, so a replayed song needs no second
// load.
struct Hd {
  AudioSpec pcm;
  std::vector<u8> samples;  // empty: no HD audio
  double offset = 0;        // seconds added to the WAV position
  double clock0 = 0;        // song clock at WAV time 0
  double clock_rate = 60;   // song-clock units a second
  double gain = 1;
  AudioStream* stream = nullptr;  // open while a song plays
  double position = -1;           // WAV seconds queued (-1: seek to the song first)
  int seeks = 0;
  double gap = 0;  // smoothed queue difference, seconds
  int frames = 0;  // for the timing log
} g_hd;

// Filled when the song scene ends and used up at the next scene, which tells whether the song was
// cleared. unranked points at a string literal, or is null when the score may be kept.
struct Result {
  CustomScore now;
  bool pending = false;
  char const* unranked = nullptr;
  u32 last_clock = 0;
} g_result;

// A custom.ini number (text that is no number reads as 0); dflt for a
// missing key and for a value that would break the clock sums.
double number(Custom const& c, char const* key, double dflt, bool zero_ok) {
  auto it = c.extra.find(key);
  if (it == c.extra.end()) return dflt;
  double v = std::atof(it->second.c_str());
  // A clock_rate of 0 would divide by zero in hd_frame, so zero is refused there and "abc", which
  // atof reads as 0, gives 60. For hd_offset zero is a valid value and passes.
  if (!std::isfinite(v) || (v == 0 && !zero_ok)) return dflt;
  return v;
}

u32 song_clock() {
  u32 clock = 0;
  guest_u32(game().song_clock, clock);
  return clock;
}

void hd_open() {
  // Without a window there is no HD audio, and a stream already open is kept.
  if (g_hd.samples.empty() || g_hd.stream || !g_cfg.window) return;
  if (!g_out->init()) {
    nds_note("ryx customs: no stream for the HD audio: %s", g_out->error());
    return;
  }
  g_hd.stream = g_out->open(g_hd.pcm);
  if (!g_hd.stream) {
    nds_note("ryx customs: no stream for the HD audio: %s", g_out->error());
    // init succeeded, so it must be paired with quit even though no stream was opened.
    g_out->quit();
    return;
  }
  g_out->set_gain(g_hd.stream, static_cast<float>(g_hd.gain) * audio_volume());
  g_out->resume(g_hd.stream);
  // The game's own sounds named by the mask stay muted only while the stream exists; hd_close
  // lifts the mute.
  sound_set_muted(game().hd_mute_mask);
  g_hd.position = -1;
}

void hd_close() {
  if (!g_hd.stream) return;
  g_out->destroy(g_hd.stream);
  g_out->quit();
  g_hd.stream = nullptr;
  sound_set_muted(0);
  nds_note("ryx customs: HD audio stopped (%d seeks)", g_hd.seeks);
}

void hd_frame(u32 clock) {
  // Where the WAV should be now, in seconds. With clock 120, clock0 0, clock_rate 60 and offset
  // 0.5 it is 2.5.
  double const target = (static_cast<double>(clock) - g_hd.clock0) / g_hd.clock_rate + g_hd.offset;
  // Over 0.1 s apart means the song clock jumped: the queue is dropped and feeding resumes from
  // the new place next frame. A negative position is the fresh start, or a song that has not
  // reached the WAV's beginning; it just follows target, with nothing to clear or count.
  if (g_hd.position < 0 || std::fabs(g_hd.position - target) > 0.1) {
    if (g_hd.position >= 0) {
      g_out->clear(g_hd.stream);
      ++g_hd.seeks;
    }
    g_hd.position = target;
    return;
  }
  u64 const fb = static_cast<u64>(audio_frame_bytes(g_hd.pcm));
  double const freq = g_hd.pcm.freq;
  u64 const bytes = g_hd.samples.size();
  if (target > g_hd.position) {
    // Both ends are rounded down to whole sample frames from the same running position, so
    // consecutive slices meet without gap or overlap. At 48000 Hz and 4 bytes a frame, moving from
    // 1.0 to 1.0625 s queues bytes 192000 to 204000. Past the end of the WAV, to is held at bytes
    // and nothing more is queued.
    u64 const from = static_cast<u64>(std::floor(std::max(g_hd.position * freq, 0.0))) * fb;
    u64 const to = std::min(static_cast<u64>(std::floor(std::max(target * freq, 0.0))) * fb, bytes);
    if (to > from) g_out->put(g_hd.stream, g_hd.samples.data() + from, static_cast<int>(to - from));
    g_hd.position = target;
  }
  double const queued = static_cast<double>(g_out->queued(g_hd.stream)) / (static_cast<double>(fb) * freq);
  double const game_queued = audio_queued_seconds();
  // Each frame takes in a tenth of the new difference, so one uneven queue reading barely moves
  // the speed.
  g_hd.gap += 0.1 * (queued - game_queued - g_hd.gap);
  // A longer HD queue than the game's plays slightly faster to drain it, a shorter one slower. A
  // gap of 0.02 s gives 1.005; from 0.04 s on, the 1% limit holds. Multiplying by audio_ratio
  // keeps the game's own speed correction in step.
  double const ratio = (1 + std::clamp(0.25 * g_hd.gap, -0.01, 0.01)) * audio_ratio();
  g_out->set_ratio(g_hd.stream, static_cast<float>(ratio));
  // frames advances only while the log is on, giving one line per 600 fed frames.
  if (port_on("timing-log") && ++g_hd.frames % 600 == 0)
    nds_note("ryx customs: HD at %.2f s, its queue %.1f ms, the game's %.1f ms, ratio %.4f, %d seeks", target,
             queued * 1000, game_queued * 1000, ratio, g_hd.seeks);
}

void capture_result() {
  Game const& g = game();
  g_result.now = CustomScore{};
  u32 const p = session();
  if (p && g.score_offset) guest_u32(p + g.score_offset, g_result.now.score);
  // These counts cover this song alone because song_frame resets them when the song scene begins.
  TimingStats const t = timing_stats();
  g_result.now.count300 = static_cast<i32>(t.judged[0]);
  g_result.now.count100 = static_cast<i32>(t.judged[1]);
  g_result.now.count50 = static_cast<i32>(t.judged[2]);
  g_result.now.miss = static_cast<i32>(t.judged[3]);
  g_result.pending = true;
  // The first reason that applies is the one logged; autoplay comes before a replay, and a replay
  // before the assist.
  g_result.unranked = autoplay()                ? "autoplay"
                      : replay_playing()        ? "a replay"
                      : assists().hit_extra > 0 ? "a wider hit circle"
                                                : nullptr;
}

i64 weight(CustomScore const& s) {
  // Ten 300s, two 100s and one 50 weigh 30 + 4 + 1 = 35. The 64-bit sum cannot overflow, even with
  // counts at the i32 limit read from scores.ini.
  return 3 * static_cast<i64>(s.count300) + 2 * static_cast<i64>(s.count100) + s.count50;
}

// A higher score, the same score with better judgements, or else a clear
// where the best was not cleared.
bool better(CustomScore const& now, CustomScore const& best) {
  // Score comes first, even over a cleared best. The last test lets a cleared 4000 replace an
  // uncleared 5000.
  if (now.score > best.score) return true;
  if (now.score == best.score && weight(now) > weight(best)) return true;
  return now.cleared && !best.cleared;
}

}  // namespace

void hd_load(Custom const& c) {
  std::string const* hd = port("hd");
  if (hd && *hd == "off") return;
  auto it = c.extra.find("hd");
  if (it == c.extra.end()) return;
  std::string const path = (std::filesystem::path(c.dir) / it->second).string();
  std::string why;
  if (!wav_load(path, &g_hd.pcm, &g_hd.samples, &why) || g_hd.pcm.freq <= 0) {
    // Empty samples are the sign of no HD audio, so hd_open will return at once and the game's own
    // sound stays unmuted.
    g_hd.samples.clear();
    nds_note("ryx customs: no HD audio (%s): %s", path.c_str(), why.c_str());
    return;
  }
  g_hd.offset = number(c, "hd_offset", 0, true);
  g_hd.clock0 = number(c, "clock0", 0, true);
  g_hd.clock_rate = number(c, "clock_rate", 60, false);
  g_hd.gain = number(c, "hd_gain", 1, false);
  // Bytes per second, to turn the sample size into a length: 48000 Hz at 4 bytes a frame is
  // 192000, so 1920000 bytes last 10 s.
  double const per_second = static_cast<double>(g_hd.pcm.freq) * audio_frame_bytes(g_hd.pcm);
  nds_note("ryx customs: HD audio %s, %d Hz, %.1f s", it->second.c_str(), g_hd.pcm.freq,
           static_cast<double>(g_hd.samples.size()) / per_second);
}

// Acts on the edges between the previous scene and sc: entering the song resets the counts and
// opens the stream, leaving it closes the stream and captures the result. A scene_song of 0
// matches no scene, so nothing happens for such a game.
void song_frame(u32 sc) {
  Game const& g = game();
  bool const song = g.scene_song != 0 && sc == g.scene_song;
  bool const was_song = g.scene_song != 0 && g_scene_prev == g.scene_song;
  if (song && !was_song) {
    timing_reset();
    hd_open();
  }
  if (song) {
    u32 const clock = song_clock();
    if (g_hd.stream) hd_frame(clock);
    g_result.last_clock = clock;
  }
  if (was_song && !song) {
    hd_close();
    nds_note("ryx customs: song over at frame %u", g_result.last_clock);
    capture_result();
  }
}

void record_frame(u32 sc) {
  Game const& g = game();
  // Scene 0 is passed over, so the result waits for the first real scene after the song. Clearing
  // pending below makes it count once.
  if (!g_result.pending || sc == 0 || sc == g.scene_song) return;
  g_result.pending = false;
  Custom const& c = *custom_playing();
  CustomScore now = g_result.now;
  // With a known cleared scene, only that one counts as a clear. Otherwise any scene but the
  // failed one does.
  now.cleared = g.scene_cleared ? sc == g.scene_cleared : sc != g.scene_failed;
  // A first play creates an all-zero best here, which any score above 0 or any clear beats.
  CustomScore& best = custom_scores()[c.id + '.' + g_difficulty];
  nds_note("ryx customs: %s %s: score %u (300 x%d, 100 x%d, 50 x%d, miss x%d)%s", c.title.c_str(),
           customs_difficulty_name(g_difficulty), now.score, now.count300, now.count100, now.count50,
           now.miss, now.cleared ? ", cleared" : "");
  if (g_result.unranked) {
    nds_note("ryx customs: played with %s: the score is not kept", g_result.unranked);
    return;
  }
  // With no judgement counted there is nothing to rank, so even a non-zero score is not kept.
  if (now.count300 == 0 && now.count100 == 0 && now.count50 == 0 && now.miss == 0) return;
  if (!better(now, best)) return;
  best = now;
  write_scores();
}

void customs_volume_changed() {
  // With no stream open nothing is needed, since hd_open reads the current volume itself.
  if (g_hd.stream) g_out->set_gain(g_hd.stream, static_cast<float>(g_hd.gain) * audio_volume());
}

// Null puts the real audio layer back. An open stream belongs to the table that made it, so swap
// tables only while none is open.
void set_hd_output_for_tests(HdOutput const* out) { g_out = out ? out : &kAudioLayer; }

// Closes the stream directly instead of through hd_close, so the mute mask is left alone and no
// line is logged. The chosen output table also stays.
void hd_reset_for_tests() {
  if (g_hd.stream) {
    g_out->destroy(g_hd.stream);
    g_out->quit();
  }
  g_hd = Hd{};
  g_result = Result{};
}

}  // namespace ryx

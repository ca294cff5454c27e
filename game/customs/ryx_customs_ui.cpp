// The Customs screens' frame: which face shows (the loading overlay, the
// failure modal, the CUSTOMS button, the list window or the full-screen
// screen), the list window, the import row with its dialogs, the previews
// on an audio stream of their own, and the pictures of the customs.
#include "ryx_customs_ui.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "display/display.h"
#include "game/core/games.h"
#include "game/core/ryx_play.h"
#include "machine/audio.h"
#include "machine/config.h"
#include "machine/log.h"
#include "machine/sound.h"
#include "platform/picture.h"
#include "platform/sdl3_dialog.h"
#include "platform/sdl3_url.h"
#include "platform/wav.h"

namespace fs = std::filesystem;

namespace ryx {

// The outermost switch of the UI. customs_ui_draw, called once a frame, tests it after the loading
// and failure faces, so those two show whether it is set or not. While it is false,
// customs_ui_draw stops the preview instead of drawing a window.
bool g_open = false;
bool g_list_view = false;
char g_diff = 'h';
bool g_autoplay = false;

namespace {

// The difficulty letters in the order both list loops show them; the loops run up to the
// terminating zero. list_row's test for a fully charted custom compares against 4, so a letter
// added here needs that number changed too.
constexpr char kDiffs[] = "enhx";
// SDL reads the filter until the dialog's callback has run, which can be long after the call that
// opened it, so it lives at namespace scope and not on import_buttons' stack.
SDL_DialogFileFilter const kRom = {"Custom ROM", "nds"};

// Filled by position: the order must follow the members of HdOutput.
HdOutput const kAudioLayer = {
    audio_stream_init,     audio_stream_quit,   audio_stream_open,  audio_stream_destroy,
    audio_stream_put,      audio_stream_queued, audio_stream_clear, audio_stream_set_frequency_ratio,
    audio_stream_set_gain, audio_stream_resume, audio_stream_error};
PreviewOutput const kOutput = {&kAudioLayer, sound_set_muted};
PreviewOutput const* g_out = &kOutput;

u64 sdl_ms() { return SDL_GetTicks64(); }
u64 (*g_now)() = sdl_ms;

// Set once, so that closing the window on the main menu does not bring it straight back on the
// next frame.
bool asked = false;  // the "customs-screen" option has been acted on
bool g_diff_set = false;

// Null means no preview is playing; then g_preview_path is empty as well and the game is unmuted.
// preview_play and preview_stop are the two places that change the three together.
AudioStream* g_preview = nullptr;
std::string g_preview_path;
u64 g_preview_t0 = 0;
double g_preview_len = 0;

// The dialog callback may run on another thread than the frame, so the picked path is handed over
// under this lock. g_import_msg is touched by the main thread alone and needs none.
std::mutex g_pick_mu;
std::string g_picked;  // guarded by g_pick_mu
std::string g_import_msg;

std::map<std::string, GameTex> g_tex;

ImU32 const kWhite = IM_COL32(255, 255, 255, 255);

// ---- the faces drawn instead of everything else ----

void loading_overlay() {
  ImGuiViewport const* vp = ImGui::GetMainViewport();
  float const W = vp->Size.x, H = vp->Size.y;
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::SetNextWindowBgAlpha(1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("##customs_loading", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoSavedSettings);
  Custom const* c = custom_playing();
  // The width at which a 4:3 picture takes at most 60% of the height, and never more than 60% of
  // the width. At 1920x1080 that is min(864, 1152) = 864, a picture 648 high.
  float const w = std::min(0.6f * H * 4 / 3, 0.6f * W);
  ImGui::SetCursorPos(ImVec2((W - w) / 2, 0.12f * H));
  if (c) image(*c, "art", w);
  // A long title is cut to fit the buffer; snprintf still ends the text with a zero.
  char text[256];
  std::snprintf(text, sizeof text, "Loading  %s  (%s%s)...", c ? c->title.c_str() : "",
                customs_difficulty_name(custom_difficulty()), autoplay() != 0 ? ", autoplay" : "");
  ImGui::SetCursorPosX((W - ImGui::CalcTextSize(text).x) / 2);
  ImGui::TextUnformatted(text);
  ImGui::End();
  ImGui::PopStyleVar();
}

void failure_modal() {
  // Asked for on every frame, so a popup that ImGui closed by itself opens again for as long as
  // customs_ui_draw keeps choosing this face. EndPopup may only follow a BeginPopupModal that
  // returned true, hence the early return.
  ImGui::OpenPopup("Customs##failed");
  if (!ImGui::BeginPopupModal("Customs##failed", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted("The way to the custom's stage did not go as expected.");
  ImGui::TextUnformatted("(Customs mode drives the menus on a known save: see the log.)");
  if (ImGui::Button("Back to campaign")) {
    preview_stop();
    customs_back_to_campaign();
  }
  ImGui::EndPopup();
}

void customs_button() {
  float x = 0, y = 0, w = 0, h = 0;
  // Screen 1 is preferred, and screen 0 is the fallback when 1 has no rectangle. With neither
  // there is nothing to anchor to and no button is drawn.
  if (!display_screen_rect(1, &x, &y, &w, &h) && !display_screen_rect(0, &x, &y, &w, &h)) return;
  float const s = h / 192;
  float const a = game().customs_button_anchor;
  // The anchor is used both as the position along the screen and as the window's pivot, so the
  // button keeps a margin of 4 * s at either end whatever its width. With x = 0, w = 512 and s =
  // 2, anchor 0 puts its left edge at 8 and anchor 1 its right edge at 504.
  ImGui::SetNextWindowPos(ImVec2(x + 4 * s + (w - 8 * s) * a, y), ImGuiCond_Always, ImVec2(a, 0));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.85f, 0.45f, 0.05f, 0.95f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 0.6f, 0.15f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 0.75f, 0.3f, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5 * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 2 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * s, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  if (ImGui::Begin("##customs_button", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoMove)) {
    ImGui::SetWindowFontScale(std::max(0.6f * s, 0.7f));
    if (ImGui::Button("  CUSTOMS  ")) g_open = true;
  }
  // End is due even when Begin returned false, and the two pops must match the four style
  // variables and three colours pushed above.
  ImGui::End();
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(3);
}

// ---- the list window ----

void best_line(Custom const& c, char letter, float z) {
  ImGui::TextDisabled("%s", short_name(letter).c_str());
  ImGui::SameLine();
  ImGui::SetCursorPosX(z);
  CustomScore const b = custom_best(c.id, letter);
  if (b.score == 0) {
    ImGui::TextDisabled("-");
    return;
  }
  ImGui::Text("%u%s", b.score, b.cleared ? "  cleared" : "");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("300 x%d   100 x%d   50 x%d   miss x%d", b.count300, b.count100, b.count50, b.miss);
}

void preview_button(std::string const& path, char const* stop_id, char const* label, float width) {
  if (path.empty()) return;
  // Asking preview_playing is also what moves the fades on and notices the end, so the button has
  // to be drawn each frame while its preview plays. Pressing it for the playing path stops it,
  // because preview_play toggles.
  if (ImGui::Button(preview_playing(path) ? stop_id : label, ImVec2(width, 0))) preview_play(path, -1, 0);
}

void list_row(Custom const& c, float X) {
  float const F = ImGui::GetFontSize();
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  image(c, "art", X);
  // The part after ## is not shown but counts for ImGui's id. It keeps the two Stop buttons of one
  // row apart.
  preview_button(asset(c, "preview_custom"), "Stop##c", "Preview (HD)", X);

  ImGui::TableNextColumn();
  float const x0 = ImGui::GetCursorPosX();
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(c.title.c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(c.artist.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  float z = 0;
  // The widest short name is measured over all the letters, charted here or not, so the score
  // column sits at the same place in each row.
  for (char const* l = kDiffs; *l; ++l) z = std::max(z, ImGui::CalcTextSize(short_name(*l).c_str()).x);
  for (char const* l = kDiffs; *l; ++l)
    if (c.difficulties.find(*l) != std::string::npos) best_line(c, *l, x0 + z + F);
  ImGui::Spacing();

  bool const all = c.difficulties.size() == 4;
  Custom const* playing = custom_playing();
  // The letter to play comes from the custom and not straight from g_diff, as the chosen
  // difficulty may not be charted. If any of the four is missing, the button names the letter it
  // will really play.
  char const letter = c.pick(g_diff);
  std::string label = playing && playing->id == c.id ? "Play again" : "Play";
  if (!all) label += " " + short_name(letter) + "##play";
  // No second launch while the first one's preparation is still running.
  ImGui::BeginDisabled(customs_preparing());
  if (ImGui::Button(label.c_str(), ImVec2(std::min(ImGui::GetContentRegionAvail().x, (all ? 8 : 13) * F), 0)))
    launch(c, letter);
  ImGui::EndDisabled();
  if (!all) {
    std::string names;
    for (char l : c.difficulties) names += (names.empty() ? "" : ", ") + short_name(l);
    ImGui::TextDisabled("Only %s charted", names.c_str());
  }

  ImGui::TableNextColumn();
  ImGui::PushTextWrapPos(0);
  if (c.replaces == c.stage)
    ImGui::TextDisabled("Replaces %s", c.stage.c_str());
  else
    ImGui::TextDisabled("Replaces %s (%s)", c.replaces.c_str(), c.stage.c_str());
  ImGui::PopTextWrapPos();
  image(c, "stage_card", X);
  preview_button(asset(c, "preview_original"), "Stop##o", "Original preview", X);
}

void list_window() {
  ImGuiViewport const* vp = ImGui::GetMainViewport();
  float const F = ImGui::GetFontSize();
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x / 2, vp->WorkPos.y + vp->WorkSize.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(
      ImVec2(std::min(62 * F, 0.96f * vp->WorkSize.x), std::min(48 * F, 0.94f * vp->WorkSize.y)));
  // A fresh true on each frame; ImGui turns it false only on the frame the title bar's close
  // button is pressed, and that is carried over to g_open after End.
  bool open = true;
  if (ImGui::Begin("Customs", &open,
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
    // Must come before the difficulty and autoplay widgets, or their first frame would show the
    // plain defaults instead of what is being played.
    ui_first_draw();
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(
        "Songs charted over the story's stages. Each plays as its own mode, with its own save and scores: "
        "your campaign is never touched.");
    ImGui::PopTextWrapPos();

    ImGui::TextUnformatted("Difficulty:");
    // In screen coordinates, to match GetItemRectMax in the loop below. A radio button stays on
    // the line only if its estimated width, two frame heights plus the text, still fits; otherwise
    // it starts a new line.
    float const right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (char const* l = kDiffs; *l; ++l) {
      char const* name = customs_difficulty_name(*l);
      if (ImGui::GetItemRectMax().x + 2 * ImGui::GetFrameHeight() + ImGui::CalcTextSize(name).x < right)
        ImGui::SameLine();
      ImGui::PushID(*l);
      if (ImGui::RadioButton(name, g_diff == *l)) g_diff = *l;
      ImGui::PopID();
    }

    ImGui::Checkbox("Autoplay", &g_autoplay);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s",
                        "The game plays every note itself, each a 300 (its own autoplay).\n"
                        "To watch or listen to a custom: no score is kept.");
    if (custom_playing()) {
      ImGui::SameLine();
      if (ImGui::Button("Back to campaign")) {
        preview_stop();
        customs_back_to_campaign();
      }
    }

    import_buttons();
    ImGui::Separator();
    // Picture column width: 30% of the space, held between 7 and 12 font sizes. With a font size
    // of 16 and 500 pixels available it is 150, inside 112 to 192.
    float const X = std::min(12 * F, std::max(7 * F, 0.3f * ImGui::GetContentRegionAvail().x));
    ImGui::BeginChild("##customs_list");
    if (ImGui::BeginTable("customs", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_PadOuterX)) {
      ImGui::TableSetupColumn("art", ImGuiTableColumnFlags_WidthFixed, X);
      ImGui::TableSetupColumn("info", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("stage", ImGuiTableColumnFlags_WidthFixed, X);
      for (Custom const& c : customs()) {
        ImGui::PushID(c.id.c_str());
        list_row(c, X);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (customs().empty())
      ImGui::TextDisabled(
          "No customs yet. Import one above (a custom ROM or a custom's folder someone shared),\n"
          "or put its folder in %s.",
          customs_folder().c_str());
    ImGui::EndChild();
  }
  ImGui::End();
  if (!open) {
    g_open = false;
    preview_stop();
  }
}

void draw_window() {
  if (g_list_view)
    list_window();
  else
    customs_screen();
}

}  // namespace

// ---- shared pieces ----

void ui_first_draw() {
  // Later draws return here, so the user's own choices survive closing and reopening the window
  // and switching between the two faces.
  if (g_diff_set) return;
  g_diff = custom_playing() ? custom_difficulty() : 'h';
  g_autoplay = autoplay() != 0;
  g_diff_set = true;
}

u64 ui_now_ms() { return g_now(); }

GameTex const& texture(std::string const& path) {
  auto found = g_tex.find(path);
  if (found != g_tex.end()) return found->second;
  // The entry is made before the load, so each early return below leaves an empty texture behind
  // and the file is not tried again on the next frame. References into a std::map stay valid when
  // others are added, so callers may hold the result.
  GameTex& t = g_tex[path];
  if (path.empty()) return t;
  Picture pic;
  std::string why;
  if (!bmp_load(path, &pic, &why)) {
    nds_note("ryx customs: no picture %s: %s", path.c_str(), why.c_str());
    return t;
  }
  if (u32 tex = rgba_texture(pic.rgba.data(), pic.w, pic.h)) t = {tex, pic.w, pic.h};
  return t;
}

std::string asset(Custom const& c, char const* key) {
  auto it = c.extra.find(key);
  if (it == c.extra.end()) return "";
  fs::path const value = it->second;
  if (value.is_absolute()) return it->second;
  return (fs::path(c.dir) / value).string();
}

std::string short_name(char letter) {
  std::string name = customs_difficulty_name(letter);
  std::size_t cut = name.find(" (");
  return cut == std::string::npos ? name : name.substr(0, cut);
}

ImVec4 placeholder_colour(std::string const& id) {
  // Hashes the id so that a custom keeps its colour from run to run; only the hue varies. For
  // "ab": 97 * 31 + 98 = 3105, and 3105 % 360 gives hue 225. The cast to u8 gives the same result
  // where char is signed, and overflow simply wraps.
  u32 h = 0;
  for (char c : id) h = h * 31 + static_cast<u8>(c);
  float r = 0, g = 0, b = 0;
  ImGui::ColorConvertHSVtoRGB(static_cast<float>(h % 360) / 360, 0.55f, 0.55f, r, g, b);
  return ImVec4(r, g, b, 1);
}

std::string picture_label(Custom const& c, char const* key) {
  return std::string(key) == "stage_card" ? "Stage " + c.stage : c.title;
}

void image(Custom const& c, char const* key, float w) {
  GameTex const& t = texture(asset(c, key));
  if (t.tex) {
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.tex)),
                 ImVec2(w, w * static_cast<float>(t.h) / static_cast<float>(std::max(t.w, 1))));
    return;
  }
  // Drawing through the draw list works in screen coordinates and does not move the layout cursor.
  // The Dummy at the end reserves the box, so that what follows lands below it as it would below a
  // real picture.
  ImVec2 const p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 0.75f * w),
                    ImGui::ColorConvertFloat4ToU32(placeholder_colour(c.id)), 4);
  std::string const label = picture_label(c, key);
  // Wrapped at w - 8, which leaves 4 pixels on either side. The same width has to go to AddText,
  // or the centring would be worked out for other line breaks.
  ImVec2 const size = ImGui::CalcTextSize(label.c_str(), nullptr, false, w - 8);
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
              ImVec2(p.x + (w - size.x) / 2, p.y + (0.75f * w - size.y) / 2), kWhite, label.c_str(), nullptr,
              w - 8);
  ImGui::Dummy(ImVec2(w, 0.75f * w));
}

void import_buttons() {
  if (ImGui::Button("Import custom ROM..."))
    SDL_ShowOpenFileDialog(picked, nullptr, display_window(), &kRom, 1, nullptr, false);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s",
                      "A custom ROM of this game (.nds): the files it changes are taken from it,\n"
                      "its stage from the story charts it changes.");
  ImGui::SameLine();
  if (ImGui::Button("Import custom folder..."))
    SDL_ShowOpenFolderDialog(picked, nullptr, display_window(), nullptr, false);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", "A custom's folder someone shared (custom.ini and files\\ in it).");

  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_pick_mu);
    // The swap takes the path and empties the shared string in one step, so one pick is imported
    // once. The import itself runs after the lock is released, so a dialog callback does not have
    // to wait for it.
    path.swap(g_picked);
  }
  if (!path.empty()) g_import_msg = customs_import(path);

  ImGui::SameLine();
  if (ImGui::Button("Open the customs folder")) {
    // With an error code the call reports a failure instead of throwing; the folder is made first
    // so that there is one to open.
    std::error_code ec;
    fs::create_directories(customs_folder(), ec);
    sdl_open_url(file_url(customs_folder()).c_str());
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip(
        "%s\nEach custom is a folder in it (custom.ini and files\\): drop one in, or import above.",
        customs_folder().c_str());

  ImGui::PushTextWrapPos(0);
  if (customs_preparing())
    ImGui::TextColored(
        ImVec4(1, 0.8f, 0.3f, 1), "%s",
        "Preparing Customs for the first time: the game's first boot runs in the background (a "
        "few seconds); the song starts when it is done.");
  else if (!customs_prepare_error().empty())
    ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "Customs could not start: %s",
                       customs_prepare_error().c_str());
  // Stays on show until the next import replaces it; an import that returns an empty text clears
  // it.
  if (!g_import_msg.empty()) ImGui::TextColored(ImVec4(1, 0.8f, 0.4f, 1), "%s", g_import_msg.c_str());
  ImGui::PopTextWrapPos();
}

void picked(void*, char const* const* files, int) {
  // SDL passes null when the dialog failed and an empty list when the user cancelled; both leave
  // an earlier pick alone. Two picks before the next frame leave only the later one.
  if (!files || !files[0]) return;
  std::lock_guard<std::mutex> lock(g_pick_mu);
  g_picked = files[0];
}

// ---- previews ----

void preview_stop() {
  // Does nothing without a preview, so callers need not check, and customs_ui_draw can call it on
  // each frame the UI is closed.
  if (!g_preview) return;
  g_out->audio->destroy(g_preview);
  g_out->audio->quit();
  g_preview = nullptr;
  g_preview_path.clear();
  g_out->mute(0);
}

void preview_play(std::string const& path, double start, double length) {
  // Compared before preview_stop, which clears the stored path. After the stop, a failed load or
  // open simply leaves nothing playing and the game unmuted.
  bool const same = path == g_preview_path;
  preview_stop();
  if (same || path.empty()) return;
  AudioSpec pcm;
  std::vector<u8> samples;
  if (!wav_load(path, &pcm, &samples)) return;
  HdOutput const& a = *g_out->audio;
  if (!a.init()) return;
  AudioStream* s = a.open(pcm);
  if (!s) {
    a.quit();
    return;
  }
  // Starts silent. preview_playing raises the gain from there, so a preview nobody asks about
  // stays inaudible.
  a.set_gain(s, 0);
  u64 const frame = static_cast<u64>(audio_frame_bytes(pcm));
  double const rate = static_cast<double>(frame) * pcm.freq;
  u64 const bytes = samples.size();
  u64 offset = 0, count = bytes;
  if (start >= 0 && frame != 0) {
    double const total = static_cast<double>(bytes) / rate;
    // A window reaching past the end is moved back whole: 10 seconds from 15 in a 20 second file
    // plays from 10. If length exceeds the file, start becomes 0 and count is capped below.
    if (start + length > total) start = std::max(total - length, 0.0);
    // Truncated to whole frames before scaling to bytes, so the cut cannot fall inside a frame and
    // swap channels or split samples. At 32000 Hz with 4 byte frames, 12.5 seconds is frame
    // 400000, byte 1600000.
    offset = std::min(frame * static_cast<u64>(std::trunc(start * pcm.freq)), bytes);
    count = std::min(frame * static_cast<u64>(std::trunc(length * pcm.freq)), bytes - offset);
  }
  g_preview_len = rate > 0 ? static_cast<double>(count) / rate : 0;
  g_preview_t0 = g_now();
  // the stream takes an int of bytes a call
  for (u64 done = 0; done < count;) {
    // Pieces of at most 1 GiB keep the cast to int in range; 3 GiB of samples go in three calls.
    u64 const n = std::min<u64>(count - done, u64{1} << 30);
    a.put(s, samples.data() + offset + done, static_cast<int>(n));
    done += n;
  }
  a.resume(s);
  g_preview = s;
  g_preview_path = path;
  // Muted last, once the preview is sure to play; every failure path above returns with the game
  // audible.
  g_out->mute(0xFFFF);
}

bool preview_playing(std::string const& path) {
  if (!g_preview || path != g_preview_path) return false;
  if (g_out->audio->queued(g_preview) > 0) {
    double const e = static_cast<double>(g_now() - g_preview_t0) / 1000;
    // The gain is the lower of a 0.6 second rise and a 1.5 second fall, times the volume. In a 10
    // second preview it is 0.5 at 0.3 s and again at 9.25 s. The max keeps it from going negative
    // when the stream drains later than the clock expects.
    double const fade_out = std::max((g_preview_len - e) / 1.5, 0.0);
    double const fade_in = std::min(e / 0.6, 1.0);
    g_out->audio->set_gain(g_preview, static_cast<float>(std::min(fade_out, fade_in)) * audio_volume());
    return true;
  }
  preview_stop();
  return false;
}

void launch(Custom const& c, char letter) {
  // While the loading overlay shows, customs_ui_draw returns before anything would stop a preview,
  // so one left playing would keep the game muted.
  preview_stop();
  customs_launch(c, letter, g_autoplay);
}

// ---- entry points ----

void customs_ui_open() { g_open = true; }

// True means the UI was open and this call closed it; false leaves the key to the caller.
bool customs_ui_escape() {
  if (!g_open) return false;
  g_open = false;
  preview_stop();
  return true;
}

void customs_ui_draw() {
  if (customs_autopilot()) {
    loading_overlay();
    return;
  }
  if (customs_autopilot_failed()) {
    failure_modal();
    return;
  }
  if (customs_take_show_request()) g_open = true;
  if (!asked && g_cfg.ports.count("customs-screen") && scene_is_main_menu()) asked = g_open = true;
  // Drawn before g_open is tested, so a press opens the window within the same frame.
  if (!custom_playing() && scene_is_main_menu()) customs_button();
  if (g_open)
    draw_window();
  else
    preview_stop();
}

// ---- tests ----

void set_preview_output_for_tests(PreviewOutput const* out) { g_out = out ? out : &kOutput; }
void set_ui_clock_for_tests(u64 (*now_ms)()) { g_now = now_ms ? now_ms : sdl_ms; }
std::string const& import_message_for_tests() { return g_import_msg; }

void customs_ui_reset_for_tests() {
  // First, while g_preview still belongs to the output it was opened on. g_out and the clock are
  // left as the test set them.
  preview_stop();
  g_open = g_list_view = g_autoplay = g_diff_set = asked = false;
  g_diff = 'h';
  g_preview_t0 = 0;
  g_preview_len = 0;
  g_import_msg.clear();
  {
    std::lock_guard<std::mutex> lock(g_pick_mu);
    g_picked.clear();
  }
  g_tex.clear();
  screen_reset_for_tests();
}

}  // namespace ryx

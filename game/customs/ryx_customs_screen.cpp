// The full-screen Customs screen in the game's own look: song cards on the
// left, the chosen custom's pictures, previews, difficulty circles, best
// judgements and PLAY circle on the right, the import row at the bottom.
// Drawn with the game's textures where the cartridge has them, else with
// plain shapes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "game/leaderboard/ryx_leaderboard.h"
#include "platform/wav.h"
#include "ryx_customs_ui.h"

namespace ryx {

namespace {

// The position of a letter here is also its circle's number less one, its place in kDiffColour and
// the step order of the left and right keys.
constexpr char kDiffs[] = "enhx";
// blue, green, red, yellow, grey
ImVec4 const kSwap[5] = {{0.25f, 0.5f, 1, 1},
                         {0.3f, 0.85f, 0.35f, 1},
                         {0.95f, 0.3f, 0.3f, 1},
                         {1, 0.78f, 0.2f, 1},
                         {0.6f, 0.6f, 0.62f, 1}};
// Indices into kSwap and Look::marker, which keep the same colour order; change one and the others
// must follow.
int const kDiffColour[4] = {1, 0, 3, 2};  // e, n, h, x
constexpr int kGrey = 4;

struct Look {
  GameTex marker[5];
  GameTex wave_ring, hyouka, combo_num, roll_base;
};

bool g_looked = false;
Look g_look;
int g_sel = 0;
// The selection whose preview timer was last started, as an index; -1 makes the first draw count
// as a new choice.
int heard = -1;
// Milliseconds at which the selection changed; 0 once its preview has been dealt with.
u64 picked_at = 0;
bool g_first_selected = false;
std::map<std::string, double> known;  // HD file to its preview's start

Look const& look() {
  // Set before loading, so textures the cartridge lacks are not looked for again on each frame.
  // Every drawing routine tests tex and falls back to shapes.
  if (!g_looked) {
    g_looked = true;
    char const* const pals[5] = {"marker_b", "marker_g", "marker_r", "marker_y", "marker_gs"};
    for (int i = 0; i < 5; ++i) g_look.marker[i] = game_texture("marker", pals[i], 3, 128, 256);
    g_look.wave_ring = game_texture("wave_ring", "wave_ring01", 3, 64, 64);
    g_look.hyouka = game_texture("hyouka", "hyouka", 3, 256, 64);
    g_look.combo_num = game_texture("combo_num", "combo_num", 3, 256, 32);
    g_look.roll_base = game_texture("roll_base", "roll_base", 3, 128, 128);
  }
  return g_look;
}

ImTextureID id_of(GameTex const& t) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.tex));
}
// Always from 0 up to but not including 1, which makes a rising time into a repeating ramp.
float frac(float x) { return x - std::floor(x); }
ImU32 rgba(ImVec4 c, float alpha = 1) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, c.w * alpha));
}
// The clamp matters because the alpha is shifted into the top byte: 300 would wrap round to 44.
ImU32 alpha_byte(float a) { return static_cast<ImU32>(std::clamp(a, 0.0f, 255.0f)); }
ImU32 white(float a255) { return IM_COL32(255, 255, 255, alpha_byte(a255)); }
bool charted(Custom const& c, char letter) { return c.difficulties.find(letter) != std::string::npos; }

// Eight dark copies around the text, then the text itself on top. The offset is 7% of the size but
// at least a pixel: 1.4 at size 20, 1 at size 10.
void outlined(ImDrawList* dl, float size, ImVec2 pos, ImU32 colour, char const* text, float wrap = 0) {
  float const d = std::max(0.07f * size, 1.0f);
  ImFont* font = ImGui::GetFont();
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx || dy)
        dl->AddText(font, size, ImVec2(pos.x + dx * d, pos.y + dy * d), IM_COL32(10, 10, 20, 255), text,
                    nullptr, wrap);
  dl->AddText(font, size, pos, colour, text, nullptr, wrap);
}

// The marker sheet is a grid of 32-pixel cells, four to a row, and n picks the cell: 6 is column
// 2, row 1, so u is 0.5 and v 0.125.
void hit_circle(ImDrawList* dl, ImVec2 c, float r, int colour, int n, float alpha) {
  GameTex const& m = look().marker[colour];
  if (m.tex) {
    float const u = 32.0f * static_cast<float>(n % 4) / 128, v = 32.0f * static_cast<float>(n / 4) / 256;
    dl->AddImage(id_of(m), ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), ImVec2(u, v),
                 ImVec2(u + 0.25f, v + 0.125f), white(std::trunc(alpha * 255)));
    return;
  }
  dl->AddCircleFilled(c, r, rgba(kSwap[colour], alpha), 32);
  dl->AddCircle(c, r, white(std::trunc(230 * alpha)), 32, 0.12f * r);
  // Plain circles carry a number for 1 to 15 only. PLAY passes 16 and so stays blank for its
  // label.
  if (n >= 1 && n <= 15) {
    std::string const s = std::to_string(n);
    dl->AddText(ImGui::GetFont(), r, ImVec2(c.x - 0.28f * r * static_cast<float>(s.size()), c.y - 0.5f * r),
                white(std::trunc(255 * alpha)), s.c_str());
  }
}

// k is the ring's radius in units of r. It is opaque up to 1.2 and gone at 2.2; callers let k
// climb from 1, so the ring spreads outwards, fades and starts again.
void approach(ImDrawList* dl, ImVec2 c, float r, float k, ImVec4 colour) {
  float const fade = std::clamp(2.2f - k, 0.0f, 1.0f);
  GameTex const& ring = look().wave_ring;
  if (ring.tex)
    dl->AddImage(id_of(ring), ImVec2(c.x - k * r, c.y - k * r), ImVec2(c.x + k * r, c.y + k * r),
                 ImVec2(0, 0), ImVec2(1, 1), rgba(colour, fade));
  else
    dl->AddCircle(c, k * r, rgba(colour, fade), 48, 0.1f * r);
}

void digits(ImDrawList* dl, ImVec2 pos, float g, u32 value) {
  std::string const s = std::to_string(value);
  GameTex const& font = look().combo_num;
  if (!font.tex) {
    dl->AddText(ImGui::GetFont(), g, pos, white(255), s.c_str());
    return;
  }
  float const w = 23 * g / 32;
  float x = pos.x;
  for (char ch : s) {
    // Cells are 23 pixels wide and the digits start at the second one, hence the + 1: '7' begins
    // at pixel 184 of 256.
    float const u = static_cast<float>(ch - '0' + 1) * 23 / 256;
    dl->AddImage(id_of(font), ImVec2(x, pos.y), ImVec2(x + w, pos.y + g), ImVec2(u, 0),
                 ImVec2(u + 23.0f / 256, 1));
    // Less than a full cell, so neighbouring digits close up over the cells' margins.
    x += 0.82f * w;
  }
}

// w fixes the width; the height follows the texture's proportions, or 4:3 for the coloured
// placeholder.
void picture(ImDrawList* dl, Custom const& c, char const* key, ImVec2 pos, float w) {
  GameTex const& t = texture(asset(c, key));
  float const rounding = 0.03f * w;
  ImVec2 end;
  if (t.tex) {
    end = ImVec2(pos.x + w, pos.y + w * static_cast<float>(t.h) / static_cast<float>(std::max(t.w, 1)));
    dl->AddImageRounded(id_of(t), pos, end, ImVec2(0, 0), ImVec2(1, 1), white(255), rounding);
  } else {
    end = ImVec2(pos.x + w, pos.y + 0.75f * w);
    dl->AddRectFilled(pos, end, ImGui::ColorConvertFloat4ToU32(placeholder_colour(c.id)), rounding);
    std::string const label = picture_label(c, key);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(pos.x + 0.06f * w, pos.y + 0.3f * w),
                white(255), label.c_str(), nullptr, 0.88f * w);
  }
  dl->AddRect(pos, end, white(200), rounding, 0, std::max(0.008f * w, 2.0f));
}

// The preview of the detail panel: a preview file whole, or 25 seconds of
// the HD audio.
struct Preview {
  std::string path;  // empty: none
  // A start of -1 with length 0 is how a whole file is asked for.
  double start = -1;
  double length = 0;
};

bool is_file(std::string const& path) {
  std::error_code ec;
  // The error_code form makes a path that can't be examined count as no file instead of throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The custom's own preview comes first, then the HD audio from "preview_at", from a start worked
// out earlier, or from 35% into the song. An empty path means there is nothing to play.
Preview custom_preview(Custom const& c) {
  std::string const own = asset(c, "preview_custom");
  if (is_file(own)) return {own, -1, 0};
  std::string const hd = asset(c, "hd");
  if (!is_file(hd)) return {};
  double start = 0;
  auto at = c.extra.find("preview_at");
  if (at != c.extra.end()) {
    start = std::atof(at->second.c_str());
  } else if (auto k = known.find(hd); k != known.end()) {
    start = k->second;
  } else {
    AudioSpec pcm;
    std::vector<u8> samples;
    int const frame = wav_load(hd, &pcm, &samples) ? audio_frame_bytes(pcm) : 0;
    // Bytes over bytes per second give the length: 23,040,000 bytes at 4 per frame and 48000 Hz
    // are 120 seconds, so the preview starts at 42. Audio that can't be read gets 45.
    start = frame > 0 && pcm.freq > 0
                ? 0.35 * static_cast<double>(samples.size()) / (static_cast<double>(frame) * pcm.freq)
                : 45;
    // The detail panel asks on every frame, and without this the whole file would be loaded each
    // time. The fallback of 45 is kept as well, so a failed load isn't repeated.
    known[hd] = start;
  }
  return {hd, start, 25};
}

void backdrop(ImDrawList* dl, float X, float Y, float W, float H, float t) {
  dl->AddRectFilledMultiColor(ImVec2(X, Y), ImVec2(X + W, Y + H), IM_COL32(12, 18, 48, 245),
                              IM_COL32(40, 14, 60, 245), IM_COL32(70, 20, 40, 245),
                              IM_COL32(10, 30, 70, 245));
  if (GameTex const& roll = look().roll_base; roll.tex) {
    ImVec2 const c(X + 0.86f * W, Y + 0.82f * H);
    // Half the diagonal of a square with sides of 0.9 H. The corners lie on this circle a quarter
    // turn apart, and the square turns by 0.25 radians a second, about 25 seconds a round.
    float const r = 0.45f * H * std::sqrt(2.0f);
    float const a = 0.25f * t + 3.14159265f / 4;
    ImVec2 p[4];
    for (int k = 0; k < 4; ++k) {
      float const b = a + static_cast<float>(k) * 3.14159265f / 2;
      p[k] = ImVec2(c.x + r * std::cos(b), c.y + r * std::sin(b));
    }
    dl->AddImageQuad(id_of(roll), p[0], p[1], p[2], p[3], ImVec2(1, 1), ImVec2(0, 1), ImVec2(0, 0),
                     ImVec2(1, 0), white(25));
  }
  float const f[6] = {0.1f, 0.27f, 0.44f, 0.61f, 0.78f, 0.95f};
  for (int k = 0; k < 6; ++k) {
    // Each beam sways by 3% of the width either way; adding k to the phase keeps the six from
    // moving in step.
    float const x0 = X + f[k] * W + std::sin(0.4f * t + static_cast<float>(k)) * 0.03f * W;
    dl->AddTriangleFilled(ImVec2(x0, Y), ImVec2(x0 - 0.08f * W, Y + H), ImVec2(x0 + 0.08f * W, Y + H),
                          white(6));
  }
}

// Sizes here and in the rest of the screen are multiples of the font size F, so the layout scales
// with the text.
void header(ImDrawList* dl, float X, float Y, float W, float F) {
  dl->AddRectFilled(ImVec2(X, Y), ImVec2(X + W, Y + 3.6f * F), IM_COL32(0, 0, 0, 120));
  dl->AddLine(ImVec2(X, Y + 3.6f * F), ImVec2(X + W, Y + 3.6f * F), IM_COL32(255, 200, 40, 200), 3);
  outlined(dl, 2.4f * F, ImVec2(X + 1.2f * F, Y + 0.5f * F), IM_COL32(255, 210, 40, 255), "CUSTOMS");
  dl->AddText(ImVec2(X + 12.5f * F, Y + 1.4f * F), IM_COL32(220, 220, 235, 255),
              "Songs charted over the story's stages: their own mode, save and scores.");
  ImGui::SetCursorScreenPos(ImVec2(X + W - 16 * F, Y + F));
  ImGui::Checkbox("List view", &g_list_view);
  if (custom_playing()) {
    ImGui::SameLine();
    if (ImGui::Button("Back to campaign")) {
      preview_stop();
      customs_back_to_campaign();
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("  X  ")) {
    g_open = false;
    preview_stop();
  }
}

void song_card(int i, Custom const& c, float L, float F, float t, bool appearing) {
  // All cards use the same button label, so the index is what tells them apart to ImGui.
  ImGui::PushID(i);
  ImVec2 const p = ImGui::GetCursorScreenPos();
  float const w = L - 1.5f * F, h = 4.0f * F;
  // The click area stays where it is while the drawn card slides right on hover or selection. If
  // it moved along, the card could slip from under the pointer and flicker.
  if (ImGui::InvisibleButton("##card", ImVec2(w, h))) g_sel = i;
  bool const hover = ImGui::IsItemHovered();
  if (hover && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) launch(c, c.pick(g_diff));
  bool const sel = i == g_sel;
  // Only on the frame the list appears; doing it always would pull the list back whenever the
  // player scrolls away.
  if (sel && appearing) ImGui::SetScrollHereY(0.5f);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  float const left = p.x + (sel ? F : hover ? 0.4f * F : 0), right = p.x + w, top = p.y, bottom = p.y + h;
  float const k = sel ? 0.75f : 0.38f;
  // Modulo 4 keeps grey, the colour of uncharted difficulties, off the cards.
  ImVec4 const swap = kSwap[i % 4];
  ImU32 const from = ImGui::ColorConvertFloat4ToU32(ImVec4(swap.x * k, swap.y * k, swap.z * k, 0.95f));
  ImU32 const to = ImGui::ColorConvertFloat4ToU32(ImVec4(0.05f, 0.05f, 0.1f, 0.85f));
  dl->AddRectFilledMultiColor(ImVec2(left, top), ImVec2(right, bottom), from, to, to, from);
  dl->AddRect(ImVec2(left, top), ImVec2(right, bottom),
              sel     ? IM_COL32(255, 220, 60, 255)
              : hover ? IM_COL32(255, 255, 255, 160)
                      : IM_COL32(255, 255, 255, 60),
              0.3f * F, 0, sel ? 3 : 1.5f);
  float const r = 0.36f * h;
  ImVec2 const centre(left + r + 0.6f * F, (top + bottom) / 2);
  hit_circle(dl, centre, r, i % 4, i % 15 + 1, 1);
  if (sel || hover) approach(dl, centre, r, 1 + 1.2f * frac(1.2f * t), ImVec4(1, 1, 1, 1));

  // Keeps a long title or artist inside the card. It has to be popped before the next card is
  // drawn.
  dl->PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
  float const x = left + 2 * r + 1.4f * F;
  outlined(dl, 1.25f * F, ImVec2(x, top + 0.55f * F), white(255), c.title.c_str());
  dl->AddText(ImGui::GetFont(), F, ImVec2(x, top + 2.1f * F), IM_COL32(210, 210, 225, 255), c.artist.c_str());
  if (u32 score = custom_best(c.id, c.pick(g_diff)).score)
    digits(dl, ImVec2(right - 6.5f * F, top + 2.2f * F), 1.1f * F, score);
  dl->PopClipRect();
  ImGui::PopID();
}

void song_column(float X, float Y, float H, float L, float F, float t) {
  ImGui::SetCursorScreenPos(ImVec2(X + F, Y + 4.6f * F));
  // 8.8 F leaves 4.6 F above for the header and 4.2 F below for the import row. The floor of F is
  // needed because ImGui reads a size of zero or less as a share of the remaining space.
  ImGui::BeginChild("##customs_cards", ImVec2(L, std::max(H - 8.8f * F, F)), false,
                    ImGuiWindowFlags_NoBackground);
  bool const appearing = ImGui::IsWindowAppearing();
  std::vector<Custom> const& list = customs();
  for (int i = 0; i < static_cast<int>(list.size()); ++i)
    song_card(i, list[static_cast<size_t>(i)], L, F, t, appearing);
  if (list.empty()) {
    ImGui::Dummy(ImVec2(0, 2 * F));
    ImGui::TextColored(ImVec4(1, 0.85f, 0.4f, 1), "No customs yet.");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + L - F);
    ImGui::TextUnformatted(
        "Import one below (a custom ROM, or a custom's folder someone shared), or make one in Chartsmith.");
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

// Works downwards from the pictures, each row placed from the one above. It also settles g_diff
// and starts the delayed preview, so it has effects beyond drawing.
void detail_panel(Custom const& c, float X, float Y, float W, float H, float L, float F, float t) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float const x0 = X + L + 2 * F, P = X + W - 1.5f * F - x0, T = Y + 4.6f * F, C = H - 8.8f * F;
  // The width at which a 4:3 picture takes 55% of the panel's height, or 48% of its width if that
  // is less: C 600 and P 1000 give 440 against 480, so 440.
  float const s = std::min(C * 0.55f * 4 / 3, 0.48f * P);
  picture(dl, c, "art", ImVec2(x0, T), s);
  picture(dl, c, "stage_card", ImVec2(x0 + P - s, T), s);
  float const y1 = T + 0.75f * s + 0.3f * F;
  ImU32 const gold = IM_COL32(255, 220, 60, 255);
  dl->AddText(ImVec2(x0, y1), gold, "YOUR SONG");
  std::string const replaced = "REPLACES  " + (c.stage_index >= 0 ? song_title(c.stage_index) : c.replaces);
  dl->AddText(ImVec2(x0 + P - s, y1), gold, replaced.c_str());

  Preview const pv = custom_preview(c);
  u64 const now = ui_now_ms();
  if (g_sel != heard) {
    heard = g_sel;
    // At least 1, since 0 means that no timer is running.
    picked_at = std::max<u64>(now, 1);
  } else if (picked_at && now - picked_at >= 351) {
    // The delay keeps quick steps through the list from starting every song on the way. Clearing
    // the time makes it play once per choice, so a preview the player stops does not come back by
    // itself.
    picked_at = 0;
    if (!pv.path.empty() && !preview_playing(pv.path)) preview_play(pv.path, pv.start, pv.length);
  }

  float const y2 = y1 + 1.3f * F;
  if (!pv.path.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(x0, y2));
    // The part after ## isn't shown but belongs to the ID, which keeps this Stop button apart from
    // the original preview's.
    if (ImGui::Button(preview_playing(pv.path) ? "Stop##c" : "Preview", ImVec2(s, 0)))
      preview_play(pv.path, pv.start, pv.length);
  }
  if (std::string const orig = asset(c, "preview_original"); !orig.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(x0 + P - s, y2));
    if (ImGui::Button(preview_playing(orig) ? "Stop##o" : "Original preview", ImVec2(s, 0)))
      preview_play(orig, -1, 0);
  }

  outlined(dl, 2 * F, ImVec2(x0, y2 + 2.2f * F), white(255), c.title.c_str(), P);
  dl->AddText(ImGui::GetFont(), 1.2f * F, ImVec2(x0, y2 + 4.5f * F), IM_COL32(210, 210, 230, 255),
              c.artist.c_str(), nullptr, P);

  // A newly selected custom may lack the difficulty chosen before. This must come ahead of the
  // circles, the scores and PLAY, which all read g_diff.
  if (!charted(c, g_diff) || c.difficulties.empty()) g_diff = c.pick(g_diff);

  // difficulty circles
  float const yd = y2 + 6.7f * F, cy = yd + 1.6f * F, q = std::min(9 * F, 0.25f * P);
  for (int i = 0; i < 4; ++i) {
    char const letter = kDiffs[i];
    bool const on = charted(c, letter);
    float const cx = x0 + 2.1f * F + static_cast<float>(i) * q;
    ImGui::SetCursorScreenPos(ImVec2(cx - 1.6f * F, yd));
    ImGui::PushID(i);
    // The button is submitted for uncharted letters too; only its click is ignored.
    if (ImGui::InvisibleButton("##diff", ImVec2(3.2f * F, 3.2f * F)) && on) g_diff = letter;
    ImGui::PopID();
    int const colour = on ? kDiffColour[i] : kGrey;
    bool const chosen = letter == g_diff;
    float const r = chosen ? 1.84f * F : 1.6f * F;
    hit_circle(dl, ImVec2(cx, cy), r, colour, i + 1, on ? 1 : 0.35f);
    if (chosen) approach(dl, ImVec2(cx, cy), r, 1 + 1.1f * frac(1.5f * t), kSwap[colour]);
    dl->AddText(ImVec2(cx + 2.08f * F, cy - 1.1f * F), on ? white(255) : IM_COL32(140, 140, 150, 255),
                short_name(letter).c_str());
    ImVec2 const under(cx + 2.08f * F, cy + 0.1f * F);
    u32 const best = on ? custom_best(c.id, letter).score : 0;
    if (best)
      digits(dl, under, F, best);
    else
      dl->AddText(under, IM_COL32(150, 150, 160, 255), on ? "-" : "not charted");
  }

  // best judgements at the chosen difficulty
  CustomScore const b = custom_best(c.id, g_diff);
  float const yj = yd + 4.4f * F;
  // Same order as the names below and as the four equal columns of the judgement texture, where j
  // = 2 covers u from 0.5 to 0.75.
  int const counts[4] = {b.count300, b.count100, b.count50, b.miss};
  char const* const names[4] = {"300", "100", "50", "miss"};
  GameTex const& marks = look().hyouka;
  for (int j = 0; j < 4; ++j) {
    float const xj = x0 + 5.8f * F * static_cast<float>(j);
    if (marks.tex)
      dl->AddImage(id_of(marks), ImVec2(xj, yj), ImVec2(xj + 2.6f * F, yj + 2.6f * F), ImVec2(0.25f * j, 0),
                   ImVec2(0.25f * j + 0.25f, 1));
    else
      dl->AddText(ImVec2(xj, yj + 0.78f * F), white(255), names[j]);
    std::string const n = "x" + std::to_string(counts[j]);
    outlined(dl, 1.2f * F, ImVec2(xj + 2.8f * F, yj + 0.78f * F), white(255), n.c_str());
  }
  if (b.cleared)
    outlined(dl, 1.2f * F, ImVec2(x0 + 23.2f * F, yj + 0.78f * F), IM_COL32(120, 255, 140, 255), "CLEARED");

  // PLAY
  float const yp = yj + 3.6f * F;
  // Fits the space left above the import row, up to 3.4 F. With F 20, 100 pixels of room give 42,
  // above the 24 needed; 50 give 21, and then the circle and the autoplay box are left out, though
  // Enter still works.
  float const r = std::min((Y + H - 4.2f * F - yp) * 0.42f, 3.4f * F);
  bool go = false;
  if (r > 1.2f * F) {
    ImVec2 const centre(x0 + P - 1.6f * r, yp + 1.1f * r);
    ImGui::SetCursorScreenPos(ImVec2(centre.x - r, centre.y - r));
    ImGui::BeginDisabled(customs_preparing());
    go = ImGui::InvisibleButton("##play", ImVec2(2 * r, 2 * r));
    bool const hover = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    // The modulo keeps the index within the table even for a letter not in kDiffs: npos modulo 4
    // is 3.
    int const colour = kDiffColour[std::string(kDiffs).find(g_diff) % 4];
    hit_circle(dl, centre, hover ? 1.06f * r : r, colour, 16, 1);
    approach(dl, centre, r, 1 + 1.2f * frac(t), ImVec4(1, 1, 1, 1));
    Custom const* playing = custom_playing();
    char const* label = playing && playing->id == c.id ? "AGAIN" : "PLAY";
    ImVec2 const size = ImGui::GetFont()->CalcTextSizeA(1.6f * F, FLT_MAX, 0, label);
    outlined(dl, 1.6f * F, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), white(255), label);
    ImGui::SetCursorScreenPos(ImVec2(x0, yp + 0.6f * r));
    ImGui::Checkbox("Autoplay (no score kept)", &g_autoplay);
    if (customs_preparing())
      dl->AddText(ImVec2(x0, yp + 0.6f * r + 2 * F), IM_COL32(255, 200, 80, 255),
                  "Preparing Customs for the first time...");
  }
  // Enter typed into a text field must not start a song, and the false below stops a held key from
  // launching again and again.
  ImGuiIO const& io = ImGui::GetIO();
  if (!io.WantTextInput && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
    go = true;
  // Tested again here because Enter doesn't go through the disabled button.
  if (go && !customs_preparing()) launch(c, c.pick(g_diff));
}

// Needs a count of at least 1, which the caller checks. It runs after the panel is drawn, so a new
// selection shows on the next frame.
void keys(Custom const& c, int count) {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true))
    g_sel = std::min(g_sel + 1, count - 1);
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true)) g_sel = std::max(g_sel - 1, 0);
  // Left and right search outwards from here for the next charted letter: with only e and h
  // charted, right from e skips n and lands on h. With none on that side, the choice stays.
  int const at = static_cast<int>(std::string(kDiffs).find(g_diff));
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), true))
    for (int k = at - 1; k >= 0; --k)
      if (charted(c, kDiffs[k])) {
        g_diff = kDiffs[k];
        break;
      }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), true))
    for (int k = at + 1; k < 4; ++k)
      if (charted(c, kDiffs[k])) {
        g_diff = kDiffs[k];
        break;
      }
}

}  // namespace

void customs_screen() {
  ImGuiViewport const* vp = ImGui::GetMainViewport();
  float const X = vp->WorkPos.x, Y = vp->WorkPos.y, W = vp->WorkSize.x, H = vp->WorkSize.y;
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  bool const shown = ImGui::Begin("##customs_screen", nullptr,
                                  ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);
  // Begin has already taken the padding and border by now. Popping here, outside the if, keeps
  // them from the child windows and the stack balanced when nothing is shown.
  ImGui::PopStyleVar(2);
  if (shown) {
    ui_first_draw();
    float const F = ImGui::GetFontSize();
    float const t = static_cast<float>(ImGui::GetTime());
    std::vector<Custom> const& list = customs();
    int const count = static_cast<int>(list.size());
    // Puts the selection on the running custom once. The flag is set only when there is one, so
    // later draws leave the player's own choice alone.
    if (Custom const* playing = custom_playing(); playing && !g_first_selected && count > 0) {
      g_first_selected = true;
      for (int i = 0; i < count; ++i)
        if (list[static_cast<size_t>(i)].id == playing->id) {
          g_sel = i;
          break;
        }
    }
    // The list can be shorter than on the last frame. The clamp must come before g_sel is used as
    // an index below; 0 for an empty list is never used as one.
    g_sel = count > 0 ? std::clamp(g_sel, 0, count - 1) : 0;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    backdrop(dl, X, Y, W, H, t);
    header(dl, X, Y, W, F);
    // 38% of the width, kept between 18 and 30 F: with F 16 and W 1000 the limits are 288 and 480,
    // so it is 380.
    float const L = std::min(30 * F, std::max(18 * F, 0.38f * W));
    song_column(X, Y, H, L, F, t);
    if (count > 0) {
      Custom const& c = list[static_cast<size_t>(g_sel)];
      detail_panel(c, X, Y, W, H, L, F, t);
      keys(c, count);
    }
    dl->AddRectFilled(ImVec2(X, Y + H - 3.8f * F), ImVec2(X + W, Y + H), IM_COL32(0, 0, 0, 140));
    ImGui::SetCursorScreenPos(ImVec2(X + F, Y + H - 3.2f * F));
    ImGui::BeginChild("##customs_import", ImVec2(W - 2 * F, 3 * F), false, ImGuiWindowFlags_NoBackground);
    import_buttons();
    ImGui::EndChild();
  }
  // ImGui wants End for every Begin, even one that returned false.
  ImGui::End();
}

void screen_reset_for_tests() {
  // Makes the next draw ask for the textures again; the old handles are only forgotten here, not
  // released.
  g_looked = false;
  g_look = Look{};
  g_sel = 0;
  heard = -1;
  picked_at = 0;
  g_first_selected = false;
  known.clear();
}

}  // namespace ryx

// The launcher's window: an SDL renderer and one full-window Dear ImGui
// panel with the header, a card per game, the message line and the bottom
// row; and the screenshot of the whole window for --shot.
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher.h"
#include "platform/dialog_field_imgui.h"
#include "platform/file_atomic.h"
#include "platform/picture.h"
#include "platform/sdl3_url.h"

// Runs the launcher's window from creation to teardown. window_open makes the SDL window, the
// renderer and the header texture; ui_setup must come after it, since it ties ImGui to that window
// and renderer. Then window_event feeds input to ImGui and window_frame builds and draws the whole
// panel anew. The cards read their state from the shared g_slots, their buttons call out to start
// a game or choose a dump, and the card pointed at goes to music_step. window_close takes
// everything down again, also after an open that stopped halfway.
SDL_Window* g_window = nullptr;
SDL_Renderer* g_ren = nullptr;

namespace {

// Null when header.png could not be loaded; window_frame then draws the product name as text
// instead.
SDL_Texture* g_header = nullptr;
int g_header_w = 0, g_header_h = 0;
// Never null after fonts(): without a bold font it is the first font of the atlas.
ImFont* g_big = nullptr;
// Set once Japanese glyphs are really merged into a font; card() asks it before it shows a banner
// title.
bool g_jp_font = false;
// True between ui_setup and window_close: events are passed on and ImGui is shut down only while
// it is set.
bool g_ui = false;
float g_scale = 1;
// Zero means not measured yet, and card() then estimates the height.
float g_card_h[kSlots] = {};  // each card's content height in the last frame
std::string g_saves_text;

ImVec4 const kDim(0.62f, 0.62f, 0.66f, 1);
ImVec4 const kWarn(1, 0.72f, 0.30f, 1);
ImVec4 const kOk(0.45f, 0.85f, 0.45f, 1);
constexpr float kBaseFont = 18;
constexpr float kBigFont = kBaseFont * 1.6f;  // the largest size g_big is drawn at

// The desktop's content scale: SDL2 does not know it; on X11 SDL3 takes
// its own hint, else the desktop's GDK_SCALE.
float content_scale() {
  // For each name SDL's hint comes before the environment. The first value that is not empty wins
  // even when it is no number: atof then gives 0, which window_open turns into 1.
  for (char const* name : {"SDL_VIDEO_X11_SCALING_FACTOR", "GDK_SCALE"}) {
    char const* v = SDL_GetHint(name);
    if (!v) v = std::getenv(name);
    if (v && *v) return static_cast<float>(std::atof(v));
  }
  return 1;
}

// A font file of fontconfig's choice for pattern, with its face index; for
// japanese only one that has kana and common kanji. Empty when none fits
// (or only a format the font rasteriser does not read).
std::string font_file(char const* pattern, bool japanese, int* index) {
  std::string file;
  FcPattern* p = FcNameParse(reinterpret_cast<FcChar8 const*>(pattern));
  if (!p) return file;
  // Both substitutions have to be done before FcFontMatch: they add the user's configuration and
  // fill in what the pattern leaves open.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  if (!match) return file;
  FcChar8* path = nullptr;
  FcCharSet* chars = nullptr;
  // FcFontMatch gives the nearest font there is, not necessarily one that meets the request, so
  // the result is tested here.
  bool fits = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  if (fits && japanese) {
    fits = FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch;
    // Two kana and two kanji stand as samples for the whole script; one missing glyph rejects the
    // font.
    for (FcChar32 c : {0x3042u, 0x30A2u, 0x65E5u, 0x97F3u}) fits = fits && FcCharSetHasChar(chars, c);
  }
  if (fits) {
    // path points into match, so it is copied before match is destroyed below.
    file = reinterpret_cast<char const*>(path);
    // The last four characters in lower case, so "Sans.TTC" gives ".ttc". A path of four
    // characters or fewer gives an empty extension and is rejected.
    std::string ext = file.size() > 4 ? file.substr(file.size() - 4) : "";
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".ttf" && ext != ".ttc" && ext != ".otf") file.clear();
    int n = 0;
    *index = FcPatternGetInteger(match, FC_INDEX, 0, &n) == FcResultMatch ? n : 0;
  }
  FcPatternDestroy(match);
  return file;
}

// One font at size, with the Japanese font merged in when there is one;
// null when the file is missing.
ImFont* load_font(std::string const& file, int index, float size, std::string const& japanese,
                  int japanese_index) {
  ImGuiIO& io = ImGui::GetIO();
  if (file.empty()) return nullptr;
  ImFontConfig cfg;
  cfg.FontNo = index;
  // The merge below adds its glyphs to the font added last, so no other font may be added between
  // the two calls.
  ImFont* font = io.Fonts->AddFontFromFileTTF(file.c_str(), size, &cfg);
  if (!font || japanese.empty()) return font;
  ImFontConfig merge;
  merge.MergeMode = true;
  merge.FontNo = japanese_index;
  // thousands of glyphs: no oversampling keeps the atlas small and quick
  merge.OversampleH = merge.OversampleV = 1;
  merge.PixelSnapH = true;
  if (io.Fonts->AddFontFromFileTTF(japanese.c_str(), size, &merge, io.Fonts->GetGlyphRangesJapanese()))
    g_jp_font = true;
  return font;
}

void fonts() {
  // The regular font is loaded first because ImGui draws with the first font of the atlas unless
  // told otherwise. When it fails, ImGui's built-in font takes that place, so Fonts[0] exists for
  // the fallback of g_big.
  FcInit();
  int regular_index = 0, bold_index = 0, jp_index = 0;
  std::string regular = font_file("sans-serif:weight=regular", false, &regular_index);
  std::string bold = font_file("sans-serif:weight=bold", false, &bold_index);
  std::string jp = font_file("sans-serif:lang=ja", true, &jp_index);
  ImGuiIO& io = ImGui::GetIO();
  if (!load_font(regular, regular_index, kBaseFont, jp, jp_index)) io.Fonts->AddFontDefault();
  // the bold font only draws the launcher's own texts: no Japanese in it,
  // which keeps thousands of large glyphs out of the first frame
  g_big = load_font(bold, bold_index, kBigFont, "", 0);
  if (!g_big) g_big = io.Fonts->Fonts[0];
}

// Text in the bold font at factor times the base size.
void big_text(char const* text, float factor) {
  ImGui::PushFont(g_big);
  // Divides by the font's real size, so the result is the same with the fallback font. For factor
  // 1.25 the bold font at 28.8 is scaled by 1.25 * 18 / 28.8 = 0.78, which gives 22.5 before the
  // global scale.
  ImGui::SetWindowFontScale(factor * kBaseFont / g_big->FontSize);
  ImGui::TextUnformatted(text);
  // The scale belongs to the window and would otherwise stay on for all text after this.
  ImGui::SetWindowFontScale(1);
  ImGui::PopFont();
}

// The order of the tests is their priority: a missing program hides everything else, then the
// state of the dump, then a running game, and only then how the last run ended. The lines from
// "Playing..." on are thus reached only when the dump is not none, gone or mismatch.
void status_line(int i) {
  Slot const& s = g_slots[i];
  GameRow const& row = kGames[i];
  if (!exe_present(i)) {
    ImGui::TextColored(kDim, "Not in this package.");
  } else if (s.state == none) {
    ImGui::TextColored(kWarn, "Choose your dump (.nds), or drop it on this window.");
  } else if (s.state == gone) {
    ImGui::TextColored(kWarn, "The dump chosen is gone: choose it again.");
  } else if (s.state == mismatch) {
    // The game code tells a different dump of the right game from a file of another game.
    if (s.banner.code == row.game_code)
      ImGui::TextColored(kWarn, "This is the game, but not the dump it needs: an unmodified %s.",
                         row.cartridge);
    else
      ImGui::TextColored(kWarn, "That file is not %s: choose its dump.", row.cartridge);
  } else if (g_running == i) {
    // Comes before the failure tests, so an earlier failure is not shown while the game runs.
    ImGui::TextColored(kOk, "Playing...");
  } else if (s.failed && s.exit_code < 0) {
    // A negative exit code holds the signal's number: -11 is shown as signal 11.
    ImGui::TextColored(kWarn, "The game stopped with an error (ended by signal %d): its log says why.",
                       -s.exit_code);
  } else if (s.failed) {
    ImGui::TextColored(kWarn, "The game stopped with an error (code %d): its log says why.", s.exit_code);
  } else if (s.unchecked) {
    ImGui::TextColored(kWarn, "Ready, but not checked: this package does not know the unmodified dump.");
  } else {
    ImGui::TextColored(kOk, "Ready.");
  }
  // Refers to the item drawn last, which is whichever of the lines above was chosen.
  if (ImGui::IsItemHovered() && !s.path.empty()) ImGui::SetTooltip("%s", s.path.c_str());
}

void open_url_of(std::string const& path) { sdl_open_url(file_url(path).c_str()); }

// One card; sets *pointed when the user points at it and *focus_given
// once a Play button took the default focus.
void card(int i, int* pointed, bool* focus_given) {
  Slot& s = g_slots[i];
  GameRow const& row = kGames[i];
  ImGuiStyle const& style = ImGui::GetStyle();
  float v = ImGui::GetFontSize();
  // The icon's side is a whole multiple of 32, the size of a DS banner icon, and at least 64. With
  // v = 18, 18 * 5.2 / 32 = 2.9 rounds to 3 and gives 96.
  float L = std::max(std::round(v * 5.2f / 32), 2.0f) * 32;
  float t = -1;  // the pop animation's time, 0 to 1; -1 when none runs
  if (s.added) {
    // The animation lasts 900 ms from the tick in s.added: after 450 ms t is 0.5. At the end
    // s.added goes back to 0, which means no animation.
    t = static_cast<float>(SDL_GetTicks64() - s.added) / 900.0f;
    if (t >= 1) {
      s.added = 0;
      t = -1;
    }
  }

  // The cards use the same labels ("card", "Play"); the index keeps their ImGui ids apart.
  ImGui::PushID(i);
  // the card is as tall as its content: measured in the last frame, and in
  // the first worked out from the style (three text lines, the buttons)
  float group =
      g_card_h[i] > 0 ? g_card_h[i] : 1.25f * v + 2 * v + ImGui::GetFrameHeight() + 4 * style.ItemSpacing.y;
  // The child needs its height before its content is laid out, so a change in the content shows in
  // the height one frame later.
  float content = std::max(L, group);
  ImGui::BeginChild("card", ImVec2(0, content + 2 * style.WindowPadding.y), true,
                    ImGuiWindowFlags_NoScrollbar);
  ImVec2 p = ImGui::GetCursorScreenPos();
  // The bounds are kept in screen coordinates because the glow and the hover test use them after
  // the child has ended.
  ImVec2 card_min = ImGui::GetWindowPos();
  ImVec2 card_max(card_min.x + ImGui::GetWindowSize().x, card_min.y + ImGui::GetWindowSize().y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 centre(p.x + L / 2, p.y + L / 2);
  if (s.icon) {
    if (t < 0) {
      ImGui::Image(s.icon, ImVec2(L, L));
    } else {
      // Reserves the icon's final space, so the text beside it stays still while the icon changes
      // size.
      ImGui::Dummy(ImVec2(L, L));
      float u = t - 1;
      // Grows from nothing, overshoots and settles: the factor is 0 at t = 0, about 1.09 at t =
      // 0.5 and 1 at t = 1.
      float half = L / 2 * (1 + 2.70158f * u * u * u + 1.70158f * u * u);
      dl->AddImage(s.icon, ImVec2(centre.x - half, centre.y - half),
                   ImVec2(centre.x + half, centre.y + half));
    }
  } else {
    dl->AddRectFilled(p, ImVec2(p.x + L, p.y + L), IM_COL32(44, 44, 52, 255), 0.4f * v);
    ImVec2 ts = g_big->CalcTextSizeA(v, FLT_MAX, 0, "DS");
    dl->AddText(g_big, v, ImVec2(centre.x - ts.x / 2, centre.y - ts.y / 2), IM_COL32(90, 90, 104, 255), "DS");
    ImGui::Dummy(ImVec2(L, L));
  }

  ImGui::SameLine(0, 1.2f * v);
  ImGui::BeginGroup();
  big_text(row.title, 1.25f);
  // Slot 0 shows its banner title with any font; the others need the merged Japanese glyphs.
  if (s.state == verified && !s.banner.title.empty() && (i == 0 || g_jp_font))
    ImGui::TextColored(kDim, "%s", s.banner.title.c_str());
  else
    ImGui::TextColored(kDim, "Needs your dump of %s.", row.cartridge);
  status_line(i);
  ImGui::Spacing();

  bool exe = exe_present(i);
  // The outer block greys out the whole row when the program is missing, the inner one only Play.
  // Choosing a dump thus stays possible when the game cannot be started yet.
  ImGui::BeginDisabled(!exe);
  // g_proc set means a game is running, and no second one may be started beside it.
  bool can_play = exe && s.state == verified && !g_proc;
  ImGui::BeginDisabled(!can_play);
  if (can_play) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.80f, 0.24f, 0.16f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.92f, 0.33f, 0.20f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.66f, 0.18f, 0.12f, 1));
  }
  bool pressed = ImGui::Button("Play", ImVec2(7 * v, 0));
  // Asked right after the button, since ImGui answers for the last item only.
  bool play_focused = ImGui::IsItemFocused();
  if (can_play) {
    ImGui::PopStyleColor(3);
    // Only the first card that can be played takes the default focus; the flag is shared by all
    // cards of the frame.
    if (!*focus_given) {
      ImGui::SetItemDefaultFocus();
      *focus_given = true;
    }
  }
  ImGui::EndDisabled();
  if (pressed) play(i);
  ImGui::SameLine();
  if (ImGui::Button(s.state == verified ? "Change dump..." : "Choose dump...")) choose_dump(i);
  ImGui::SameLine();
  if (ImGui::Button("Save folder")) open_url_of(data_dir(row.code));
  if (s.failed) {
    ImGui::SameLine();
    if (ImGui::Button("Open log")) open_url_of(data_dir(row.code) + row.code + ".log");
  }
  ImGui::EndDisabled();
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so this is the height of text and buttons for
  // the next frame.
  g_card_h[i] = ImGui::GetItemRectSize().y;
  ImGui::EndChild();
  ImGui::PopID();

  if (t >= 0) {
    // Drawn on the foreground list because the ring grows past the card, whose own list would clip
    // it. Its radius goes from 0.55 L to 1.65 L while it fades.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    float fade = 1 - t;
    fg->AddRectFilled(card_min, card_max, IM_COL32(235, 84, 41, static_cast<int>(fade * fade * 70)),
                      style.ChildRounding);
    fg->AddCircle(centre, (1.1f * t + 0.55f) * L, IM_COL32(235, 84, 41, static_cast<int>(fade * 220)), 0,
                  0.22f * v * fade + 1);
  }
  bool hovered = ImGui::IsMouseHoveringRect(card_min, card_max, false) &&
                 ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  // Focus counts only while the navigation highlight is visible; otherwise the default focus on
  // Play would count as pointing. When two cards qualify, the later one wins, as it overwrites the
  // index.
  if ((play_focused && ImGui::GetIO().NavVisible) || hovered) *pointed = i;
}

// The whole render target as a BMP at path; nothing when the read fails.
void screenshot(std::string const& path) {
  int w = 0, h = 0;
  // The size is in pixels, which can be more than the window's size on a high-density display.
  if (SDL_GetRendererOutputSize(g_ren, &w, &h) != 0 || w <= 0 || h <= 0) return;
  Picture pic;
  pic.w = w;
  pic.h = h;
  pic.rgba.resize(static_cast<size_t>(w) * h * 4);
  // ABGR8888 lies in memory as R, G, B, A on a little-endian machine, the order Picture holds.
  if (SDL_RenderReadPixels(g_ren, nullptr, SDL_PIXELFORMAT_ABGR8888, pic.rgba.data(), w * 4) != 0) return;
  for (size_t i = 3; i < pic.rgba.size(); i += 4) pic.rgba[i] = 255;  // the window is opaque
  std::vector<uint8_t> bmp = bmp_encode(pic);
  if (!bmp.empty()) file_write_atomic(path, bmp.data(), bmp.size());
}

std::string saves_text() {
  if (g_portable) return "beside this program (portable)";
  // where SDL's preference folders are on this system
  char const* xdg = std::getenv("XDG_DATA_HOME");
  // The tilde is only for display: this text is shown, never opened as a path.
  return std::string(xdg && *xdg ? xdg : "~/.local/share") + "/ryx-native";
}

}  // namespace

// On false, what was already created stays in the globals for window_close to free.
bool window_open() {
  g_scale = content_scale();
  // Written as a negation so that it catches NaN as well as zero and negative values.
  if (!(g_scale > 0)) g_scale = 1;
  g_window = SDL_CreateWindow(kProduct, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              static_cast<int>(860 * g_scale), static_cast<int>(720 * g_scale),
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!g_window) return false;
  g_ren = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!g_ren) return false;
  Picture header;
  if (png_load(g_exe_dir + "header.png", &header)) {
    g_header =
        SDL_CreateTexture(g_ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, header.w, header.h);
    if (g_header) {
      SDL_UpdateTexture(g_header, nullptr, header.rgba.data(), header.w * 4);
      SDL_SetTextureBlendMode(g_header, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(g_header, SDL_ScaleModeLinear);
      g_header_w = header.w;
      g_header_h = header.h;
      int w = 0, h = 0;
      SDL_GetWindowSize(g_window, &w, &h);
      // Makes room for the picture. 824 is the width of 860 less the panel's padding of 18 on each
      // side, and 40 is taken off the picture's height there. A header of 1648 x 400 is 200 high
      // at that width, so the window grows by 160 times the scale.
      h += static_cast<int>((g_header_h * 824.0 / g_header_w - 40) * g_scale);
      SDL_SetWindowSize(g_window, w, h);
      SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  }
  return true;
}

void ui_setup() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from writing its settings file into the current directory.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;

  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.ChildRounding = 8;
  style.FrameRounding = 6;
  style.WindowPadding = ImVec2(18, 16);
  style.FramePadding = ImVec2(12, 6);
  style.ItemSpacing = ImVec2(10, 7);
  style.Colors[ImGuiCol_WindowBg] = ImVec4(0.075f, 0.075f, 0.09f, 1);
  style.Colors[ImGuiCol_ChildBg] = ImVec4(0.11f, 0.11f, 0.13f, 1);
  style.Colors[ImGuiCol_Border] = ImVec4(0.22f, 0.22f, 0.26f, 1);
  style.Colors[ImGuiCol_Button] = ImVec4(0.20f, 0.21f, 0.26f, 1);
  style.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.28f, 0.30f, 0.37f, 1);
  style.Colors[ImGuiCol_ButtonActive] = ImVec4(0.16f, 0.17f, 0.21f, 1);
  style.Colors[ImGuiCol_NavHighlight] = ImVec4(1, 0.78f, 0.25f, 1);
  // Multiplies the sizes as they stand now, so a size set after this line would stay unscaled.
  style.ScaleAllSizes(g_scale);
  // The fonts are built at their base size and scaled when drawn; GetFontSize includes this
  // factor, so sizes derived from it follow the scale.
  io.FontGlobalScale = g_scale;

  fonts();
  g_saves_text = saves_text();
  ImGui_ImplSDL2_InitForSDLRenderer(g_window);
  ImGui_ImplSDLRenderer_Init(g_ren);
  g_ui = true;
}

void window_event(SDL_Event const& e) {
  if (g_ui) ImGui_ImplSDL2_ProcessEvent(&e);
}

void window_frame(uint64_t frame, std::string const& shot) {
  // Both backends start their frame before ImGui::NewFrame, which uses the display size, time and
  // input they set.
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGuiStyle const& style = ImGui::GetStyle();
  ImGuiViewport const* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // no border: the panel is the window's whole background
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("##main", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  float v = ImGui::GetFontSize();

  if (g_header) {
    float w = ImGui::GetContentRegionAvail().x;
    ImGui::Image(g_header, ImVec2(w, w * g_header_h / g_header_w));
  } else {
    big_text(kProduct, 1.6f);
  }
  ImGui::TextColored(kDim, "Velvet Rush and both Kazoo March games, recompiled for PC.   v1.3.5");
  ImGui::TextColored(kDim,
                     "Each game needs your own dump of its cartridge: nothing of the games is included.");
  ImGui::Spacing();
  ImGui::Spacing();

  int pointed = -1;
  bool focus_given = false;
  for (int i = 0; i < kSlots; ++i) card(i, &pointed, &focus_given);
  // Called once per frame after all cards, with -1 when none is pointed at.
  music_step(pointed);

  if (!g_note.empty()) {
    ImGui::Spacing();
    ImGui::TextColored(g_note_bad ? kWarn : kOk, "%s", g_note.c_str());
  }

  // Pushes the bottom rows down to the window's lower edge, but never up: when the cards reach
  // further, the rows simply follow them.
  float bottom = ImGui::GetWindowHeight() - (ImGui::GetFrameHeightWithSpacing() +
                                             ImGui::GetTextLineHeightWithSpacing() + style.WindowPadding.y);
  if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
  // The form with an error code does not throw. The test runs in each frame, so the button comes
  // and goes with the program.
  if (std::error_code ec; std::filesystem::exists(chartsmith_exe(), ec)) {
    if (ImGui::Button("Chartsmith")) chartsmith_start();
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip(
          "The chart editor: make your own songs for Customs, and ROM patches.\n"
          "Its guide: CHARTSMITH GUIDE.md beside this program.");
    ImGui::SameLine(0, v);
  }
  if (ImGui::Checkbox("Music", &g_music.enabled)) save();
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip(
        "Each game's difficulty-select music, from your dump:\n"
        "once when it is added, and while the mouse is on its card.");
  ImGui::SameLine(0, 1.5f * v);
  ImGui::TextColored(kDim, "Saves and settings: %s.   In a game, F1 shows or hides the options bar.",
                     g_saves_text.c_str());
  ImGui::TextColored(kDim, "A fan project, not affiliated with or endorsed by the makers of these games.");
  ImGui::End();
  // Has to stand before Render, which closes the ImGui frame.
  dialog_field_draw();

  ImGui::Render();
  // The same colour as the panel's background: 0.075 * 255 is about 19 and 0.09 * 255 about 23.
  SDL_SetRenderDrawColor(g_ren, 19, 19, 23, 255);
  SDL_RenderClear(g_ren);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  // Read after drawing and before presenting, since the content of the back buffer is undefined
  // after SDL_RenderPresent.
  if (!shot.empty() && frame == static_cast<uint64_t>(g_shot_frame)) screenshot(shot);
  SDL_RenderPresent(g_ren);
  // Redraws less often while a game runs, which leaves it more of the machine.
  if (g_proc) SDL_Delay(10);
}

// Textures and ImGui's renderer backend go before the renderer they belong to, and the renderer
// before its window. The handles are cleared, so a second call finds nothing to free.
void window_close() {
  for (Slot& s : g_slots) {
    if (s.icon) SDL_DestroyTexture(s.icon);
    s.icon = nullptr;
  }
  if (g_header) SDL_DestroyTexture(g_header);
  g_header = nullptr;
  if (g_ui) {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_ui = false;
  }
  if (g_ren) SDL_DestroyRenderer(g_ren);
  if (g_window) SDL_DestroyWindow(g_window);
  g_ren = nullptr;
  g_window = nullptr;
}

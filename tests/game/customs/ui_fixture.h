// The Customs screens drawn in a headless ImGui context (no window, no
// GL): frames with keys and mouse clicks, the texts a frame drew (read
// back from its glyph quads), a recording audio output for the previews,
// a clock of the test's own, and WAV files.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/customs/ryx_customs_ui.h"
#include "mode_fixture.h"

namespace customs_test {

// What the previews did to the audio layer and the game's channels.
struct Recorded {
  int inits = 0, quits = 0, opens = 0, destroys = 0, resumes = 0;
  AudioSpec pcm;
  std::vector<u8> put;  // bytes queued since the last open
  float gain = -1;
  int queued = 1;  // what the stream says it holds
  bool open_fails = false;
  int mute = -1;  // the last mask given
};
inline Recorded g_rec;
inline u64 g_ms = 1000;
inline u64 test_clock() { return g_ms; }

inline ryx::HdOutput const kRecording = {[] { return ++g_rec.inits, true; },
                                         [] { ++g_rec.quits; },
                                         [](AudioSpec const& f) -> AudioStream* {
                                           if (g_rec.open_fails) return nullptr;
                                           ++g_rec.opens;
                                           g_rec.pcm = f;
                                           g_rec.put.clear();
                                           return reinterpret_cast<AudioStream*>(&g_rec);
                                         },
                                         [](AudioStream*) { ++g_rec.destroys; },
                                         [](AudioStream*, void const* data, int bytes) {
                                           auto const* p = static_cast<u8 const*>(data);
                                           g_rec.put.insert(g_rec.put.end(), p, p + bytes);
                                           return true;
                                         },
                                         [](AudioStream*) { return g_rec.queued; },
                                         [](AudioStream*) { return true; },
                                         [](AudioStream*, float) { return true; },
                                         [](AudioStream*, float gain) { return g_rec.gain = gain, true; },
                                         [](AudioStream*) { return ++g_rec.resumes, true; },
                                         [] { return "recorded"; }};
inline ryx::PreviewOutput const kPreviewOutput = {&kRecording,
                                                  [](unsigned mask) { g_rec.mute = static_cast<int>(mask); }};

// A 16-bit mono WAV of seconds at rate frames a second; sample k holds k.
inline void write_wav(std::string const& path, double seconds, int rate = 1000) {
  u32 const frames = static_cast<u32>(seconds * rate);
  Bytes b;
  auto put = [&b](u32 v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
  };
  auto tag = [&b](char const* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF");
  put(36 + 2 * frames, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(static_cast<u32>(rate), 4);
  put(static_cast<u32>(rate) * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(2 * frames, 4);
  for (u32 k = 0; k < frames; ++k) put(k & 0xFFFF, 2);
  game_files::write_file(path, b);
}

// The first sample of the recorded queue (k: it was the k-th of its file).
inline int first_sample() { return g_rec.put.size() < 2 ? -1 : g_rec.put[0] | g_rec.put[1] << 8; }

// One drawn glyph.
struct Glyph {
  char c;
  ImVec2 pos;
};

class CustomsUi : public CustomsMode {
 protected:
  std::vector<Glyph> drawn;  // the last frame's glyphs, '\n' between runs

  void SetUp() override {
    CustomsMode::SetUp();
    game_files::write_file(g_cfg.rom, game_cart().build());
    ryx::romgfx_reset_for_tests();
    g_rec = Recorded{};
    g_ms = 1000;
    ryx::set_preview_output_for_tests(&kPreviewOutput);
    ryx::set_ui_clock_for_tests(test_clock);
    ryx::customs_ui_reset_for_tests();
    g_rec.mute = -1;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    unsigned char* px;
    int tw, th;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  }
  void TearDown() override {
    ryx::customs_ui_reset_for_tests();
    ryx::set_preview_output_for_tests(nullptr);
    ryx::set_ui_clock_for_tests(nullptr);
    ImGui::DestroyContext();
    ryx::romgfx_reset_for_tests();
    CustomsMode::TearDown();
  }

  void size(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }

  // One UI frame; returns the texts it drew.
  std::string frame(int key = -1) {
    ImGuiIO& io = ImGui::GetIO();
    std::memset(io.KeysDown, 0, sizeof io.KeysDown);
    if (key >= 0) io.KeysDown[key] = true;
    ImGui::NewFrame();
    ryx::customs_ui_draw();
    ImGui::Render();
    read_glyphs();
    return text();
  }
  // A key pressed for one frame and let go in the next.
  std::string press(int imgui_key) {
    frame(imgui_key);
    return frame();
  }
  // A click at p: the pointer moves there, the button goes down, then up.
  void click(ImVec2 p) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = p;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    io.MousePos = ImVec2(-1, -1);
  }
  // A click on the first glyph of a drawn text (spaces are not drawn).
  bool click_text(std::string const& label) {
    ImVec2 at;
    if (!find(label, &at)) return false;
    click(ImVec2(at.x + 2, at.y + 4));
    return true;
  }

  std::string text() const {
    std::string s;
    for (Glyph const& g : drawn) s += g.c;
    return s;
  }
  // The drawn text holds what (its spaces aside).
  bool shows(std::string const& what) const { return count(what) > 0; }
  int count(std::string const& what) const {
    std::string needle;
    for (char c : what)
      if (c != ' ') needle += c;
    return count_of(text(), needle);
  }
  bool find(std::string const& what, ImVec2* at) const {
    std::string needle;
    for (char c : what)
      if (c != ' ') needle += c;
    std::size_t i = text().find(needle);
    if (i == std::string::npos) return false;
    *at = drawn[i].pos;
    return true;
  }

 private:
  void read_glyphs() {
    drawn.clear();
    ImFont const* font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, ImFontGlyph const*> by_uv;
    for (ImFontGlyph const& g : font->Glyphs)
      if (g.Visible && g.Codepoint < 128) by_uv[{g.U0, g.V0}] = &g;
    ImDrawData const* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l) {
      ImVector<ImDrawVert> const& v = dd->CmdLists[l]->VtxBuffer;
      for (int i = 0; i + 3 < v.Size; ++i) {
        auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
        ImFontGlyph const* g = it == by_uv.end() ? nullptr : it->second;
        if (g && v[i + 2].uv.x == g->U1 && v[i + 2].uv.y == g->V1 && v[i + 1].uv.x == g->U1 &&
            v[i + 3].uv.y == g->V1) {
          drawn.push_back({static_cast<char>(g->Codepoint), v[i].pos});
          i += 3;
        } else if (!drawn.empty() && drawn.back().c != '\n') {
          drawn.push_back({'\n', v[i].pos});
        }
      }
      drawn.push_back({'\n', ImVec2(0, 0)});
    }
  }
};

}  // namespace customs_test

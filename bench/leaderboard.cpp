// The leaderboards' product-layer time in a song with the board shown: the
// per-frame tracking and the board's draw calls (a fetched board of 50
// rows, the live score moving through it) in a headless ImGui frame, the
// GPU's drawing aside. Figure:
//   leaderboard_frame_us   mean time of one frame (tracking + board)
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cpu/mem.h"
#include "game/core/games.h"
#include "game/core/ryx_paths.h"
#include "game/leaderboard/ryx_leaderboard.h"
#include "game/leaderboard/ryx_leaderboard_state.h"
#include "machine/config.h"

namespace {

void put32(u32 addr, u32 v) { std::memcpy(g_main + (addr & 0x3FFFFF), &v, 4); }

void write(std::string const& path, std::string const& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main() {
  namespace lb = ryx::lb;
  char tmpl[] = "/tmp/stagehand-bench-lb-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = std::string(tmpl) + "/";
  std::string rom(512, '\0');
  write(dir + "game.nds", rom);
  write(dir + "portable.txt", "");
  ryx::Game g = ryx::game_of(dir + "game.nds");
  ryx::set_game_for_tests(&g);
  ryx::set_exe_dir_for_tests(dir);
  g_cfg.window = 1;
  std::string const token(64, 'a');
  write(dir + "userdata/Leaderboard/identity.ini", "name=Bench\ntoken=" + token + "\nlinked=1\nold=\n");
  write(dir + "userdata/RYX/leaderboard.ini", "shown=1\nurl=http://127.0.0.1:1\nsynced=1\n");
  lb::load();

  // a song of stage 1 with its board fetched already
  u32 const chain = 0x02380000, play = 0x02370000;
  u32 a = g.scene_root;
  for (i32 k = 1; k < g.scene_depth; ++k) {
    put32(a, chain + 16 * static_cast<u32>(k));
    a = chain + 16 * static_cast<u32>(k);
  }
  put32(a, g.scene_song);
  put32(g.play_state, play);
  put32(play, 1);
  g_main[(play + g.stage_offset) & 0x3FFFFF] = 1;
  {
    std::lock_guard lock(lb::g_mu);
    lb::Board& b = lb::g_boards[lb::key(1, 1, false)];
    b.requested = b.answered = true;
    for (int i = 0; i < 50; ++i)
      b.entries.push_back({"Player " + std::to_string(i), 500000 - 10000 * i, i + 1});
  }

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 720);
  io.DeltaTime = 1.0f / 60;
  unsigned char* px;
  int tw, th;
  io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);

  int const frames = 20000;
  double total_us = 0;
  for (int f = 0; f < frames; ++f) {
    put32(play + g.score_offset, static_cast<u32>(f * 25));
    auto t0 = std::chrono::steady_clock::now();
    ryx::leaderboard_frame(static_cast<u64>(f));
    ImGui::NewFrame();
    ryx::leaderboard_draw();
    ImGui::Render();
    total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
  ImGui::DestroyContext();
  std::printf("leaderboard_frame_us: %.1f us\n", total_us / frames);
  ryx::set_game_for_tests(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

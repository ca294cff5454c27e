// Game textures read back from OpenGL against a Python decoder: a stand-in
// cartridge with one texture stored LZ77-compressed and one palette of 4
// bytes. Needs an X display (run under Xvfb) and the stand-in games.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/gl.h"
#include "display/render_test.h"
#include "game/core/game_files.h"
#include "game/skins/ryx_romgfx.h"
#include "machine/config.h"

namespace {

int python(std::string const& args) {
  std::string cmd = "python3 " STAGEHAND_SOURCE_DIR "/tests/e2e/game_textures.py " + args;
  return std::system(cmd.c_str());
}

TEST(GameTextureGl, ReadBackEqualsTheDecoder) {
  std::string standin = STAGEHAND_BUILD_DIR "/standin/ryx.nds";
  if (!std::filesystem::exists(standin)) GTEST_SKIP() << "no stand-in games";
  if (!render_gl_open()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
  std::string dir = game_files::temp_folder();
  std::string dump = dir + "variant.nds";
  ASSERT_EQ(python("variant " + standin + " " + dump), 0);
  g_cfg.rom = dump;
  ryx::romgfx_reset_for_tests();

  struct Pair {
    char const* tex;
    char const* pal;
    int w, h;
  };
  // hyouka: its texels LZ77-compressed; combo_num: a palette of 4 bytes
  for (Pair p : {Pair{"hyouka", "hyouka", 256, 64}, Pair{"combo_num", "combo_num", 256, 32}}) {
    std::string want_path = dir + p.tex + ".rgba";
    ASSERT_EQ(python("rgba " + dump + " " + p.tex + " " + p.pal + " 3 " + std::to_string(p.w) + " " +
                     std::to_string(p.h) + " " + want_path),
              0);
    std::vector<u8> want = game_files::read_file(want_path);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(p.w * p.h * 4));

    ::testing::internal::CaptureStderr();
    ryx::GameTex t = ryx::game_texture(p.tex, p.pal, 3, p.w, p.h);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(t.tex, 0u) << log;
    EXPECT_EQ(t.w, p.w);
    EXPECT_EQ(t.h, p.h);
    EXPECT_NE(log.find(std::string("ryx romgfx: ") + p.tex + " (" + p.pal + ") " + std::to_string(p.w) + "x" +
                       std::to_string(p.h) + " from the cartridge\n"),
              std::string::npos)
        << log;

    std::vector<u8> got(want.size());
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl::glGetTextureImage(t.tex, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(got.size()), got.data());
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i] != want[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << p.tex << ": first difference at texel " << first / 4;

    // the cache hands out the same texture
    EXPECT_EQ(ryx::game_texture(p.tex, p.pal, 3, p.w, p.h).tex, t.tex);
  }
  // the cut palette leaves index 2 (the digits' shadow) transparent where
  // the whole palette colours it
  ASSERT_EQ(python("rgba " + standin + " combo_num combo_num 3 256 32 " + dir + "full.rgba"), 0);
  std::vector<u8> full = game_files::read_file(dir + "full.rgba");
  std::vector<u8> cut = game_files::read_file(dir + "combo_num.rgba");
  std::size_t lost = 0;
  for (std::size_t i = 3; i < full.size(); i += 4) lost += full[i] == 255 && cut[i] == 0;
  EXPECT_GT(lost, 0u);
  g_cfg.rom.clear();
  ryx::romgfx_reset_for_tests();
}

}  // namespace

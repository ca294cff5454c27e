// Reading skins: skin.ini, picture candidates, folders and sources.
#include <gtest/gtest.h>

#include "game/skins/ryx_skin_osu.h"
#include "skin_fixture.h"

using namespace skintest;

namespace {

// Feeds short skin.ini texts, pictures in memory and temporary folders to the skin reader and
// compares the settings, the chosen picture and the file keys. ini(), combos() and memory_files()
// keep parsing and picture choice off the disk; the folder test alone writes real files and goes
// through read_skin. Files are stored under file_key(name), so a lookup ignores upper case and the
// kind of slash.
ryx::OsuSkin ini(std::string const& text) {
  ryx::OsuSkin skin;
  ryx::read_skin_ini(text, skin);
  return skin;
}

std::vector<std::array<int, 3>> combos(ryx::OsuSkin const& s) {
  std::vector<std::array<int, 3>> out;
  for (auto const& c : s.combos) out.push_back({c.r, c.g, c.b});
  return out;
}

ryx::Files memory_files(std::vector<std::pair<std::string, Bytes>> entries) {
  ryx::Files f;
  // Each function keeps its own copy of the bytes, so the map stays usable after entries is gone.
  for (auto& [name, data] : entries) f.map[ryx::file_key(name)] = [data] { return data; };
  return f;
}

}  // namespace

TEST(SkinIni, ComboColours) {
  // The colours come in the text order of their keys, which puts Combo10 before Combo2.
  EXPECT_EQ(combos(ini("[Colours]\nCombo1: 255,0,0\nCombo10 : 0, 0, 255\nCombo2:0 ,255 , 0\n")),
            (std::vector<std::array<int, 3>>{{255, 0, 0}, {0, 0, 255}, {0, 255, 0}}));
  // Text order again: Combo, Combo4, Combo4x, whatever the order of the lines. Two numbers are too
  // few for a colour, while text after the third is ignored.
  EXPECT_EQ(combos(ini("[Colours]\r\nCombo3: 12, 34\r\nCombo4: 300,-5,0 // red-ish\r\nCombo4x: 1,2,3 junk\r\n"
                       "Combo4: 7,8,9\r\nCombo:1,1,1\r\nCombX1: 5,5,5\r\nSliderBorder: 1,2,3\r\n")),
            (std::vector<std::array<int, 3>>{{1, 1, 1}, {7, 8, 9}, {1, 2, 3}}));
  // Section names are case-sensitive and Combo keys count only under [Colours], so neither line is
  // used and the four defaults remain.
  EXPECT_EQ(combos(ini("[colours]\nCombo1: 1,2,3\n[Fonts]\nCombo1: 1,2,3\n")),
            (std::vector<std::array<int, 3>>{{255, 192, 0}, {0, 202, 0}, {18, 124, 255}, {242, 24, 57}}));
}

TEST(SkinIni, Fonts) {
  struct Case {
    std::string text;
    std::string prefix;
    int overlap;
  };
  // The overlap is held within -512 to 512, even for a number too long for an int, and a value
  // without digits gives 0, not the default. An empty prefix keeps the default, "//" starts a
  // comment, and only the first colon splits a line. A byte order mark is skipped at the start of
  // later lines too.
  Case const cases[] = {
      {"", "default", -2},
      {"[Fonts]\nHitCircleOverlap: 9999\n", "default", 512},
      {"[Fonts]\nHitCircleOverlap: -9999\n", "default", -512},
      {"[Fonts]\nHitCircleOverlap: abc\n", "default", 0},
      {"[Fonts]\nHitCircleOverlap:  +7px\n", "default", 7},
      {"[Fonts]\nHitCircleOverlap: 99999999999999999999\n", "default", 512},
      {"[Fonts]\nHitCirclePrefix:\n", "default", -2},
      {"[Fonts]\nHitCirclePrefix: fonts//x\n", "fonts", -2},
      {"[Fonts] // numbers\nHitCirclePrefix: Num\\\\Big\n", "Num\\\\Big", -2},
      {"[fonts]\nHitCirclePrefix: nope\n", "default", -2},
      {"[Fonts\nHitCirclePrefix: open\n", "default", -2},
      {"[General]\n\xEF\xBB\xBF[Fonts]\n\xEF\xBB\xBFHitCirclePrefix: bom\n", "bom", -2},
      {"[Fonts]\nHitCirclePrefix nocolon\nHitCirclePrefix : a:b\n", "a:b", -2},
  };
  for (Case const& c : cases) {
    ryx::OsuSkin const s = ini(c.text);
    EXPECT_EQ(s.hitcircle_prefix, c.prefix) << c.text;
    EXPECT_EQ(s.hitcircle_overlap, c.overlap) << c.text;
  }
  EXPECT_EQ(ini("[Fonts]\nScorePrefix: sc\n").score_prefix, "sc");
}

TEST(SkinPictures, Candidates) {
  Bytes const normal = png(solid(4, 3, 1, 0, 0));
  Bytes const dot = png(solid(1, 1, 0, 1, 0));
  Bytes const wide = png(solid(5000, 1, 0, 0, 1));
  struct Case {
    std::vector<std::pair<std::string, Bytes>> files;
    int w;
    int scale;
  };
  // A 1x1 picture ends the search with an empty result, so the good 1x file behind it is not used.
  // A picture that is too wide or cannot be decoded is passed over for the next name. Frame 0 is a
  // candidate, frame 1 is not.
  Case const cases[] = {
      {{{"hitcircle@2x.png", normal}, {"hitcircle.png", dot}}, 4, 2},
      {{{"HitCircle@2X.PNG", normal}}, 4, 2},
      {{{"hitcircle@2x.png", dot}, {"hitcircle.png", normal}}, 0, 1},
      {{{"hitcircle@2x.png", wide}, {"hitcircle.png", normal}}, 4, 1},
      {{{"hitcircle@2x.png", text_bytes("not a picture")}, {"hitcircle-0@2x.png", normal}}, 4, 2},
      {{{"hitcircle-0.png", normal}}, 4, 1},
      {{{"hitcircle@2x.png", {}}, {"hitcircle-1.png", normal}}, 0, 1},
  };
  for (Case const& c : cases) {
    ryx::OsuSkin skin;
    skin.files = memory_files(c.files);
    // A value get() never gives, so a scale left unset would show.
    int scale = 7;
    Img const img = skin.get("hitcircle", &scale);
    EXPECT_EQ(img.w, c.w) << c.files[0].first;
    EXPECT_EQ(scale, c.scale) << c.files[0].first;
  }
  // straight colour becomes premultiplied
  ryx::OsuSkin skin;
  skin.files = memory_files({{"x.png", png(solid(1, 2, 1, 0.5f, 0, 0.4f))}});
  Img const x = skin.get("x");
  ASSERT_EQ(x.h, 2);
  EXPECT_NEAR(x.px[0], 0.4f, 1e-6);
  // Wider tolerance because 0.5 is stored in 8 bits: 128 / 255 * 0.4 is about 0.2008.
  EXPECT_NEAR(x.px[1], 0.2f, 2.5e-3);
  EXPECT_NEAR(x.px[3], 0.4f, 1e-6);
}

TEST(SkinFolder, DepthSourcesAndKeys) {
  TempDir tmp;
  fs::path const root = tmp / "My Skin";
  write_text(root / "skin.ini", "[Fonts]\nHitCirclePrefix: Nums\n");
  write_text(root / "Sub" / "A.png", "a");
  // Files are read down to three folders below the root; the one in "d", a level deeper, must not
  // appear.
  write_text(root / "a" / "b" / "c" / "three.png", "3");
  write_text(root / "a" / "b" / "c" / "d" / "four.png", "4");
  // The folder, a file in it and a name missing from it all lead to the same root.
  for (std::string const& pick :
       {root.string(), (root / "skin.ini").string(), (root / "missing.png").string()}) {
    ryx::OsuSkin skin;
    fs::path source;
    ASSERT_TRUE(ryx::read_skin(pick, skin, source));
    EXPECT_EQ(source, root) << pick;
    std::vector<std::string> keys;
    for (auto const& [k, _] : skin.files.map) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"a/b/c/three.png", "skin.ini", "sub/a.png"}));
    EXPECT_EQ(skin.hitcircle_prefix, "Nums");
    EXPECT_EQ(skin.files.get("SUB\\a.PNG"), text_bytes("a"));
  }
  // an unreadable archive is the one failure
  write_text(tmp / "broken.osk", "PK");
  ryx::OsuSkin skin;
  fs::path source;
  EXPECT_FALSE(ryx::read_skin((tmp / "broken.osk").string(), skin, source));
  // A missing archive fails, unlike missing.png above, which falls back to its folder.
  EXPECT_FALSE(ryx::read_skin((tmp / "absent.zip").string(), skin, source));
}

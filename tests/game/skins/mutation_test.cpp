// A bounded mutation run over the fixture archives: every damaged archive
// is read, its pictures decoded and, for some, its pack made, without a
// crash (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <random>

#include "game/skins/ryx_skin_osu.h"
#include "skin_fixture.h"

using namespace skintest;

namespace {

// Builds one small valid skin archive, damages a fresh copy of it 400 times and takes each copy
// that still opens through the reading steps: file list, root folder, skin.ini, pictures and, at
// indexes divisible by 40, the texture pack. One generator with a fixed seed serves all rounds, so
// a failing round depends on the draws of those before it.
Bytes small_skin_osk() {
  ZipWriter zip;
  zip.add("Small/skin.ini", text_bytes("[Fonts]\nHitCircleOverlap: 3\n[Colours]\nCombo1: 10,20,30\n"));
  zip.add("Small/hitcircle@2x.png", png(disc(24, 11)));
  zip.add("Small/approachcircle.png", png(disc(16, 7, 5)), 0);
  zip.add("Small/default-1.png", png(solid(4, 6, 1, 1, 1)));
  zip.add("Small/sliderb0.png", png(disc(8, 3)));
  zip.add("Small/hit300.png", png(solid(6, 6, 1, 0, 0)), 0);
  return zip.bytes();
}

Bytes mutated(Bytes b, std::mt19937& rng) {
  int const edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !b.empty(); ++e) {
    size_t const at = rng() % b.size();
    switch (rng() % 5) {
      case 0:
        b[at] ^= std::uint8_t(1u << (rng() % 8));
        break;
      case 1:
        b[at] = std::uint8_t(rng());
        break;
      case 2:
        // Drops everything from this byte on. With at == 0 nothing is left, and the loop's empty()
        // test then ends the edits before rng() % 0.
        b.resize(at);
        break;
      case 3:
        b.insert(b.begin() + long(at), std::uint8_t(rng()));
        break;
      default:
        b.erase(b.begin() + long(at));
        break;
    }
  }
  return b;
}

}  // namespace

TEST(SkinMutation, DamagedArchivesNeverCrash) {
  std::mt19937 rng(20261231);
  Bytes const base = small_skin_osk();
  TempDir tmp;
  int readable = 0;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    Bytes const bytes = mutated(base, rng);
    auto archive = std::make_shared<Bytes const>(bytes);
    ryx::OsuSkin skin;
    if (!ryx::zip_files(archive, skin.files)) continue;
    ++readable;
    ryx::strip_root(skin.files);
    Bytes const ini = skin.files.get("skin.ini");
    ryx::read_skin_ini(std::string(ini.begin(), ini.end()), skin);
    // Holds even if the damage emptied or garbled skin.ini, since the default colours stand in.
    ASSERT_FALSE(skin.combos.empty());
    for (char const* name : {"hitcircle", "approachcircle", "default-1", "sliderb0", "hit300"}) {
      int scale = 0;
      Img const img = skin.get(name, &scale);
      // scale starts at 0, so get() has to set it even for a picture it cannot give.
      ASSERT_TRUE(scale == 1 || scale == 2);
      ASSERT_EQ(img.px.size(), size_t(img.w) * img.h * 4);
    }
    if (i % 40 == 0) {
      fs::path const dir = tmp / std::to_string(i);
      fs::create_directories(dir);
      int const n = ryx::make_pack(skin, dir);
      // The returned count must match the files really on disk.
      EXPECT_EQ(size_t(n), names_in(dir).size());
    }
  }
  EXPECT_GT(readable, 40);  // many edits leave the directory readable
}

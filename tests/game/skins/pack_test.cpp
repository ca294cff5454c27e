// The skin's texture pack: which files a skin gives and what the atlases,
// rings, ball and sheets hold.
#include <gtest/gtest.h>

#include <cinttypes>

#include "game/skins/ryx_skin_osu.h"
#include "skin_fixture.h"

using namespace skintest;

namespace {

// Writes a skin to a temporary folder, reads it back, makes its pack and checks the count, names
// and pixels of the files. Pack does all of this in its constructor, so a test only chooses
// pictures and skin.ini text and then looks at count, names() and picture(). The files are named
// by the hashes from skin_hashes() in hex: atlases bare, the ball, judgement and approach sheets
// with "s" in front, the follow circle with "t".
std::string hex(std::uint64_t v) {
  // Sixteen digits and the closing zero byte; the padding keeps leading zeros.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
  return buf;
}

struct Pack {
  // picture() reads the pack's files when it is called, so the folder has to live as long as the
  // Pack.
  TempDir tmp;
  int count = 0;
  ryx::OsuSkin skin;

  explicit Pack(std::vector<std::pair<std::string, Bytes>> const& files, std::string const& ini = "") {
    for (auto const& [name, data] : files) write_bytes(tmp / "skin" / name, data);
    // Written even when empty; the default colours and an overlap of -2 then apply.
    write_text(tmp / "skin" / "skin.ini", ini);
    // make_pack needs the folder to exist: with a missing one it writes nothing and returns 0.
    fs::create_directories(tmp / "pack");
    fs::path source;
    EXPECT_TRUE(ryx::read_skin((tmp / "skin").string(), skin, source));
    count = ryx::make_pack(skin, tmp / "pack");
  }
  std::vector<std::string> names() const { return names_in(tmp / "pack"); }
  Img picture(std::string const& name) const {
    Img img;
    EXPECT_TRUE(ryx::decode_png(ryx::read_file(tmp / "pack" / name, 1 << 30), img)) << name;
    return img;
  }
};

// Straight 8-bit colour of a pixel.
std::array<int, 4> rgba(Img const& img, int x, int y) {
  float const* p = &img.px[(size_t(y) * img.w + x) * 4];
  float const a = p[3];
  // The picture holds premultiplied colour, so it is divided by alpha: 0.5 at alpha 0.5 gives 255.
  // A fully transparent pixel gives 0 instead of dividing by zero.
  auto c = [&](float v) { return a > 0 ? int(std::lround(v / a * 255)) : 0; };
  return {c(p[0]), c(p[1]), c(p[2]), int(std::lround(a * 255))};
}

std::string atlas_name(int row) { return hex(ryx::skin_hashes().atlases[row]) + ".png"; }

}  // namespace

TEST(SkinPack, OnlyAHitCircle) {
  Pack const pack({{"hitcircle.png", png(disc(128, 60))}});
  EXPECT_EQ(pack.count, 12);
  std::vector<std::string> atlases;
  for (int r = 0; r < 12; ++r) atlases.push_back(atlas_name(r));
  // Sorted because the hashes, taken row by row, need not be in the order names() lists them.
  std::sort(atlases.begin(), atlases.end());
  EXPECT_EQ(pack.names(), atlases);
  Img const atlas = pack.picture(atlas_name(0));
  // Four columns and eight rows of 256-pixel cells: cell n lies at column n % 4, row n / 4, so
  // cell 31 is at column 3, row 7.
  ASSERT_EQ(atlas.w, 1024);
  ASSERT_EQ(atlas.h, 2048);
  // row 0 is the yellow atlas: the first default colour (255, 192, 0)
  EXPECT_EQ(rgba(atlas, 128, 128), (std::array<int, 4>{255, 192, 0, 255}));
  EXPECT_EQ(rgba(atlas, 3 * 256 + 128, 7 * 256 + 128)[3], 255);  // cell 31: a circle
  EXPECT_EQ(rgba(atlas, 128, 7 * 256 + 128)[3], 0);              // cells 28-30: no arrows
  // the circle's outermost opaque pixel lies about 121.5 pixels from the centre
  EXPECT_EQ(rgba(atlas, 128 + 119, 128)[3], 255);
  EXPECT_LT(rgba(atlas, 128 + 124, 128)[3], 16);
  EXPECT_EQ(rgba(atlas, 128 + 127, 128)[3], 0);
}

TEST(SkinPack, CompleteSkinGivesTheGoldenSet) {
  Pack const pack(full_skin_pictures(), full_skin_ini());
  EXPECT_EQ(pack.count, 23);
  EXPECT_EQ(pack.names(), full_pack_names());
}

TEST(SkinPack, UnwritableFolderLogsEveryPicture) {
  ryx::OsuSkin skin;
  for (auto const& [name, data] : full_skin_pictures()) {
    // The function owns its bytes and so does not depend on how long the loop's pictures live.
    Bytes const copy = data;
    skin.files.map[ryx::file_key(name)] = [copy] { return copy; };
  }
  ryx::read_skin_ini("", skin);
  TempDir tmp;
  testing::internal::CaptureStderr();
  int const count = ryx::make_pack(skin, tmp / "missing");
  std::string const log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count, 0);
  size_t lines = 0;
  // The ++at steps past the match just found, or find() would return it for ever.
  for (size_t at = 0; (at = log.find("ryx skins: cannot write ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 23u);
}

TEST(SkinPack, NearestColourTieTakesTheEarlier) {
  // both are 100 from the red atlas's (253, 56, 56)
  for (auto [first, second] : {std::pair{66, 46}, std::pair{46, 66}}) {
    Pack const pack({{"hitcircle.png", png(disc(64, 30))}}, "[Colours]\nCombo1: 253,56," +
                                                                std::to_string(first) + "\nCombo2: 253,56," +
                                                                std::to_string(second) + "\n");
    // Blue 66 and 46 both lie 10 from 56, so the squared distances tie. Running both orders shows
    // that the place in the list decides and not the value.
    EXPECT_EQ(rgba(pack.picture(atlas_name(3)), 128, 128), (std::array<int, 4>{253, 56, first, 255}));
  }
}

TEST(SkinPack, ComboNumbers) {
  // a black circle of 243 pixels: the numbers are drawn at their own size
  std::vector<std::pair<std::string, Bytes>> files = {{"hitcircle.png", png(disc(243, 121, 0, 0, 0, 0))}};
  for (int d = 0; d < 10; ++d) {
    if (d != 1) files.emplace_back("default-" + std::to_string(d) + ".png", png(solid(10, 20, 1, 1, 1)));
  }
  // A number with a missing digit is left out whole: cell 10 stays plain although "0" is there.
  Pack const without_one(files);
  Img const a = without_one.picture(atlas_name(0));
  // cells 1 and 10 to 15 hold plain circles; cells 2 to 9 their numbers
  EXPECT_EQ(rgba(a, 256 + 128, 128), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(rgba(a, 2 * 256 + 128, 128), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(rgba(a, 2 * 256 + 128, 2 * 256 + 128), (std::array<int, 4>{0, 0, 0, 255}));  // cell 10

  files.emplace_back("default-1.png", png(solid(10, 20, 1, 1, 1)));
  Pack const all(files);
  Img const b = all.picture(atlas_name(0));
  // cell 10: "1" and "0" of 10 pixels with the default overlap of -2 between
  int const x = 2 * 256 + (256 - 22) / 2, y = 2 * 256 + 128;
  // The number is 10 + 2 + 10 = 22 pixels wide and starts at 512 + 117 = 629. Columns 0 to 9 and
  // 12 to 21 are white, 10 and 11 are the gap, and -1 and 22 check just outside it.
  for (int i = -1; i <= 22; ++i) {
    bool const white = (i >= 0 && i < 10) || (i >= 12 && i < 22);
    EXPECT_EQ(rgba(b, x + i, y)[0], white ? 255 : 0) << i;
  }
}

TEST(SkinPack, SliderBallFrames) {
  // Red carries the frame's number, i / 10, so a pixel of the ball tells which frame was used.
  auto frame = [](int i) { return png(solid(16, 16, i / 10.0f, 0, 1)); };
  struct Case {
    std::vector<int> frames;
    // The frame expected in each of the ball's four cells. The values follow entry i * n / 4,
    // rounded down, of the n frames present: ten frames give 0, 2, 5, 7, and the three frames 1,
    // 4, 9 give entries 0, 0, 1, 2, that is 1, 1, 4, 9.
    std::array<int, 4> picks;
  };
  Case const cases[] = {
      {{3}, {3, 3, 3, 3}}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 2, 5, 7}}, {{1, 4, 9}, {1, 1, 4, 9}}};
  for (Case const& c : cases) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (int f : c.frames) files.emplace_back("sliderb" + std::to_string(f) + ".png", frame(f));
    Pack const pack(files);
    // Without a hit circle no atlas is made, so the ball is the only file.
    EXPECT_EQ(pack.count, 1);
    Img const ball = pack.picture("s" + hex(ryx::skin_hashes().ball) + ".png");
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(rgba(ball, 128 + 256 * i, 128)[0], int(std::lround(c.picks[i] / 10.0f * 255))) << i;
    }
  }
  // An unnumbered picture serves as well as numbered frames.
  Pack const plain({{"sliderb.png", frame(5)}});
  EXPECT_EQ(plain.count, 1);
}

TEST(SkinPack, SheetsAndTransparentPictures) {
  Bytes const clear = png(solid(20, 20, 1, 1, 1, 0));
  // Pictures that exist but show nothing count as absent: no sheet is written.
  Pack const none({{"hit300.png", clear}, {"hit100.png", clear}, {"hit50.png", clear}, {"hit0.png", clear}});
  EXPECT_EQ(none.count, 0);
  // One visible picture is enough for all three sheets, and frame 0 of an animation stands in for
  // a missing hit50.png.
  Pack const one(
      {{"hit300.png", clear}, {"hit100.png", clear}, {"hit50-0.png", png(solid(20, 10, 1, 0, 0))}});
  EXPECT_EQ(one.count, 3);  // the three judgement sheets
  Img const sheet = one.picture("s" + hex(ryx::skin_hashes().judge[0]) + ".png");
  // The middle of the rectangle from (137, 10) to (182, 53) at 8 pixels a unit, which is pixel
  // (1276, 252).
  EXPECT_EQ(rgba(sheet, 8 * (137 + 182) / 2, 8 * (10 + 53) / 2), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(rgba(sheet, 8 * 32, 8 * 32)[3], 0);
}

TEST(SkinPack, FollowCircleMask) {
  Pack const black({{"sliderfollowcircle.png", png(disc(64, 30, 20, 0, 0, 0))}});
  ASSERT_EQ(black.count, 1);
  Img const mask = black.picture("t" + hex(ryx::skin_hashes().follow) + ".png");
  // Black has no brightest colour to raise to white, so red must stay exactly 0; a NaN would fail
  // here too.
  for (size_t i = 0; i < mask.px.size(); i += 4) ASSERT_EQ(mask.px[i], 0.0f);
  // the brightest colour becomes white, the ring's median radius 349.2624 / 2 pixels
  Pack const orange({{"sliderfollowcircle.png", png(disc(64, 30, 20, 1, 0.5f, 0))}});
  Img const white = orange.picture("t" + hex(ryx::skin_hashes().follow) + ".png");
  EXPECT_EQ(rgba(white, 256 + 170, 256), (std::array<int, 4>{255, 255, 255, 255}));
  // median_ring gives a share of half the width, so 256 turns it into pixels of this mask: about
  // 174.6 expected.
  EXPECT_NEAR(ryx::median_ring(white) * 256, 349.2624f / 2, 2.0f);
}

TEST(SkinPack, ApproachRingsOnTheGameRadius) {
  Pack const pack({{"approachcircle.png", png(disc(128, 62, 56))}});
  ASSERT_EQ(pack.count, 3);
  // the ring's median opaque radius lands on the game ring's radius, around its centre
  float const radius[3] = {61.0328f, 45.0111f, 29.0689f};
  // In units of 8 pixels like the radii: the centres are pixels 508, 380 and 252, the radii about
  // 488, 360 and 233 pixels.
  float const centre[3] = {63.5f * 8, 47.5f * 8, 31.5f * 8};
  for (int i = 0; i < 3; ++i) {
    Img const ring = pack.picture("s" + hex(ryx::skin_hashes().approach[i]) + ".png");
    std::vector<float> r = ryx::radii(ring, centre[i], centre[i]);
    // Puts the median in the middle place without sorting the rest.
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    EXPECT_NEAR(r[r.size() / 2], radius[i] * 8, 1.5f) << i;
  }
}

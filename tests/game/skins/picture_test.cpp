// Picture operations: resampling, placing and the ring measures, against
// values worked out by hand (tolerance 1e-5 unless stated).
#include <gtest/gtest.h>

#include "game/skins/ryx_skin_osu.h"
#include "skin_fixture.h"

using namespace skintest;

namespace {

// Builds small float pictures in memory, runs one picture operation on them and compares the
// result pixel by pixel. at() finds a pixel's four floats in row order, expect_pixel compares them
// within kTol, and expect_valid checks the bounds that premultiplied colour must keep. Flat or
// tiny sources let the expected values be worked out from the coordinates.
constexpr float kTol = 1e-5f;

float const* at(Img const& img, int x, int y) { return &img.px[(size_t(y) * img.w + x) * 4]; }

// Expects premultiplied values: red at half alpha is 0.5, 0, 0, 0.5.
void expect_pixel(Img const& img, int x, int y, float r, float g, float b, float a) {
  float const* p = at(img, x, y);
  EXPECT_NEAR(p[0], r, kTol) << x << "," << y;
  EXPECT_NEAR(p[1], g, kTol) << x << "," << y;
  EXPECT_NEAR(p[2], b, kTol) << x << "," << y;
  EXPECT_NEAR(p[3], a, kTol) << x << "," << y;
}

// Every value valid premultiplied colour: 0 <= colour <= alpha <= 1.
void expect_valid(Img const& img) {
  for (size_t i = 0; i < img.px.size(); i += 4) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(img.px[i + 3], 0.0f);
    ASSERT_LE(img.px[i + 3], 1.0f);
    for (int c = 0; c < 3; ++c) {
      ASSERT_GE(img.px[i + c], 0.0f);
      ASSERT_LE(img.px[i + c], img.px[i + 3]);
    }
  }
}

}  // namespace

TEST(SkinPicture, ResizeOwnSizeAndClamps) {
  Img const src = disc(9, 4, 0, 0.5f, 0.25f, 1);
  Img const same = ryx::resize(src, 9, 9);
  // Compared exactly: a picture asked for at its own size must come back unchanged.
  EXPECT_EQ(same.px, src.px);
  // Sides below 1 become 1, and sides above 4096 become 4096.
  Img const thin = ryx::resize(src, 0, -3);
  EXPECT_EQ(thin.w, 1);
  EXPECT_EQ(thin.h, 1);
  EXPECT_EQ(ryx::resize(src, 5000, 2).w, 4096);
}

TEST(SkinPicture, ConstantStaysConstant) {
  // the normalised weights sum to 1 at every position, edges included
  Img const src = solid(37, 23, 0.2f, 0.6f, 1.0f, 0.5f);
  for (auto [w, h] : {std::pair{91, 11}, std::pair{5, 60}, std::pair{37, 7}}) {
    Img const r = ryx::resize(src, w, h);
    ASSERT_EQ(r.w, w);
    ASSERT_EQ(r.h, h);
    for (int y = 0; y < h; ++y) {
      // Straight 0.2, 0.6, 1.0 at alpha 0.5 is 0.1, 0.3, 0.5 when premultiplied.
      for (int x = 0; x < w; ++x) expect_pixel(r, x, y, 0.1f, 0.3f, 0.5f, 0.5f);
    }
  }
}

TEST(SkinPicture, OnePixelCentredFillsTheSquare) {
  Img dst = ryx::img_blank(16, 16);
  ryx::centred(dst, solid(1, 1, 1, 1, 1), 8, 8, 10);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Size 10 around 8 covers 3 up to but not including 13.
      bool const in = x >= 3 && x < 13 && y >= 3 && y < 13;
      expect_pixel(dst, x, y, in, in, in, in);
    }
  }
}

TEST(SkinPicture, EnlargedDiscStaysValid) {
  // the kernel's negative lobes would overshoot at the hard edge
  Img const big = ryx::resize(disc(24, 9, 0, 1, 0.5f, 0), 200, 200);
  expect_valid(big);
  Img const ring = ryx::resize(disc(64, 30, 20, 1, 1, 1), 17, 300);
  expect_valid(ring);
  float max_a = 0;
  for (size_t i = 3; i < big.px.size(); i += 4) max_a = std::max(max_a, big.px[i]);
  // Keeping values in range must not dim the disc: its inside still reaches full alpha.
  EXPECT_EQ(max_a, 1.0f);
}

TEST(SkinPicture, CentredAtTheOriginShowsTheLowerRightQuarter) {
  Img src = ryx::img_blank(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      float* p = &src.px[(size_t(y) * 4 + x) * 4];
      p[0] = (x + 4 * y) / 16.0f;
      p[3] = 1;
    }
  }
  Img dst = ryx::img_blank(6, 6);
  // The square runs from -2 to 2, so pixel (0, 0) shows source pixel (2, 2), whose red is (2 + 8)
  // / 16 = 0.625.
  ryx::centred(dst, src, 0, 0, 4);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      bool const in = x < 2 && y < 2;
      expect_pixel(dst, x, y, in ? (x + 2 + 4 * (y + 2)) / 16.0f : 0, 0, 0, in);
    }
  }
}

TEST(SkinPicture, FittedKeepsTheAspectAndCentres) {
  Img dst = ryx::img_blank(100, 100);
  ryx::fitted(dst, solid(100, 50, 1, 0, 0), 0, 0, 100, 100);
  for (int y = 0; y < 100; ++y) {
    // At full width the 2:1 picture is 50 rows high, which leaves 25 empty above and below.
    bool const in = y >= 25 && y < 75;
    expect_pixel(dst, 0, y, in, 0, 0, in);
    expect_pixel(dst, 99, y, in, 0, 0, in);
  }
}

TEST(SkinPicture, PlaceUsesTheOverRule) {
  Img dst = solid(2, 1, 0, 0, 1, 1);
  // The first source column falls outside at x = -1 and is dropped. The other two leave 1 - 0.25 =
  // 0.75 of the blue.
  ryx::place(dst, solid(3, 1, 1, 0, 0, 0.25f), -1, 0);
  expect_pixel(dst, 0, 0, 0.25f, 0, 0.75f, 1);
  expect_pixel(dst, 1, 0, 0.25f, 0, 0.75f, 1);
}

TEST(SkinPicture, RadiiAndMedianRing) {
  Img half = ryx::img_blank(2, 1);
  half.px[3] = 0.5f;  // exactly one half does not count
  half.px[7] = 0.51f;
  EXPECT_EQ(ryx::radii(half, 0, 0), std::vector<float>{std::hypot(1.5f, 0.5f)});

  // With no opaque pixel to measure, the answer is 1.
  EXPECT_EQ(ryx::median_ring(ryx::img_blank(10, 10)), 1.0f);

  Img one = ryx::img_blank(100, 100);
  one.px[(49 * 100 + 49) * 4 + 3] = 1;
  // The pixel lies 0.707 from the centre, a share of 0.014 of 50, so the lower limit of 0.1
  // applies.
  EXPECT_FLOAT_EQ(ryx::median_ring(one), 0.1f);

  // four opaque pixels at 1, 2, 3 and 4 from the centre (20, 10) of 40 x 20
  Img four = ryx::img_blank(40, 20);
  for (int d = 1; d <= 4; ++d) four.px[(size_t(9) * 40 + 19 + d) * 4 + 3] = 1;
  // pixel centres lie 0.5 off the row's middle: distances hypot(d - 0.5, 0.5)
  std::vector<float> r = ryx::radii(four, 20, 10);
  ASSERT_EQ(r.size(), 4u);
  // Of four distances the median is the third, entry 4 / 2, divided by 20, half the width.
  EXPECT_FLOAT_EQ(ryx::median_ring(four), std::hypot(2.5f, 0.5f) / 20);
}

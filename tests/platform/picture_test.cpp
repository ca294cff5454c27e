// PNG through stb_image and our encoder, BMP and WAV through SDL2.
#include "platform/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/wav.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

// Bytes step by 7, which repeats every 256 bytes, so i >> 9 adds one more every 512. Byte 0 is 0
// while byte 512 is 3584 + 1, stored as 1. Data moved by a whole 512 bytes therefore does not
// compare equal.
std::vector<std::uint8_t> pattern(int w, int h, int channels) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * channels);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return px;
}

// Gives each test a folder of its own, since the loaders under test take paths.
class Files : public testing::Test {
 protected:
  void write(fs::path const& p, std::vector<std::uint8_t> const& b) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // a loader opens it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<char const*>(b.data()), b.size());
  }
  temp_files::Folder folder{"picture_test"};
  fs::path const dir = folder.path;
};

TEST(Png, EncodedPicturesDecodeToTheSamePixels) {
  // 200 x 200 RGBA needs several stored blocks of 65,535 bytes
  for (auto [w, h] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{200, 200}, std::pair{17, 301}}) {
    auto rgba = pattern(w, h, 4);
    // PNG puts a filter byte before each row, so 200 x 200 comes to 200 * 801 = 160,200 bytes:
    // more than two stored blocks hold, and within three.
    auto file = png_encode(w, h, 4, rgba.data());
    Picture pic;
    std::string why;
    ASSERT_TRUE(png_decode(file.data(), file.size(), &pic, &why)) << w << "x" << h << ": " << why;
    EXPECT_EQ(pic.w, w);
    EXPECT_EQ(pic.h, h);
    // Alpha varies from pixel to pixel, so this also shows that colours are not multiplied by it
    // on the way.
    EXPECT_EQ(pic.rgba, rgba) << w << "x" << h;
  }
  auto rgb = pattern(5, 4, 3);
  auto file = png_encode(5, 4, 3, rgb.data());
  Picture pic;
  ASSERT_TRUE(png_decode(file.data(), file.size(), &pic));
  // Three bytes per pixel went in and four come out, hence the two strides. The decoder fills the
  // missing alpha with 255.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(std::memcmp(&pic.rgba[4 * i], &rgb[3 * i], 3), 0) << i;
    EXPECT_EQ(pic.rgba[4 * i + 3], 255) << i;
  }
}

TEST(Png, EncoderRefusesBadArguments) {
  std::uint8_t px[16] = {};
  // Refusal is an empty vector. The three calls have one bad argument each: a negative width, an
  // unsupported channel count, and no pixels for a picture that has some.
  EXPECT_TRUE(png_encode(-1, 1, 4, px).empty());
  EXPECT_TRUE(png_encode(1, 1, 2, px).empty());
  EXPECT_TRUE(png_encode(2, 2, 4, nullptr).empty());
}

TEST(Png, DecoderRefusesWhatIsNoUsablePng) {
  auto ok = png_encode(4, 4, 4, pattern(4, 4, 4).data());
  // Half of the file still has the PNG signature and header, so a check of the first bytes alone
  // would let it through.
  auto cut = std::vector<std::uint8_t>(ok.begin(), ok.begin() + static_cast<long>(ok.size() / 2));
  // One row, one pixel over the limit, so the width is the only thing wrong with it.
  auto wide =
      png_encode(kPictureMaxSide + 1, 1, 4, std::vector<std::uint8_t>((kPictureMaxSide + 1) * 4).data());
  auto empty = png_encode(0, 0, 4, nullptr);
  std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    char const* what;
    std::vector<std::uint8_t> bytes;
  };
  for (auto const& c : std::vector<Case>{{"cut short", cut},
                                         {"one pixel too wide", wide},
                                         {"no pixels", empty},
                                         {"a BMP", bmp},
                                         {"nothing", {}}}) {
    Picture pic;
    // A stale value that a failed decode must reset, so that callers never see an old size beside
    // empty pixels.
    pic.w = 9;
    std::string why;
    EXPECT_FALSE(png_decode(c.bytes.data(), c.bytes.size(), &pic, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    EXPECT_EQ(pic.w, 0) << c.what;
    EXPECT_TRUE(pic.rgba.empty()) << c.what;
  }
}

TEST_F(Files, PngAndBmpFiles) {
  auto rgba = pattern(6, 5, 4);
  write(dir / "a.png", png_encode(6, 5, 4, rgba.data()));
  Picture pic;
  ASSERT_TRUE(png_load((dir / "a.png").string(), &pic));
  EXPECT_EQ(pic.rgba, rgba);
  std::string why;
  // The message has to name the file, as the caller may have tried several.
  EXPECT_FALSE(png_load((dir / "none.png").string(), &pic, &why));
  EXPECT_NE(why.find("none.png"), std::string::npos);

  Picture src{6, 5, rgba};
  auto bmp = bmp_encode(src);
  ASSERT_FALSE(bmp.empty());
  EXPECT_EQ(bmp[0], 'B');
  write(dir / "a.bmp", bmp);
  Picture back;
  ASSERT_TRUE(bmp_load((dir / "a.bmp").string(), &back, &why)) << why;
  EXPECT_EQ(back.w, 6);
  EXPECT_EQ(back.h, 5);
  // All four channels and the row order survive, so the BMP carries alpha as well.
  EXPECT_EQ(back.rgba, rgba);

  EXPECT_FALSE(bmp_load((dir / "a.png").string(), &back, &why));
  // back still held the picture from the load above; a failed load empties it.
  EXPECT_TRUE(back.rgba.empty());
  // A 2 x 2 picture needs 2 * 2 * 4 = 16 bytes. With three, the encoder must refuse instead of
  // reading past the end.
  EXPECT_TRUE(bmp_encode(Picture{2, 2, std::vector<std::uint8_t>(3)}).empty());
}

// A canonical WAV file: format tag 1 (PCM) or 3 (float).
std::vector<std::uint8_t> wav(int tag, int channels, int rate, int bits,
                              std::vector<std::uint8_t> const& data) {
  std::vector<std::uint8_t> f;
  // 44 bytes of header: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the head of the data
  // chunk.
  f.reserve(44 + data.size());
  auto u32 = [&](std::uint32_t v) {
    // Lowest byte first, as WAV stores its numbers, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint32_t v) {
    f.push_back(static_cast<std::uint8_t>(v));
    f.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag4 = [&](char const* t) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(t[i]));
  };
  // Bytes per frame, one sample for each channel: six channels of 16 bits give 12.
  int block = channels * bits / 8;
  tag4("RIFF");
  // This size leaves out the tag and the size field themselves, so it is 44 - 8 = 36 plus the
  // data.
  u32(static_cast<std::uint32_t>(36 + data.size()));
  tag4("WAVE");
  tag4("fmt ");
  u32(16);
  u16(tag);
  u16(channels);
  u32(rate);
  u32(rate * block);
  u16(block);
  u16(bits);
  tag4("data");
  u32(static_cast<std::uint32_t>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Copied with memcpy since the byte buffer holds no int16_t objects. An odd last byte would be
// dropped.
std::vector<std::int16_t> s16(std::vector<std::uint8_t> const& b) {
  std::vector<std::int16_t> v(b.size() / 2);
  std::memcpy(v.data(), b.data(), v.size() * 2);
  return v;
}

TEST_F(Files, WavFilesBecomeSixteenBitOrFloatStereoOrMono) {
  // 16-bit stereo passes as it is
  std::vector<std::uint8_t> pcm16 = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
  // Two frames with the samples 1, -1, -32768 and 32767, so both ends of the range are covered.
  write(dir / "s16.wav", wav(1, 2, 44100, 16, pcm16));
  AudioSpec pcm;
  std::vector<std::uint8_t> samples;
  std::string why;
  ASSERT_TRUE(wav_load((dir / "s16.wav").string(), &pcm, &samples, &why)) << why;
  EXPECT_EQ(pcm.format, kAudioS16);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.freq, 44100);
  EXPECT_EQ(samples, pcm16);

  // 8-bit mono becomes 16-bit mono
  write(dir / "u8.wav", wav(1, 1, 22050, 8, {0x80, 0xFF, 0x00}));
  ASSERT_TRUE(wav_load((dir / "u8.wav").string(), &pcm, &samples, &why)) << why;
  EXPECT_EQ(pcm.format, kAudioS16);
  EXPECT_EQ(pcm.channels, 1);
  EXPECT_EQ(pcm.freq, 22050);
  auto v = s16(samples);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], 0);
  // Unsigned 8-bit audio has its zero at 0x80. 0xFF is 127 steps above it, and 127 * 256 = 32,512;
  // the loose bound leaves room for how the converter scales the top value.
  EXPECT_GT(v[1], 32000);
  EXPECT_EQ(v[2], -32768);

  // float stays float
  float f[2] = {0.5f, -0.25f};
  std::vector<std::uint8_t> fb(8);
  std::memcpy(fb.data(), f, 8);
  write(dir / "f32.wav", wav(3, 2, 48000, 32, fb));
  ASSERT_TRUE(wav_load((dir / "f32.wav").string(), &pcm, &samples, &why)) << why;
  EXPECT_EQ(pcm.format, kAudioF32);
  // Compared byte for byte, so the samples were neither rounded nor rescaled. The vector is reused
  // between loads, and each load replaces what it held.
  EXPECT_EQ(samples, fb);

  // six channels are mixed down to two
  write(dir / "six.wav", wav(1, 6, 48000, 16, std::vector<std::uint8_t>(6 * 2 * 10)));
  ASSERT_TRUE(wav_load((dir / "six.wav").string(), &pcm, &samples, &why)) << why;
  EXPECT_EQ(pcm.channels, 2);
  // Ten frames of two channels with two bytes each are 40 bytes, down from 120.
  EXPECT_EQ(samples.size(), 10u * 2 * 2);

  // The tag is right, but the file ends inside the size field that follows it.
  write(dir / "junk.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  EXPECT_FALSE(wav_load((dir / "junk.wav").string(), &pcm, &samples, &why));
  EXPECT_FALSE(why.empty());
  // A failed load also clears the samples of the previous file.
  EXPECT_TRUE(samples.empty());
  // The reason is optional and may be left out.
  EXPECT_FALSE(wav_load((dir / "none.wav").string(), &pcm, &samples));
}

}  // namespace

// The PNG writer: file structure (chunks, CRCs, stored deflate blocks),
// decoding by stb_image and by Python's zlib, and failed writes.
#include "display/png.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stb/stb_image.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "video/scene.h"

namespace {

// The extra parentheses-free form works because the second iterator is a value-initialised end
// marker. A file that cannot be opened gives an empty vector, which chunks() then reports as a
// missing signature.
std::vector<u8> read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// PNG lengths, sizes and checksums are big-endian: 00 00 01 80 reads as 384.
u32 be32(u8 const* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

struct Chunk {
  std::string type;
  std::vector<u8> data;
  u32 crc;
};

// Splits a PNG into chunks, checking the signature and every CRC.
std::vector<Chunk> chunks(std::vector<u8> const& f) {
  static u8 const kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<Chunk> out;
  EXPECT_GE(f.size(), 8u);
  if (f.size() < 8 || std::memcmp(f.data(), kSig, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return out;
  }
  size_t at = 8;
  // Twelve bytes is the smallest chunk: a 4-byte length, a 4-byte type, no data and a 4-byte CRC.
  while (at + 12 <= f.size()) {
    u32 n = be32(&f[at]);
    Chunk c;
    c.type.assign(reinterpret_cast<char const*>(&f[at + 4]), 4);
    c.data.assign(f.begin() + static_cast<long>(at + 8), f.begin() + static_cast<long>(at + 8 + n));
    c.crc = be32(&f[at + 8 + n]);
    // The CRC covers the type and the data but not the length field, hence the start at offset 4
    // and the count n + 4.
    u32 want = static_cast<u32>(crc32(0, &f[at + 4], n + 4));
    EXPECT_EQ(c.crc, want) << c.type;
    out.push_back(c);
    at += 12 + n;
  }
  // Leftover bytes after the last whole chunk, too few to make another, fail here.
  EXPECT_EQ(at, f.size());
  return out;
}

// Lengths and final flags of the stored blocks of a zlib stream.
struct Blocks {
  std::vector<u32> lengths;
  std::vector<bool> final;
  bool ok = true;
};

// Walks the blocks without inflating anything. A wrong header bit or length complement clears ok
// but the walk goes on, so the lengths can still be compared; a bad zlib header or a stream that
// ends too early returns at once with what was collected.
Blocks stored_blocks(std::vector<u8> const& z) {
  Blocks b;
  if (z.size() < 6 || z[0] != 0x78 || z[1] != 0x01) {
    b.ok = false;
    return b;
  }
  size_t at = 2;
  for (;;) {
    if (at + 5 > z.size()) {
      b.ok = false;
      return b;
    }
    // Bit 0 marks the final block and bits 1 and 2 hold the block type, which is 0 for stored
    // data. LEN and its complement NLEN follow in little-endian order: FF FF 00 00 announces
    // 65,535 bytes.
    u8 head = z[at];
    u32 len = z[at + 1] | u32(z[at + 2]) << 8;
    u32 nlen = z[at + 3] | u32(z[at + 4]) << 8;
    if ((head & 6) != 0 || (len ^ 0xFFFF) != nlen) b.ok = false;
    b.lengths.push_back(len);
    b.final.push_back(head & 1);
    at += 5 + len;
    if (head & 1) break;
  }
  // Only the 4-byte Adler-32 may follow the final block. A length that overshoots the stream also
  // ends up here or at the size test in the loop.
  if (at + 4 != z.size()) b.ok = false;
  return b;
}

// The same seed gives the same bytes on each run. A zero width or height gives an empty vector,
// whose data() may be null.
std::vector<u8> pattern(int w, int h, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<u8> px(static_cast<size_t>(w) * h * channels);
  for (u8& v : px) v = static_cast<u8>(rng());
  return px;
}

std::string out_path(char const* name) { return test_out_dir() + "/" + name; }

// Each row is written as a filter byte and 256 * 3 colour bytes, so the raw data is 769 * 384 =
// 295,296 bytes. Four full blocks take 262,140 of them and the fifth holds the remaining 33,156.
TEST(Png, ScreenshotSizeHasFiveStoredBlocks) {
  std::string path = out_path("png_256x384.png");
  std::vector<u8> px = pattern(256, 384, 3, 1);
  ASSERT_TRUE(write_png(path, 256, 384, px.data()));
  std::vector<Chunk> c = chunks(read_file(path));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].type, "IHDR");
  ASSERT_EQ(c[0].data.size(), 13u);
  EXPECT_EQ(be32(&c[0].data[0]), 256u);
  EXPECT_EQ(be32(&c[0].data[4]), 384u);
  // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
  // interlacing.
  EXPECT_EQ(std::vector<u8>(c[0].data.begin() + 8, c[0].data.end()), (std::vector<u8>{8, 2, 0, 0, 0}));
  EXPECT_EQ(c[1].type, "IDAT");
  EXPECT_EQ(c[2].type, "IEND");
  EXPECT_TRUE(c[2].data.empty());
  // IEND has no data, so its CRC depends on the type alone and is a constant.
  EXPECT_EQ(c[2].crc, 0xAE426082u);
  Blocks b = stored_blocks(c[1].data);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.lengths, (std::vector<u32>{65535, 65535, 65535, 65535, 33156}));
  EXPECT_EQ(b.final, (std::vector<bool>{false, false, false, false, true}));
  // The Adler-32 at the end matches the raw data.
  std::vector<u8> raw;
  for (int y = 0; y < 384; ++y) {
    // Filter type 0 in front of the row means that its bytes are stored unchanged.
    raw.push_back(0);
    raw.insert(raw.end(), px.begin() + y * 768, px.begin() + (y + 1) * 768);
  }
  EXPECT_EQ(raw.size(), 295296u);
  u32 adler = static_cast<u32>(adler32(1, raw.data(), static_cast<uInt>(raw.size())));
  EXPECT_EQ(be32(&c[1].data[c[1].data.size() - 4]), adler);
}

// Covers a raw size that exactly fills one block, one that spills a single byte into a second, and
// an empty picture, which still needs one final block of length 0.
TEST(Png, BlockBoundaries) {
  struct Case {
    int w, h;
    std::vector<u32> lengths;
  };
  // 1456 x 15: (1456*3 + 1) * 15 = 65,535 bytes; 1 x 16384: 65,536.
  Case const cases[] = {{1456, 15, {65535}}, {1, 16384, {65535, 1}}, {0, 0, {0}}};
  for (Case const& k : cases) {
    std::string path = out_path("png_blocks.png");
    std::vector<u8> px = pattern(k.w, k.h, 3, 2);
    ASSERT_TRUE(write_png(path, k.w, k.h, px.data()));
    std::vector<Chunk> c = chunks(read_file(path));
    ASSERT_EQ(c.size(), 3u);
    Blocks b = stored_blocks(c[1].data);
    EXPECT_TRUE(b.ok) << k.w << "x" << k.h;
    EXPECT_EQ(b.lengths, k.lengths) << k.w << "x" << k.h;
    EXPECT_TRUE(b.final.back());
  }
}

// The sizes include rows that are not a multiple of four bytes (17 * 3 = 51) and, for RGBA, a
// picture of several blocks: (300 * 4 + 1) * 230 = 276,230 raw bytes.
TEST(Png, DecodesWithStbAndPythonZlibToTheSamePixels) {
  struct Case {
    int w, h, channels;
  };
  Case const cases[] = {{256, 384, 3}, {17, 5, 3}, {1, 1, 3}, {64, 40, 4}, {300, 230, 4}};
  for (Case const& k : cases) {
    std::string path = out_path("png_decode.png");
    std::vector<u8> px = pattern(k.w, k.h, k.channels, static_cast<unsigned>(k.w * 7 + k.h));
    if (k.channels == 3)
      ASSERT_TRUE(write_png(path, k.w, k.h, px.data()));
    else
      ASSERT_TRUE(write_png_rgba(path, k.w, k.h, px.data()));
    int w = 0, h = 0, n = 0;
    // The last argument fixes the channels of the returned pixels, while n receives the number in
    // the file. Checking n therefore shows that the writer stored RGB or RGBA as asked.
    stbi_uc* got = stbi_load(path.c_str(), &w, &h, &n, k.channels);
    ASSERT_NE(got, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, k.w);
    EXPECT_EQ(h, k.h);
    EXPECT_EQ(n, k.channels);
    EXPECT_EQ(std::memcmp(got, px.data(), px.size()), 0) << k.w << "x" << k.h;
    stbi_image_free(got);

    std::string raw = out_path("png_decode.raw");
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(px.data(), 1, px.size(), f);
    // Closing flushes the buffered pixels to disk before the Python process opens the file.
    std::fclose(f);
    std::string cmd =
        "python3 " + std::string(STAGEHAND_SOURCE_DIR) + "/tests/display/png_check.py " + path + " " + raw;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
}

bool exists(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The parent folder does not exist, so the file cannot be created; the writer has to return false
// and name the path in its log.
TEST(Png, UnwritablePathIsLoggedAndLeavesNoFile) {
  std::string path = out_path("no such folder/shot.png");
  std::vector<u8> px = pattern(4, 4, 3, 3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_png(path, 4, 4, px.data()));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cannot write " + path), std::string::npos) << log;
  EXPECT_FALSE(exists(path));
}

TEST(Png, ShortWriteIsLoggedAndThePartialFileRemoved) {
  std::string path = out_path("png_short.png");
  // A file from an earlier run must not be what exists() finds at the end.
  std::remove(path.c_str());
  std::vector<u8> px = pattern(256, 384, 3, 4);
  // A file size limit makes the write come up short (EFBIG instead of the
  // signal).
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered, which lets the process raise it again afterwards. The picture
  // needs over 295,000 bytes, far more than 10,000.
  small.rlim_cur = 10000;
  // SIGXFSZ ends the process by default, so it has to be ignored before the limit takes effect.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  bool ok = write_png(path, 256, 384, px.data());
  std::string log = testing::internal::GetCapturedStderr();
  // The limit and the handler are restored ahead of the checks, so that a failing check does not
  // leave later tests under the small limit.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("cannot write " + path), std::string::npos) << log;
  EXPECT_FALSE(exists(path));
}

}  // namespace

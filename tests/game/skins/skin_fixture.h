// Fixtures of the skins tests and benchmark: temporary folders, pictures
// made in code, a small ZIP writer with knobs for damaged archives, and
// whole osu! skins.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/skins/ryx_skin_osu.h"
#include "machine/config.h"

namespace skintest {

namespace fs = std::filesystem;
using ryx::Bytes;
using ryx::Img;

// A fresh empty folder under the system's temporary folder, removed at the end.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/skins_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  fs::path operator/(std::string const& name) const { return path / name; }
};

// A skins folder beside a dump (g_cfg.rom) in a temporary folder.
struct SkinsHome {
  TempDir tmp;
  SkinsHome() {
    g_cfg.rom = (tmp / "game.nds").string();
    g_cfg.ports.clear();
    fs::create_directories(tmp / "skins");
  }
  fs::path skins() const { return tmp / "skins"; }
  std::string skins_text() const { return skins().generic_string(); }
};

inline void write_bytes(fs::path const& p, Bytes const& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<char const*>(b.data()), std::streamsize(b.size()));
}

inline void write_text(fs::path const& p, std::string const& s) { write_bytes(p, Bytes(s.begin(), s.end())); }

inline Bytes text_bytes(std::string const& s) { return Bytes(s.begin(), s.end()); }

// w x h of one straight (not premultiplied) colour.
inline Img solid(int w, int h, float r, float g, float b, float a = 1) {
  Img img = ryx::img_blank(w, h);
  for (size_t i = 0; i < img.px.size(); i += 4) {
    img.px[i] = r * a;
    img.px[i + 1] = g * a;
    img.px[i + 2] = b * a;
    img.px[i + 3] = a;
  }
  return img;
}

// An opaque disc (or ring from inner to outer radius, in pixels) of colour
// (r, g, b) on transparency, centred in a w x w picture, hard-edged.
inline Img disc(int w, float outer, float inner = 0, float r = 1, float g = 1, float b = 1) {
  Img img = ryx::img_blank(w, w);
  for (int y = 0; y < w; ++y) {
    for (int x = 0; x < w; ++x) {
      float const d = std::hypot(x + 0.5f - w * 0.5f, y + 0.5f - w * 0.5f);
      if (d <= outer && d >= inner) {
        float* p = &img.px[(size_t(y) * w + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 1;
      }
    }
  }
  return img;
}

inline Bytes png(Img const& img) { return ryx::encode_png(img); }

// Raw deflate of data.
inline Bytes deflate_raw(Bytes const& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One ZIP entry with the knobs that damage it.
struct ZipEntry {
  std::string name;
  Bytes data;
  std::uint16_t method = 8;     // 0 stored, 8 deflate, anything else as written
  std::int64_t size = -1;       // declared uncompressed size (-1: the true one)
  std::int64_t packed = -1;     // declared compressed size (-1: the true one)
  std::int64_t cut_stream = 0;  // bytes dropped from the end of the stored stream
  bool bad_local = false;       // local header without its signature
};

struct ZipWriter {
  std::vector<ZipEntry> entries;
  size_t comment = 0;               // bytes of archive comment after the end record
  bool bad_central = false;         // first central record without its signature
  bool bad_end = false;             // end record without its signature
  std::int64_t count = -1;          // declared entry count (-1: the true one)
  std::uint32_t central_shift = 0;  // added to the declared directory offset

  ZipWriter& add(std::string name, Bytes data, std::uint16_t method = 8) {
    ZipEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    entries.push_back(std::move(e));
    return *this;
  }

  static void u16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
  }
  static void u32(Bytes& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(std::uint8_t(v >> s));
  }

  Bytes bytes() const {
    Bytes out, central;
    for (size_t i = 0; i < entries.size(); ++i) {
      ZipEntry const& e = entries[i];
      Bytes stream = e.method == 8 ? deflate_raw(e.data) : e.data;
      if (e.cut_stream > 0)
        stream.resize(stream.size() - size_t(std::min<std::int64_t>(e.cut_stream, stream.size())));
      std::uint32_t const crc = std::uint32_t(crc32(0, e.data.data(), uInt(e.data.size())));
      std::uint32_t const size = e.size >= 0 ? std::uint32_t(e.size) : std::uint32_t(e.data.size());
      std::uint32_t const packed = e.packed >= 0 ? std::uint32_t(e.packed) : std::uint32_t(stream.size());
      std::uint32_t const local = std::uint32_t(out.size());
      u32(out, e.bad_local ? 0x12345678 : 0x04034b50);
      u16(out, 20);
      u16(out, 0);
      u16(out, e.method);
      u32(out, 0);
      u32(out, crc);
      u32(out, packed);
      u32(out, size);
      u16(out, std::uint32_t(e.name.size()));
      u16(out, 0);
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.insert(out.end(), stream.begin(), stream.end());

      u32(central, bad_central && i == 0 ? 0x02014b51 : 0x02014b50);
      u16(central, 20);
      u16(central, 20);
      u16(central, 0);
      u16(central, e.method);
      u32(central, 0);
      u32(central, crc);
      u32(central, packed);
      u32(central, size);
      u16(central, std::uint32_t(e.name.size()));
      u16(central, 0);
      u16(central, 0);
      u16(central, 0);
      u16(central, 0);
      u32(central, 0);
      u32(central, local);
      central.insert(central.end(), e.name.begin(), e.name.end());
    }
    std::uint32_t const at = std::uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    std::uint32_t const n = count >= 0 ? std::uint32_t(count) : std::uint32_t(entries.size());
    u32(out, bad_end ? 0x06054b51 : 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, n);
    u16(out, n);
    u32(out, std::uint32_t(central.size()));
    u32(out, at + central_shift);
    u16(out, std::uint32_t(std::min<size_t>(comment, 0xFFFF)));
    out.insert(out.end(), comment, 'c');
    return out;
  }
};

// The pictures of a complete @2x osu! skin (40 files), by file name.
inline std::vector<std::pair<std::string, Bytes>> full_skin_pictures() {
  std::vector<std::pair<std::string, Bytes>> pics;
  auto add = [&](std::string const& name, Img const& img) { pics.emplace_back(name + "@2x.png", png(img)); };
  add("hitcircle", disc(256, 118, 0, 1, 1, 1));
  add("hitcircleoverlay", disc(256, 120, 108, 1, 1, 1));
  add("approachcircle", disc(256, 126, 118, 1, 1, 1));
  add("reversearrow", disc(128, 60, 0, 1, 1, 1));
  add("sliderfollowcircle", disc(512, 250, 230, 0.8f, 0.6f, 0.2f));
  for (int i = 0; i < 10; ++i) add("sliderb" + std::to_string(i), disc(256, 100 + i, 0, 0.2f, 0.4f, 1));
  char const* judgements[] = {"hit300", "hit100", "hit50", "hit0"};
  for (int i = 0; i < 4; ++i) add(judgements[i], disc(256, 60 + 10 * i, 0, 0.3f * i, 1, 0.5f));
  for (int d = 0; d < 10; ++d) add("default-" + std::to_string(d), solid(80, 104, 1, 1, 1, 0.5f + 0.05f * d));
  for (int d = 0; d < 8; ++d) add("score-" + std::to_string(d), solid(60, 80, 1, 1, 1));
  add("score-x", solid(50, 60, 1, 1, 1));
  add("spinner-circle", disc(1024, 500, 0, 0.1f, 0.1f, 0.9f));
  add("spinner-spin", solid(400, 80, 1, 0.9f, 0.1f));
  return pics;
}

inline std::string full_skin_ini() {
  return "[General]\nName: Fixture\n[Fonts]\nHitCirclePrefix: default\nHitCircleOverlap: 4\n"
         "[Colours]\nCombo1: 255,80,80\nCombo2: 80,255,80\nCombo3: 80,80,255\nCombo4: 255,220,40\n";
}

// The complete skin as an .osk under a top folder named like the archive.
inline Bytes full_skin_osk(std::string const& top) {
  ZipWriter zip;
  zip.add(top + "/skin.ini", text_bytes(full_skin_ini()));
  for (auto& [name, data] : full_skin_pictures()) zip.add(top + "/" + name, data);
  return zip.bytes();
}

// The 23 file names of a complete skin's pack.
inline std::vector<std::string> full_pack_names() {
  ryx::SkinHashes const& h = ryx::skin_hashes();
  auto hex = [](std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return std::string(buf);
  };
  std::vector<std::string> names;
  for (auto v : h.atlases) names.push_back(hex(v) + ".png");
  for (auto v : h.approach) names.push_back("s" + hex(v) + ".png");
  for (auto v : h.judge) names.push_back("s" + hex(v) + ".png");
  for (auto v : {h.combo_x, h.spinner, h.spin, h.ball}) names.push_back("s" + hex(v) + ".png");
  names.push_back("t" + hex(h.follow) + ".png");
  std::sort(names.begin(), names.end());
  return names;
}

// The file names in a folder, sorted.
inline std::vector<std::string> names_in(fs::path const& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto const& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace skintest

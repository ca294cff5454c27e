// Texture packs: the folders and their names, the lookups of the renderer,
// the pictures loaded into GL textures, the tints, the hidden textures and
// the dump.
#include "texpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>

#include "display.h"
#include "gl.h"
#include "machine/nds.h"
#include "platform/picture.h"
#include "png.h"
#include "render_gl.h"

namespace fs = std::filesystem;

namespace {

constexpr u64 kShapeKey = 0x5348415045;
constexpr u64 kTintKey = 0x54494E54;
constexpr u64 kMaxPixels = u64{64} << 20;

struct State {
  bool options_read = false;
  std::vector<std::string> packs;  // first wins
  bool packs_read = false;
  std::unordered_map<u64, std::string> files;   // exact hash -> picture
  std::unordered_map<u64, std::string> shapes;  // shape hash -> "s" picture
  std::unordered_map<u64, std::string> tinted;  // shape hash -> "t" picture
  std::unordered_map<u64, u32> loaded;          // lookup key -> GL texture, 0 failed
  std::unordered_map<u64, u32> tint;            // exact hash -> 0x00BBGGRR
  std::set<u64> hidden;
  std::vector<u64> hidden_list;  // as given
  std::string dump;
  std::set<u64> dumped;
  std::FILE* index = nullptr;
  bool index_told = false;
};
State g;

void options() {
  if (g.options_read) return;
  g.options_read = true;
  auto const& ports = g_cfg.ports;
  if (auto it = ports.find("tex-pack"); it != ports.end()) {
    std::string const& v = it->second;
    for (size_t at = 0; at <= v.size();) {
      size_t end = std::min(v.find(';', at), v.size());
      if (end > at) g.packs.push_back(v.substr(at, end - at));
      at = end + 1;
    }
  }
  if (auto it = ports.find("tex-dump"); it != ports.end()) g.dump = it->second;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void read_packs() {
  g.packs_read = true;
  g.files.clear();
  g.shapes.clear();
  g.tinted.clear();
  // from the last folder to the first, so that the front of the list wins
  for (size_t i = g.packs.size(); i-- > 0;) {
    fs::path const dir(g.packs[i]);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      // a FIFO or a device would block the reading, or never end
      if (it->is_regular_file(type_ec)) names.push_back(it->path().filename().string());
    }
    // within a folder the first name in byte order wins
    std::sort(names.rbegin(), names.rend());
    for (std::string const& name : names) {
      char kind;
      u64 hash;
      if (!texpack_name(name, &kind, &hash)) continue;
      auto& map = kind == 'e' ? g.files : kind == 's' ? g.shapes : g.tinted;
      map[hash] = (dir / name).string();
    }
  }
  if (!g.packs.empty())
    nds_note("3D: texture packs: %zu pictures, %zu shapes, in %zu folder(s)", g.files.size(), g.shapes.size(),
             g.packs.size());
}

void free_pictures() {
  for (auto const& [key, tex] : g.loaded)
    if (tex) gl::glDeleteTextures(1, &tex);
  g.loaded.clear();
}

// The file's bytes; only a regular file is read (opened without waiting,
// so that a FIFO answers at once).
bool read_file(std::string const& path, std::vector<u8>* out) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out->size()) {
      ssize_t n = read(fd, out->data() + got, out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out->size();
  }
  close(fd);
  return ok;
}

// The sides a PNG's header gives, before anything is decoded.
bool png_size(std::vector<u8> const& bytes, u32* w, u32* h) {
  static u8 const kHead[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (bytes.size() < 24 || !std::equal(kHead, kHead + 16, bytes.begin())) return false;
  auto be32 = [&bytes](size_t at) {
    return static_cast<u32>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
  };
  *w = be32(16);
  *h = be32(20);
  return true;
}

u32 gl_picture(Picture const& pic) {
  while (gl::glGetError() != GL_NO_ERROR) {
  }
  u32 tex = 0;
  gl::glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  if (!tex) return 0;
  int levels = 1;
  while ((std::max(pic.w, pic.h) >> levels) > 0) ++levels;
  gl::glTextureStorage2D(tex, levels, GL_RGBA8, pic.w, pic.h);
  gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl::glTextureSubImage2D(tex, 0, 0, 0, pic.w, pic.h, GL_RGBA, GL_UNSIGNED_BYTE, pic.rgba.data());
  gl::glGenerateTextureMipmap(tex);
  gl::glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl::glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (gl::glGetError() != GL_NO_ERROR) {
    gl::glDeleteTextures(1, &tex);
    return 0;
  }
  return tex;
}

// A GL texture of the picture at path, 0 (after one log line) when it
// cannot be had: not a regular file, not a PNG, a side of 0 or beyond the
// GL's limit, too many pixels, or the upload failing.
u32 load_picture(std::string const& path) {
  std::vector<u8> bytes;
  Picture pic;
  u32 w = 0, h = 0, tex = 0;
  GLint most = 0;
  gl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  if (read_file(path, &bytes) && png_size(bytes, &w, &h) && w > 0 && h > 0 && w <= static_cast<u32>(most) &&
      h <= static_cast<u32>(most) && u64{w} * h <= kMaxPixels && png_decode(bytes.data(), bytes.size(), &pic))
    tex = gl_picture(pic);
  if (!tex) nds_note("3D: texture pack: cannot load %s", nds_printable(path).c_str());
  return tex;
}

// The most frequent opaque colour, 0x00BBGGRR; of equal counts the first
// met; white without an opaque texel.
u32 tint_of(Render3dJob const& job, u32 tex_param, u32 pltt_base) {
  int w, h;
  std::vector<u8> rgba = texpack_decode(job, tex_param, pltt_base, &w, &h);
  std::unordered_map<u32, u32> slot;  // colour -> index in counts
  std::vector<std::pair<u32, u32>> counts;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (!rgba[i + 3]) continue;
    u32 c = rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16;
    auto [it, added] = slot.emplace(c, static_cast<u32>(counts.size()));
    if (added) counts.push_back({c, 0});
    ++counts[it->second].second;
  }
  u32 best = 0xFFFFFF, most = 0;
  for (auto const& [c, n] : counts)
    if (n > most) {
      best = c;
      most = n;
    }
  return best;
}

// The texture as "%016llx.png" in the dump folder, then its index line;
// a failed write is logged once and not tried again.
void dump(Render3dJob const& job, u32 tex_param, u32 pltt_base, u64 exact) {
  int w, h;
  std::vector<u8> rgba = texpack_decode(job, tex_param, pltt_base, &w, &h);
  std::error_code ec;
  fs::create_directories(fs::path(g.dump), ec);
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(exact));
  if (!write_png_rgba((fs::path(g.dump) / name).string(), w, h, rgba.data())) return;
  std::string const index = (fs::path(g.dump) / "index.txt").string();
  if (!g.index) g.index = std::fopen(index.c_str(), "a");
  bool ok = g.index &&
            std::fprintf(g.index, "%016llx fmt %u %dx%d frame %llu tr0 %u shape s%016llx\n",
                         static_cast<unsigned long long>(exact), (tex_param >> 26) & 7, w, h,
                         static_cast<unsigned long long>(job.frame), (tex_param >> 29) & 1,
                         static_cast<unsigned long long>(texpack_hash(job, tex_param, pltt_base, false))) > 0;
  ok = ok && std::fflush(g.index) == 0;
  if (!ok && !g.index_told) {
    g.index_told = true;
    nds_note("cannot write %s", nds_printable(index).c_str());
  }
}

int lookup(Render3dJob const& job, u32 tex_param, u32 pltt_base, u32* tint) {
  return texpack_lookup(job, tex_param, pltt_base, texpack_hash(job, tex_param, pltt_base, true), tint);
}

}  // namespace

bool texpack_name(std::string const& file, char* kind, u64* hash) {
  size_t cut = file.rfind("__");
  std::string const name = cut == std::string::npos ? file : file.substr(cut + 2);
  size_t digits = 0;
  if (name.size() == 20) {
    *kind = 'e';
  } else if (name.size() == 21 && (name[0] == 's' || name[0] == 't')) {
    *kind = name[0];
    digits = 1;
  } else {
    return false;
  }
  if (name.compare(name.size() - 4, 4, ".png") != 0) return false;
  u64 v = 0;
  for (size_t i = digits; i < digits + 16; ++i) {
    int d = hex_digit(name[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<u64>(d);
  }
  *hash = v;
  return true;
}

int texpack_lookup(Render3dJob const& job, u32 tex_param, u32 pltt_base, u64 exact_hash, u32* tint) {
  if (tint) *tint = 0xFFFFFF;
  options();
  if (!g.packs_read) read_packs();
  if (!g.dump.empty() && g.dumped.insert(exact_hash).second) dump(job, tex_param, pltt_base, exact_hash);
  if (g.hidden.count(exact_hash)) return -1;

  u64 key;
  std::string const* path;
  if (auto it = g.files.find(exact_hash); it != g.files.end()) {
    key = exact_hash;
    path = &it->second;
  } else {
    if (g.shapes.empty() && g.tinted.empty()) return 0;
    u64 shape = texpack_hash(job, tex_param, pltt_base, false);
    if (auto s = g.shapes.find(shape); s != g.shapes.end()) {
      key = shape ^ kShapeKey;
      path = &s->second;
    } else if (auto t = g.tinted.find(shape); t != g.tinted.end()) {
      key = shape ^ kTintKey;
      path = &t->second;
      auto c = g.tint.find(exact_hash);
      if (c == g.tint.end()) c = g.tint.emplace(exact_hash, tint_of(job, tex_param, pltt_base)).first;
      if (tint) *tint = c->second;
    } else {
      return 0;
    }
  }
  auto it = g.loaded.find(key);
  if (it == g.loaded.end()) it = g.loaded.emplace(key, load_picture(*path)).first;
  return static_cast<int>(it->second);
}

bool texpack_active() {
  options();
  return !g.packs.empty() || !g.dump.empty() || !g.hidden.empty();
}

void texpack_install() { render_set_packs({texpack_active, lookup}); }

void texpack_reset() {
  free_pictures();
  if (g.index) std::fclose(g.index);
  g = State();
}

void display_set_texture_packs(std::vector<std::string> const& folders) {
  options();
  g.packs = folders;
  free_pictures();
  read_packs();
}

void display_set_texture_hidden(std::vector<u64> const& hashes) {
  g.hidden_list = hashes;
  g.hidden = std::set<u64>(hashes.begin(), hashes.end());
}

std::vector<u64> const& display_texture_hidden() { return g.hidden_list; }

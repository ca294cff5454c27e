// Reading an osu!standard skin from a folder, a file inside one, or an .osk
// archive: file keys, the root strip, skin.ini and picture candidates.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <system_error>

#include "game/skins/ryx_skin_osu.h"

namespace fs = std::filesystem;

namespace ryx {
namespace {

// read_skin fills a map from file keys to loaders, taken from a folder or an archive, then strips
// the common root and parses skin.ini; the root must go first, or skin.ini would not be found
// under its plain key. The loaders fetch a file's bytes when Files::get calls them, so listing a
// skin does not read its pictures. Keys and lookups both go through file_key, which makes names
// match whatever their ASCII case or slash style. OsuSkin::get builds on this, trying several file
// names and decoding the first usable one.
std::string lowered(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// substr stops at the end of s, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A decimal integer from s at i the way scanf's %d takes it (leading white
// space, a sign, digits), saturated to the 32-bit range; false without digits.
bool scan_int(std::string_view s, size_t& i, int& out) {
  while (i < s.size() && (is_space(s[i]) || s[i] == '\v' || s[i] == '\f')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t const first = i;
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Growth stops once v is past the 32-bit range, so a long run of digits cannot overflow; the
    // digits are still consumed, leaving i after the number. Ten nines end up as INT_MAX.
    if (v <= INT_MAX + 1ll) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == first) return false;
  if (neg) v = -v;
  out = int(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
  return true;
}

// atoi: no digits gives 0.
int atoi_of(std::string_view s) {
  size_t i = 0;
  int v = 0;
  return scan_int(s, i, v) ? v : 0;
}

// "%d , %d , %d": three integers separated by commas with optional space.
bool scan_colour(std::string_view s, Rgb& out) {
  size_t i = 0;
  int v[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      while (i < s.size() && is_space(s[i])) ++i;
      if (i >= s.size() || s[i] != ',') return false;
      ++i;
    }
    if (!scan_int(s, i, v[k])) return false;
  }
  // Text after the third number is ignored, and the values are not limited to 0..255 here.
  out = {v[0], v[1], v[2]};
  return true;
}

}  // namespace

// "Skin\Cursor.PNG" becomes "skin/cursor.png". Bytes outside A to Z keep their value, so UTF-8
// names stay intact.
std::string file_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  return lowered(std::move(key));
}

// Runs the loader again on each call; nothing is cached here. A missing name and an empty file
// both give empty bytes.
Bytes Files::get(std::string_view name) const {
  auto it = map.find(file_key(name));
  return it == map.end() ? Bytes{} : it->second();
}

// Going through u8string makes the text count as UTF-8 on each platform, instead of the narrow
// encoding Windows would assume.
fs::path path_of(std::string const& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string text_of(fs::path const& p) {
  std::u8string const s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

std::string folded_extension(fs::path const& p) { return file_key(text_of(p.extension())); }

// Gives empty bytes for a file that cannot be opened, is empty, exceeds cap or reads short;
// callers cannot tell these apart.
Bytes read_file(fs::path const& p, std::uint64_t cap) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return {};
  Bytes out;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long const size = std::ftell(f);
    // The sign is tested before the cast, since ftell's -1 would turn into a huge unsigned size.
    if (size > 0 && std::uint64_t(size) <= cap && std::fseek(f, 0, SEEK_SET) == 0) {
      out.resize(size_t(size));
      if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    }
  }
  std::fclose(f);
  return out;
}

void folder_files(fs::path const& root, Files& files) {
  std::error_code ec;
  // With ec, errors end the walk instead of throwing, and the files found so far stay in the map.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  int taken = 0;
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    int const depth = it.depth();
    if (depth > kMaxDepth) {
      it.disable_recursion_pending();
      continue;
    }
    bool const regular = it->is_regular_file(ec);
    if (ec) break;
    if (!regular) {
      // Files at the deepest level are still taken, but its folders are not entered.
      if (depth == kMaxDepth) it.disable_recursion_pending();
      continue;
    }
    if (taken == kMaxFiles) break;
    ++taken;
    fs::path const full = it->path();
    // The path is captured by value because the iterator moves on, and the file is opened when the
    // loader runs.
    files.map[file_key(text_of(full.lexically_relative(root)))] = [full] {
      return read_file(full, kFileCap);
    };
  }
}

// Makes keys relative to the skin's own folder: with "a/b/skin.ini" the prefix is "a/b/",
// "a/b/cursor.png" becomes "cursor.png", and files outside "a/b/" are dropped.
void strip_root(Files& files) {
  auto& map = files.map;
  if (map.empty()) return;
  std::string prefix;
  bool found = false;
  for (auto const& [key, _] : map) {
    std::string_view const k = key;
    if (k != "skin.ini" && !k.ends_with("/skin.ini")) continue;
    // 8 is the length of "skin.ini", so the prefix keeps its final slash, or is empty at the root.
    std::string_view const p = k.substr(0, k.size() - 8);
    // The shallowest-looking one wins: the shortest prefix, and among equals the first in key
    // order.
    if (!found || p.size() < prefix.size()) prefix = std::string(p);
    found = true;
  }
  if (!found) {
    // Without a skin.ini, one top folder is stripped, and then only if all keys share it; a single
    // file elsewhere leaves the map alone.
    std::string const& first = map.begin()->first;
    size_t const slash = first.find('/');
    if (slash == std::string::npos) return;
    prefix = first.substr(0, slash + 1);
    for (auto const& [key, _] : map) {
      if (!starts_with(key, prefix)) return;
    }
  }
  if (prefix.empty()) return;
  std::map<std::string, Loader> kept;
  for (auto& [key, loader] : map) {
    if (starts_with(key, prefix)) kept.emplace(key.substr(prefix.size()), std::move(loader));
  }
  map = std::move(kept);
}

void read_skin_ini(std::string_view text, OsuSkin& skin) {
  std::map<std::string, Rgb> colours;
  std::string section;
  while (!text.empty()) {
    size_t const nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // A byte order mark would otherwise stick to the first line and hide its section or key.
    if (starts_with(line, "\xEF\xBB\xBF")) line.remove_prefix(3);
    // Everything from "//" on is a comment; without one, find gives npos and substr keeps the
    // whole line.
    line = trimmed(line.substr(0, line.find("//")));
    if (line.empty()) continue;
    if (line.size() >= 3 && line[0] == '[') {
      section = std::string(line);
      continue;
    }
    size_t const colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view const key = trimmed(line.substr(0, colon));
    std::string_view const value = trimmed(line.substr(colon + 1));
    if (section == "[Fonts]") {
      // An empty value keeps the prefix set before, and a repeated key takes the last non-empty
      // one.
      if (key == "HitCirclePrefix" && !value.empty()) skin.hitcircle_prefix = std::string(value);
      if (key == "ScorePrefix" && !value.empty()) skin.score_prefix = std::string(value);
      if (key == "HitCircleOverlap") skin.hitcircle_overlap = std::clamp(atoi_of(value), -512, 512);
    } else if (section == "[Colours]" && key.size() >= 5 && starts_with(key, "Combo")) {
      Rgb c;
      // A colour that does not parse is left out. The map sorts by key text, so Combo1 precedes
      // Combo2 whatever the line order, and a repeated key keeps its last valid colour.
      if (scan_colour(value, c)) colours[std::string(key)] = c;
    }
  }
  skin.combos.clear();
  for (auto const& [_, c] : colours) skin.combos.push_back(c);
  if (skin.combos.empty()) skin.combos = {{255, 192, 0}, {0, 202, 0}, {18, 124, 255}, {242, 24, 57}};
}

// source returns the folder or archive actually used. False comes from an archive that cannot be
// listed; an unreadable folder still gives true, with few or no files.
bool read_skin(std::string const& text, OsuSkin& skin, fs::path& source) {
  source = path_of(text);
  std::string const ext = folded_extension(source);
  std::error_code ec;
  if (fs::is_directory(source, ec)) {
    folder_files(source, skin.files);
  } else if (ext == ".osk" || ext == ".zip") {
    // Shared ownership, because the loaders of zip_files keep the archive and read from it after
    // this function returns.
    auto archive = std::make_shared<Bytes const>(read_file(source, kArchiveCap));
    if (!zip_files(archive, skin.files)) return false;
  } else {
    // Some other file was named, such as "a/skin.ini", so the folder around it is read.
    source = source.parent_path();
    folder_files(source, skin.files);
  }
  strip_root(skin.files);
  // Kept in a local because the view passed on points into it. A missing file parses as empty text
  // and yields the default combo colours.
  Bytes const ini = skin.files.get("skin.ini");
  read_skin_ini(std::string_view(reinterpret_cast<char const*>(ini.data()), ini.size()), skin);
  return true;
}

// Tries the double-size picture first, then the plain one, then the first frame of an animation in
// the same order. An undecodable file falls through to the next name. scale, if given, becomes 2
// for an "@2x" file and is 1 otherwise.
Img OsuSkin::get(std::string const& name, int* scale) const {
  if (scale) *scale = 1;
  for (char const* suffix : {"@2x.png", ".png", "-0@2x.png", "-0.png"}) {
    Bytes const bytes = files.get(name + suffix);
    if (bytes.empty()) continue;
    Img img;
    if (!decode_png(bytes, img)) continue;
    // A 1x1 picture counts as deliberately blank: the search ends with an empty result instead of
    // trying further names.
    if (img.w == 1 && img.h == 1) return {};
    if (scale && std::string_view(suffix).find("@2x") != std::string_view::npos) *scale = 2;
    return img;
  }
  return {};
}

}  // namespace ryx

// Inside the skins module: osu!standard skins read into memory, the picture
// operations on them, the texture-pack maker and the import of one skin,
// all callable on the import's worker thread; then the module's seams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/ryx_content.h"

namespace ryx {

using Bytes = std::vector<std::uint8_t>;

// ---- pictures ----

// Premultiplied RGBA floats, rows from the top; a blank picture is 0 x 0.
struct Img {
  int w = 0;
  int h = 0;
  std::vector<float> px;
};

Img img_blank(int w, int h);
// Separable Lanczos-3 resampling to w x h (each clamped to 1..4096).
Img resize(Img const& src, int w, int h);
// One direction of resize: width (horizontal) or height to n.
Img pass(Img const& src, int n, bool horizontal);
// Composites p over dst at (ox, oy) with the premultiplied over rule, clipped.
void place(Img& dst, Img const& p, int ox, int oy);
// src resized to a size x size square, centred on (cx, cy).
void centred(Img& dst, Img const& src, float cx, float cy, float size);
// src resized uniformly to fit the box, centred in it; src not empty.
void fitted(Img& dst, Img const& src, float x0, float y0, float x1, float y1);
// Distances from (cx, cy) of the centres of pixels with alpha above 0.5.
std::vector<float> radii(Img const& src, float cx, float cy);
// Median of radii around the centre over half the width, at least 0.1; 1
// when no pixel counts.
float median_ring(Img const& src);

// ---- files of a skin ----

// Case-folded path relative to the skin's root, '/' separators.
std::string file_key(std::string_view name);

using Loader = std::function<Bytes()>;
struct Files {
  std::map<std::string, Loader> map;
  // The bytes stored under the folded name; empty when absent.
  Bytes get(std::string_view name) const;
};

std::filesystem::path path_of(std::string const& text);
// UTF-8 text of a path in generic form.
std::string text_of(std::filesystem::path const& p);
// Extension of p, '\' turned to '/' and ASCII lowered.
std::string folded_extension(std::filesystem::path const& p);

constexpr std::uint64_t kFileCap = 64ull << 20;
constexpr std::uint64_t kArchiveCap = 512ull << 20;
constexpr int kMaxFiles = 20000;
constexpr int kMaxDepth = 3;
constexpr int kMaxSide = 4096;

// The whole file; empty when unreadable, empty or larger than cap.
Bytes read_file(std::filesystem::path const& p, std::uint64_t cap);
void folder_files(std::filesystem::path const& root, Files& files);
// Reads the ZIP directory of archive into files; false when it is unreadable.
bool zip_files(std::shared_ptr<Bytes const> const& archive, Files& files);

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct OsuSkin {
  Files files;
  std::vector<Rgb> combos;
  std::string hitcircle_prefix = "default";
  std::string score_prefix = "score";
  int hitcircle_overlap = -2;

  // Picture of an osu! name by its @2x / plain / -0 candidates; scale gets 1
  // or 2. Blank when absent, or when the first present one is 1 x 1.
  Img get(std::string const& name, int* scale = nullptr) const;
};

// Strips the skin's root folder from the keys of files.
void strip_root(Files& files);
// Applies skin.ini text to skin (fonts, colours); fills the default combos.
void read_skin_ini(std::string_view text, OsuSkin& skin);
// Reads the skin named by the UTF-8 path text; source gets the folder or
// archive read. False only when an archive could not be read.
bool read_skin(std::string const& text, OsuSkin& skin, std::filesystem::path& source);

// Decodes PNG bytes to premultiplied floats; false when not a picture.
bool decode_png(Bytes const& bytes, Img& out);
// 8-bit RGBA PNG of a picture of at least 1 x 1 (colour un-premultiplied).
Bytes encode_png(Img const& img);

// ---- the texture pack ----

// The running game's texture hashes that name a skin's pack pictures.
SkinHashes const& skin_hashes();

// Writes the skin's texture pack into the existing folder dir; returns the
// number of pictures written (0 to 23).
int make_pack(OsuSkin const& skin, std::filesystem::path const& dir);

// ---- import ----

// Sanitised skin folder name for a source path.
std::string skin_folder_name(std::filesystem::path const& source);
// Imports the skin at path into the skins folder; returns the folder name or
// "" and always sets message.
std::string import_skin(std::string const& path, std::string& message);

}  // namespace ryx

// ---- seams of the skins module ----

namespace ryx {

// The file dialog's callback (SDL may run it on a thread of its own).
void skin_import_picked(void* userdata, char const* const* filelist, int filter);
// The status line's text now; empty when none is shown.
std::string skin_import_status();
// Where skins_apply sends its folders (the display unless a test sets one).
using PackSink = void (*)(std::vector<std::string> const& folders);
void skins_set_pack_sink(PackSink sink);

}  // namespace ryx

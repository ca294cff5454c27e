// The texture pack of an osu!standard skin: hit-circle atlases with combo
// numbers and reverse arrows, approach rings, the follow circle, the slider
// ball and the sheets, each named by the game texture it replaces and drawn
// at 8 times that texture's size.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "game/core/games.h"
#include "game/skins/ryx_skin_osu.h"
#include "machine/log.h"
#include "platform/file_atomic.h"

namespace ryx {
// Where each replaced texture's pictures go; the textures' hashes, row by
// row, are the running game's SkinHashes (game/core/ryx_content.h).
namespace skinlayout {

// Edges in texels of the game's texture, multiplied by kScale when drawn: {6, 230, 27, 251}
// becomes 48, 1840 to 216, 2008 in the pack picture.
struct Box {
  std::int16_t x0, y0, x1, y1;
};

// The colour is only used to choose the nearest combo colour of the skin; the arrow boxes belong
// to the first three cells of the atlas's bottom row.
struct Atlas {
  std::uint8_t r, g, b;
  Box arrows[3];
};

constexpr Box kArrowsA[3] = {{6, 230, 27, 251}, {36, 228, 61, 253}, {66, 226, 95, 255}};
// Differs from kArrowsA only in the first box, which is one texel wider and taller. make_atlases
// tells the two sets apart when it reuses pictures.
constexpr Box kArrowsB[3] = {{6, 230, 28, 252}, {36, 228, 61, 253}, {66, 226, 95, 255}};

// Three groups of four, each yellow, green, blue, red; 128 x 256 texels.
constexpr Atlas kAtlases[12] = {
    {254, 188, 22, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {63, 252, 56, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {56, 96, 253, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {253, 56, 56, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {247, 174, 3, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {3, 246, 38, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {78, 109, 254, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {246, 46, 3, {kArrowsA[0], kArrowsA[1], kArrowsA[2]}},
    {255, 203, 57, {kArrowsB[0], kArrowsB[1], kArrowsB[2]}},
    {91, 255, 83, {kArrowsB[0], kArrowsB[1], kArrowsB[2]}},
    {38, 126, 242, {kArrowsB[0], kArrowsB[1], kArrowsB[2]}},
    {255, 39, 39, {kArrowsB[0], kArrowsB[1], kArrowsB[2]}},
};

// Size, ring centre and ring radius, all in texels of the game's texture.
struct Approach {
  std::uint16_t w, h;
  float cx, cy, radius;
};

constexpr Approach kApproach[3] = {
    {128, 128, 63.5f, 63.5f, 61.0328f},
    {128, 128, 47.5f, 47.5f, 45.0111f},
    {64, 64, 31.5f, 31.5f, 29.0689f},
};

// Boxes left out of an initialiser are all zeros, and PackWriter::fill skips a box without width.
struct Sheet {
  std::int16_t w, h;
  std::int16_t cells;
  Box boxes[4];
};

// Box order must match the judgements list in make_pack: hit300, hit100, hit50, hit0.
constexpr Sheet kJudge[3] = {
    {256, 64, 4, {{5, 6, 59, 58}, {71, 8, 123, 57}, {137, 10, 182, 53}, {209, 16, 241, 48}}},
    {256, 64, 4, {{0, 7, 60, 59}, {71, 9, 122, 55}, {140, 15, 181, 50}, {209, 16, 241, 48}}},
    {256, 64, 4, {{3, 3, 60, 60}, {71, 7, 121, 57}, {140, 12, 180, 51}, {209, 14, 242, 49}}},
};
constexpr Sheet kComboX = {32, 32, 1, {{0, 6, 19, 20}}};
constexpr Sheet kSpinner = {128, 128, 1, {{0, 0, 128, 128}}};
constexpr Sheet kSpin = {64, 32, 1, {{0, 9, 63, 26}}};

}  // namespace skinlayout

namespace {

using namespace skinlayout;

constexpr int kScale = 8;            // pack pictures are 8 times the DS texture
constexpr int kCell = 256;           // atlas cell in pack pixels
constexpr float kCircle = 242.944f;  // outermost opaque circle pixel at 121.472 from the centre

// Padded to 16 lower-case digits, so 0x1a gives 000000000000001a; the 17th byte of the buffer is
// for the terminator.
std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
  return buf;
}

bool exists(Img const& img) { return img.w >= 1; }

// The smallest part of img holding every pixel with alpha above 0.004.
Img cropped(Img const& img) {
  // The bounds start inside out, so x1 is still -1 after the scan when no pixel counted, and the
  // result is then blank.
  int x0 = img.w, y0 = img.h, x1 = -1, y1 = -1;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      if (img.px[(size_t(y) * img.w + x) * 4 + 3] > 0.004f) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  if (x1 < 0) return {};
  Img out = img_blank(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = 0; y < out.h; ++y) {
    auto const* s = img.px.data() + (size_t(y0 + y) * img.w + x0) * 4;
    std::copy(s, s + size_t(out.w) * 4, out.px.data() + size_t(y) * out.w * 4);
  }
  return out;
}

// The picture of combo number n from its digits; blank when a digit is missing.
Img number_picture(int n, Img const (&digits)[10], int overlap) {
  std::vector<Img const*> parts;
  for (char c : std::to_string(n)) {
    // One missing digit blanks the whole number, so a 12 cannot come out as a 1 or a 2.
    if (!exists(digits[c - '0'])) return {};
    parts.push_back(&digits[c - '0']);
  }
  int w = 0, h = 0;
  for (auto const* d : parts) {
    w += d->w;
    h = std::max(h, d->h);
  }
  // The overlap comes off once per gap, and a negative one spreads the digits. Widths 100 and 120
  // with overlap -16 give 236: the second digit starts at 116 and ends exactly at the edge.
  w = std::clamp(w - int(parts.size() - 1) * overlap, 1, 2048);
  Img out = img_blank(w, h);
  int x = 0;
  for (auto const* d : parts) {
    place(out, *d, x, (h - d->h) / 2);
    x += d->w - overlap;
  }
  return out;
}

// The combo colour nearest to (r, g, b); the earlier one on a tie.
size_t nearest_colour(std::vector<Rgb> const& combos, int r, int g, int b) {
  // Compares squared distances, with best_d at -1 until the first colour is seen. An empty list
  // also returns 0, so combos needs at least one colour before the result is used as an index.
  size_t best = 0;
  long long best_d = -1;
  for (size_t i = 0; i < combos.size(); ++i) {
    long long const dr = combos[i].r - r, dg = combos[i].g - g, db = combos[i].b - b;
    long long const d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

struct PackWriter {
  std::filesystem::path dir;
  int count = 0;

  void write(std::string const& name, Img const& picture) { write_encoded(name, encode_png(picture)); }

  // Counts a picture only once its file is written whole.
  void write_encoded(std::string const& name, Bytes const& file) {
    std::string const path = text_of(dir / path_of(name + ".png"));
    if (file.empty()) {
      nds_note("ryx skins: cannot write %s: %s", path.c_str(), "the picture cannot be encoded");
      return;
    }
    if (file_write_atomic(path, file.data(), file.size())) {
      ++count;
    } else {
      nds_note("ryx skins: cannot write %s: %s", path.c_str(), std::strerror(errno));
    }
  }

  // Puts the picture names[k] into boxes[k], trimmed of its transparent border so that the visible
  // part fills the box. A missing picture leaves its cell transparent, and a sheet with nothing
  // placed is not written.
  void fill(OsuSkin const& skin, Sheet const& sheet, std::uint64_t hash,
            std::vector<std::string> const& names) {
    Img out = img_blank(sheet.w * kScale, sheet.h * kScale);
    bool placed = false;
    for (size_t k = 0; k < names.size() && k < 4; ++k) {
      Img const pic = cropped(skin.get(names[k]));
      if (!exists(pic)) continue;
      Box const& b = sheet.boxes[k];
      if (b.x1 > b.x0) {
        fitted(out, pic, b.x0 * kScale, b.y0 * kScale, b.x1 * kScale, b.y1 * kScale);
        placed = true;
      }
    }
    if (placed) write("s" + hex(hash), out);
  }
};

// Builds each distinct circle cell, number and atlas once, then writes one file per row of
// kAtlases, even where rows share a picture.
void make_atlases(OsuSkin const& skin, Img const& hit, int scale, PackWriter& out) {
  Img const overlay = skin.get("hitcircleoverlay");
  Img const arrow = skin.get("reversearrow");
  float const half = hit.w / 2.0f;
  std::vector<float> const r = radii(hit, half, half);
  float k = 1;
  // k is the outermost opaque radius as a share of half the width. A 128 pixel circle that reaches
  // 60 pixels out has k = 0.9375 and size 259.14, which puts its edge at 121.47 pack pixels. The
  // floor of 0.5 limits the enlargement of a circle with a wide empty margin.
  if (!r.empty()) k = std::max(*std::max_element(r.begin(), r.end()) / half, 0.5f);
  float const size = kCircle / k;
  // Pack pixels per pixel at plain (1x) resolution. A 256 pixel @2x circle with k = 1 gives 2 *
  // 242.944 / 256 = 1.898, and a 70 pixel wide @2x digit becomes 70 * 1.898 / 2, rounded to 66.
  float const number_scale = scale * size / hit.w;

  Img digits[10];
  for (int d = 0; d < 10; ++d) {
    int sd = 1;
    Img const raw = skin.get(skin.hitcircle_prefix + "-" + char('0' + d), &sd);
    if (exists(raw)) {
      digits[d] = resize(raw, int(std::lround(raw.w * number_scale / sd)),
                         int(std::lround(raw.h * number_scale / sd)));
    }
  }
  // The overlap is counted in plain pixels, so unlike the digits it is not divided by a picture's
  // scale: -2 at 1.898 gives -4.
  int const overlap = int(std::lround(skin.hitcircle_overlap * number_scale));
  Img numbers[16];
  for (int n = 1; n <= 15; ++n) numbers[n] = number_picture(n, digits, overlap);

  // atlases of the same colour and arrow boxes are the same picture
  std::vector<Img> cells(skin.combos.size());  // circle cell by combo colour
  // Finished PNGs by combo colour and arrow set. With a single combo colour, two encodings serve
  // all twelve rows.
  std::map<std::pair<size_t, bool>, Bytes> encoded;
  Img atlas;
  for (int row = 0; row < 12; ++row) {
    Atlas const& a = kAtlases[row];
    size_t const ci = nearest_colour(skin.combos, a.r, a.g, a.b);
    // Comparing raw bytes works because a Box is four 16-bit integers with no padding between
    // them.
    auto const key = std::make_pair(ci, std::memcmp(a.arrows, kArrowsA, sizeof kArrowsA) == 0);
    if (auto it = encoded.find(key); it != encoded.end()) {
      out.write_encoded(hex(skin_hashes().atlases[row]), it->second);
      continue;
    }
    if (!exists(cells[ci])) {
      Rgb const& c = skin.combos[ci];
      Img tinted = hit;
      // The pixels are premultiplied, so tinting scales the colour channels and leaves alpha
      // alone. The overlay is drawn afterwards, untinted and at the same size, to stay aligned
      // with the circle.
      float const t[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
      for (size_t i = 0; i < tinted.px.size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) tinted.px[i + ch] *= t[ch];
      }
      cells[ci] = img_blank(kCell, kCell);
      centred(cells[ci], tinted, kCell / 2, kCell / 2, size);
      if (exists(overlay)) centred(cells[ci], overlay, kCell / 2, kCell / 2, size);
    }
    if (atlas.w == 0) {
      atlas = img_blank(4 * kCell, 8 * kCell);
    } else {
      // The large buffer is reused between rows. It must be cleared because place and fitted draw
      // over what is already there, and the previous row's colours would show through.
      std::fill(atlas.px.begin(), atlas.px.end(), 0.0f);
    }
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 4; ++j) {
        // The bottom row's first three cells hold the reverse arrows instead of circles; its
        // fourth cell is an ordinary circle.
        if (i == 7 && j < 3) {
          if (exists(arrow)) {
            Box const& b = a.arrows[j];
            fitted(atlas, arrow, b.x0 * kScale, b.y0 * kScale, b.x1 * kScale, b.y1 * kScale);
          }
          continue;
        }
        place(atlas, cells[ci], j * kCell, i * kCell);
        // Numbers fill the top four rows from left to right: row 2, column 3 is 11. Cell 0 and the
        // rows from 4 on keep a plain circle.
        int const n = i * 4 + j;
        if (i < 4 && n >= 1 && n <= 15 && exists(numbers[n])) {
          Img const& num = numbers[n];
          place(atlas, num, j * kCell + (kCell - num.w) / 2, i * kCell + (kCell - num.h) / 2);
        }
      }
    }
    // The reference stays valid because a std::map does not move its elements when others are
    // added.
    Bytes const& file = encoded[key] = encode_png(atlas);
    out.write_encoded(hex(skin_hashes().atlases[row]), file);
  }
}

// Turns the follow circle grey, keeping its shading and alpha but dropping its hue. p is the
// brightest colour value once alpha is divided out; with p = 0.5, a pixel of alpha 0.8 whose
// largest channel is 0.2 becomes grey 0.4.
void make_follow(Img mask, PackWriter& out) {
  float p = 0;
  for (size_t i = 0; i < mask.px.size(); i += 4) {
    float const a = mask.px[i + 3];
    if (a > 0) p = std::max(p, std::max({mask.px[i], mask.px[i + 1], mask.px[i + 2]}) / a);
  }
  // Keeps the division below from dividing by zero when the picture is wholly black or
  // transparent.
  p = std::max(p, 0.004f);
  for (size_t i = 0; i < mask.px.size(); i += 4) {
    // Capping at alpha keeps the premultiplied rule that no colour channel exceeds it.
    float const v = std::min(mask.px[i + 3], std::max({mask.px[i], mask.px[i + 1], mask.px[i + 2]}) / p);
    mask.px[i] = mask.px[i + 1] = mask.px[i + 2] = v;
  }
  Img pic = img_blank(512, 512);
  // median_ring gives the ring's radius as a share of half the width, so dividing by it makes the
  // ring 349.26 pixels across whatever margin the skin leaves. A share of 0.9 draws the picture at
  // 388.07.
  centred(pic, mask, 256, 256, 349.2624f / median_ring(mask));
  out.write("t" + hex(skin_hashes().follow), pic);
}

// Numbered frames win over the plain sliderb picture, which is used only when none of them exists.
// Gaps in the numbering are closed up.
void make_ball(OsuSkin const& skin, PackWriter& out) {
  std::vector<Img> frames;
  for (int d = 0; d < 10; ++d) {
    Img f = skin.get("sliderb" + std::to_string(d));
    if (exists(f)) frames.push_back(std::move(f));
  }
  if (frames.empty()) {
    Img f = skin.get("sliderb");
    if (exists(f)) frames.push_back(std::move(f));
  }
  if (frames.empty()) return;
  size_t const n = frames.size();
  // Four frames spread evenly over the animation: ten frames give 0, 2, 5 and 7, and a single
  // frame is used four times.
  size_t const picks[4] = {0, n / 4, n / 2, 3 * n / 4};
  Img pic = img_blank(1024, 256);
  // Each 256 pixel cell keeps a margin of 8 pixels around the ball.
  for (int i = 0; i < 4; ++i) fitted(pic, frames[picks[i]], 8 + 256 * i, 8, 248 + 256 * i, 248);
  out.write("s" + hex(skin_hashes().ball), pic);
}

}  // namespace

// Looked up for the running game on each call, so the file names in a pack belong to the game that
// runs while it is made.
SkinHashes const& skin_hashes() { return game_content(game().id).skin; }

// Each part is made only if its source pictures exist, so a partial skin gives a smaller pack. The
// full count is 12 atlases, 3 approach rings, the follow circle, the ball, 3 judgement sheets and
// 3 single sheets, 23 in all.
int make_pack(OsuSkin const& skin, std::filesystem::path const& dir) {
  PackWriter out{dir};
  int scale = 1;
  Img const hit = skin.get("hitcircle", &scale);
  if (exists(hit)) make_atlases(skin, hit, scale, out);

  Img const ring = skin.get("approachcircle");
  if (exists(ring)) {
    float const m = median_ring(ring);
    for (int i = 0; i < 3; ++i) {
      Approach const& a = kApproach[i];
      Img pic = img_blank(a.w * kScale, a.h * kScale);
      // The ring's diameter is matched, not the picture's width: for the first row 2 * 61.0328 * 8
      // = 976.52, and with m = 0.9 the picture is drawn at 1085.03 and clipped to its 1024 pixels.
      centred(pic, ring, a.cx * kScale, a.cy * kScale, 2 * a.radius * kScale / m);
      out.write("s" + hex(skin_hashes().approach[i]), pic);
    }
  }

  Img follow = skin.get("sliderfollowcircle");
  if (exists(follow)) make_follow(std::move(follow), out);
  make_ball(skin, out);

  std::vector<std::string> const judgements = {"hit300", "hit100", "hit50", "hit0"};
  for (int i = 0; i < 3; ++i) out.fill(skin, kJudge[i], skin_hashes().judge[i], judgements);
  out.fill(skin, kComboX, skin_hashes().combo_x, {skin.score_prefix + "-x"});
  out.fill(skin, kSpinner, skin_hashes().spinner, {"spinner-circle"});
  out.fill(skin, kSpin, skin_hashes().spin, {"spinner-spin"});
  return out.count;
}

}  // namespace ryx

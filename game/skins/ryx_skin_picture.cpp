// Picture operations on premultiplied RGBA floats: Lanczos-3 resampling,
// placing with the over rule, and measures of round pictures.
#include <algorithm>
#include <cmath>

#include "game/skins/ryx_skin_osu.h"

namespace ryx {
namespace {

// Resampling is split by axis: resize calls pass once across and once down, and pass gets its taps
// from window_of and writes its pixels through store, which holds colour within alpha. centred and
// fitted work out a target size, call resize for it and hand the result to place, which blends it
// into the destination in place. radii and median_ring read a picture without changing it and
// measure the pixels whose alpha is above one half.
constexpr double kPi = 3.14159265358979;
constexpr double kPi2 = 9.869604401089338;

// The filter window of every output position: first tap and weights.
struct Window {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<size_t> at;  // index of the position's first weight
  std::vector<float> weights;
};

Window window_of(int length, int n) {
  Window win;
  win.first.resize(n);
  win.count.resize(n);
  win.at.resize(n);
  double const f = double(length) / n;
  // When shrinking, the filter is stretched by the ratio so that the skipped source pixels still
  // count: 100 to 50 gives g = 2 and a reach of 6 pixels to either side. When enlarging, g stays 1
  // and the reach stays 3.
  double const g = std::max(f, 1.0);
  double const support = 3 * g;
  std::vector<double> w;
  for (int i = 0; i < n; ++i) {
    // Positions are pixel centres, hence the halves: for 4 pixels to 2, outputs 0 and 1 are
    // centred at 1 and 3 in the source.
    double const c = (i + 0.5) * f;
    int const first = std::max(0, int(std::floor(c - support)));
    int const end = std::min(length, int(std::ceil(c + support)));
    w.clear();
    double sum = 0;
    for (int j = first; j < end; ++j) {
      double const t = (j + 0.5 - c) / g;
      double v = 0;
      // The formula below is 0/0 at the centre tap, where its limit is 1.
      if (std::fabs(t) < 1e-9) {
        v = 1;
      } else if (std::fabs(t) < 3) {
        v = 3 * std::sin(kPi * t) * std::sin(kPi * t / 3) / (kPi2 * t * t);
      }
      w.push_back(v);
      sum += v;
    }
    if (sum == 0) sum = 1;
    win.first[i] = first;
    win.count[i] = int(w.size());
    win.at[i] = win.weights.size();
    // Weights are divided by their sum so that a flat area keeps its value, also near the edges,
    // where the clipping above has cut taps off.
    for (double v : w) win.weights.push_back(float(v / sum));
  }
  return win;
}

// Stores an accumulated pixel as valid premultiplied colour.
inline void store(float* o, float const* acc) {
  // The filter's negative lobes can push sums outside the valid range. Alpha is clamped first
  // because it is the ceiling for the colours: (1.1, -0.02, 0.5, 1.05) is stored as (1, 0, 0.5,
  // 1).
  float const a = std::clamp(acc[3], 0.0f, 1.0f);
  o[0] = std::min(a, std::max(acc[0], 0.0f));
  o[1] = std::min(a, std::max(acc[1], 0.0f));
  o[2] = std::min(a, std::max(acc[2], 0.0f));
  o[3] = a;
}

}  // namespace

Img img_blank(int w, int h) {
  Img img;
  img.w = w;
  img.h = h;
  img.px.assign(size_t(w) * h * 4, 0.0f);
  return img;
}

// Resamples one axis to n pixels and keeps the other side as it is. n must be at least 1, since
// window_of divides by it; resize clamps for this.
Img pass(Img const& src, int n, bool horizontal) {
  int const length = horizontal ? src.w : src.h;
  Img out = horizontal ? img_blank(n, src.h) : img_blank(src.w, n);
  Window const win = window_of(length, n);
  if (horizontal) {
    for (int y = 0; y < src.h; ++y) {
      float const* line = src.px.data() + size_t(y) * src.w * 4;
      float* o = out.px.data() + size_t(y) * n * 4;
      for (int i = 0; i < n; ++i, o += 4) {
        float acc[4] = {0, 0, 0, 0};
        float const* wt = win.weights.data() + win.at[i];
        float const* s = line + size_t(win.first[i]) * 4;
        for (int k = 0; k < win.count[i]; ++k, s += 4) {
          for (int c = 0; c < 4; ++c) acc[c] += s[c] * wt[k];
        }
        store(o, acc);
      }
    }
    return out;
  }
  // The vertical pass adds whole weighted rows into acc, so the source is walked along its rows
  // instead of jumping down columns.
  size_t const row = size_t(src.w) * 4;
  std::vector<float> acc(row);
  for (int i = 0; i < n; ++i) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    float const* wt = win.weights.data() + win.at[i];
    for (int k = 0; k < win.count[i]; ++k) {
      float const* s = src.px.data() + size_t(win.first[i] + k) * row;
      float const wk = wt[k];
      for (size_t x = 0; x < row; ++x) acc[x] += s[x] * wk;
    }
    float* o = out.px.data() + size_t(i) * row;
    for (size_t x = 0; x < row; x += 4) store(o + x, acc.data() + x);
  }
  return out;
}

Img resize(Img const& src, int w, int h) {
  w = std::clamp(w, 1, kMaxSide);
  h = std::clamp(h, 1, kMaxSide);
  if (w == src.w && h == src.h) return src;
  return pass(pass(src, w, true), h, false);
}

void place(Img& dst, Img const& p, int ox, int oy) {
  // The range of p that lands inside dst. With p 10 wide, ox = -3 and dst 5 wide, columns 3 to 7
  // of p go to columns 0 to 4; without overlap the loops do not run.
  int const x0 = std::max(0, -ox), x1 = std::min(p.w, dst.w - ox);
  int const y0 = std::max(0, -oy), y1 = std::min(p.h, dst.h - oy);
  for (int y = y0; y < y1; ++y) {
    float const* s = p.px.data() + (size_t(y) * p.w + x0) * 4;
    float* d = dst.px.data() + (size_t(oy + y) * dst.w + ox + x0) * 4;
    for (int x = x0; x < x1; ++x, s += 4, d += 4) {
      float const keep = 1 - s[3];
      // The source is already multiplied by its alpha, so it is added as it is: 0.25 at alpha 0.25
      // over 0.8 gives 0.8 * 0.75 + 0.25 = 0.85.
      for (int c = 0; c < 4; ++c) d[c] = d[c] * keep + s[c];
    }
  }
}

void centred(Img& dst, Img const& src, float cx, float cy, float size) {
  int const s = int(std::lround(size));
  Img const r = resize(src, s, s);
  // The offset uses r's sides and not s, because resize may have clamped them.
  place(dst, r, int(std::lround(cx - r.w * 0.5f)), int(std::lround(cy - r.h * 0.5f)));
}

void fitted(Img& dst, Img const& src, float x0, float y0, float x1, float y1) {
  // The smaller ratio keeps the proportions and fits both sides: 200x100 in a 100x100 box gives k
  // = 0.5, so 100x50 placed 25 down. src must have nonzero sides.
  float const k = std::min((x1 - x0) / float(src.w), (y1 - y0) / float(src.h));
  Img const r = resize(src, int(std::lround(src.w * k)), int(std::lround(src.h * k)));
  place(dst, r, int(std::lround((x0 + x1 - r.w) * 0.5f)), int(std::lround((y0 + y1 - r.h) * 0.5f)));
}

std::vector<float> radii(Img const& src, float cx, float cy) {
  std::vector<float> d;
  for (int y = 0; y < src.h; ++y) {
    float const* p = src.px.data() + size_t(y) * src.w * 4;
    for (int x = 0; x < src.w; ++x, p += 4) {
      if (p[3] > 0.5f) d.push_back(std::hypot(x + 0.5f - cx, y + 0.5f - cy));
    }
  }
  return d;
}

// The median distance of the solid pixels from the picture's centre, as a fraction of half the
// width: a median of 48 in a picture 128 wide gives 0.75. A picture without solid pixels gives 1,
// and the result is never below 0.1.
float median_ring(Img const& src) {
  std::vector<float> d = radii(src, src.w * 0.5f, src.h * 0.5f);
  if (d.empty()) return 1;
  auto mid = d.begin() + d.size() / 2;
  std::nth_element(d.begin(), mid, d.end());
  return std::max(*mid / (src.w * 0.5f), 0.1f);
}

}  // namespace ryx

// The geometry engine's per-vertex and per-polygon work: lighting at NORMAL,
// texture-coordinate transformation, primitive assembly, and the submission
// of each polygon (facing, far plane, clipping, list limits, viewport
// transform); the box test shares the clipping.
#include <algorithm>

#include "gx_engine.h"
#include "machine/mmio.h"
#include "machine/nds.h"

namespace gx {

namespace {

using i128 = __int128;

constexpr u32 kDisp3dcnt = 0x04000060;
constexpr int kMaxClip = 10;

u32 texture_mode() { return tex_param >> 30; }

i32 raw_s() { return static_cast<i16>(raw_tc); }
i32 raw_t() { return static_cast<i16>(raw_tc >> 16); }

// Texture coordinates from a vector (the normal, or the vertex) through
// the texture matrix: modes 2 and 3.
void texcoord_from(i64 x, i64 y, i64 z) {
  for (int j = 0; j < 2; ++j) {
    i64 sum = x * mtx_tex.at(0, j) + y * mtx_tex.at(1, j) + z * mtx_tex.at(2, j);
    tc[j] = static_cast<i16>((sum >> 24) + (j == 0 ? raw_s() : raw_t()));
  }
}

// (x, y, z, 1) x mtx_clip, with zero colour and texture coordinates.
V transform(i64 x, i64 y, i64 z) {
  Matrix const& c = clip_matrix();
  V v{};
  for (int j = 0; j < 4; ++j) {
    i64 sum = x * c.at(0, j) + y * c.at(1, j) + z * c.at(2, j);
    v.c[j] = wrap_add(c.at(3, j), static_cast<i32>(static_cast<u32>(sum >> 12)));
  }
  return v;
}

i32 nine_bit(i32 c5) { return c5 ? (c5 << 4) | 15 : 0; }

template <int axis, int sign>
bool inside(V const& v) {
  i64 c = v.c[axis], w = v.c[kW];
  return sign > 0 ? c <= w : c >= -w;
}

// Where the edge from an inside to an outside vertex crosses the plane.
template <int axis, int sign>
V clip_point(V const& inside, V const& outside) {
  auto dist = [](V const& v) { return sign > 0 ? i64{v.c[kW]} - v.c[axis] : i64{v.c[kW]} + v.c[axis]; };
  i64 da = dist(inside), db = dist(outside);
  V r = inside;
  if (da != db) {
    // 33-bit differences times distances of up to 34 bits need more than
    // 64 bits; below 2^30 they do not
    i64 span = da - db;
    for (int f = 0; f < kFields; ++f) {
      i64 d = i64{outside.c[f]} - inside.c[f];
      i64 step = da < (i64{1} << 30) ? d * da / span : static_cast<i64>(i128{d} * da / span);
      r.c[f] = static_cast<i32>(inside.c[f] + step);
    }
  }
  r.c[axis] = sign > 0 ? r.c[kW] : static_cast<i32>(0u - static_cast<u32>(r.c[kW]));
  return r;
}

// One Sutherland-Hodgman pass against one plane, keeping at most 10.
template <int axis, int sign>
int clip_plane(V const* in, int n, V* out) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    V const& a = in[i];
    V const& b = in[i + 1 == n ? 0 : i + 1];
    bool a_in = inside<axis, sign>(a), b_in = inside<axis, sign>(b);
    if (a_in && m < kMaxClip) out[m++] = a;
    if (a_in != b_in && m < kMaxClip)
      out[m++] = a_in ? clip_point<axis, sign>(a, b) : clip_point<axis, sign>(b, a);
  }
  return m;
}

template <int axis>
int clip_axis(V* vertices, int n) {
  V tmp[kMaxClip];
  n = clip_plane<axis, 1>(vertices, n, tmp);
  if (n == 0) return 0;
  return clip_plane<axis, -1>(tmp, n, vertices);
}

bool all_inside(V const* v, int n) {
  for (int i = 0; i < n; ++i) {
    i64 w = v[i].c[kW];
    for (int a = 0; a < 3; ++a)
      if (v[i].c[a] > w || v[i].c[a] < -w) return false;
  }
  return true;
}

// Clips in z, x, y; the count left (0 when nothing is).
int clip(V* v, int n) {
  n = clip_axis<kZ>(v, n);
  if (n) n = clip_axis<kX>(v, n);
  if (n) n = clip_axis<kY>(v, n);
  return n;
}

bool fits32(i128 v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The sign of the polygon's normal against the view direction, from its
// first three vertices in (x, y, w).
int facing(V const& p, V const& q, V const& r) {
  i64 ux = i64{p.c[kX]} - q.c[kX], uy = i64{p.c[kY]} - q.c[kY], uw = i64{p.c[kW]} - q.c[kW];
  i64 ex = i64{r.c[kX]} - q.c[kX], ey = i64{r.c[kY]} - q.c[kY], ew = i64{r.c[kW]} - q.c[kW];
  i128 nx = i128{uy} * ew - i128{ey} * uw;
  i128 ny = i128{uw} * ex - i128{ew} * ux;
  i128 nw = i128{ux} * ey - i128{ex} * uy;
  while (!fits32(nx) || !fits32(ny) || !fits32(nw)) {
    nx >>= 4;
    ny >>= 4;
    nw >>= 4;
  }
  i128 dot = nx * q.c[kX] + ny * q.c[kY] + nw * q.c[kW];
  return dot < 0 ? -1 : dot > 0 ? 1 : 0;
}

void submit_poly(V const* vertices, int n) {
  int face = facing(vertices[0], vertices[1], vertices[2]);
  u32 wanted = face < 0 ? 0x80 : face > 0 ? 0x40 : 0xC0;
  if (!(attr & wanted)) return;
  if (!(attr & 0x1000))
    for (int i = 0; i < n; ++i)
      if (vertices[i].c[kZ] > vertices[i].c[kW]) return;
  V clipped[kMaxClip];
  V const* v = vertices;
  if (!all_inside(vertices, n)) {
    std::copy(vertices, vertices + n, clipped);
    n = clip(clipped, n);
    if (n < 3) return;
    v = clipped;
  }
  Lists& l = g_build;
  if (l.polys.size() >= kMaxPolys || l.vertex_count + n > static_cast<i32>(kMaxVerts)) {
    io_set16(9, kDisp3dcnt, static_cast<u16>(io_reg16(9, kDisp3dcnt) | 0x2000));
    nds_once("gx", 1, "3D: the polygon or vertex list is full (DS limits): polygons dropped");
    return;
  }
  i32 x1 = viewport[0], top = viewport[1];
  i64 width = (viewport[2] - x1 + 1) & 0x1FF, height = (viewport[3] - top + 1) & 0xFF;
  i32 min_y = 192, max_y = 0;
  GxPoly poly{};
  poly.first = static_cast<u32>(l.verts.size());
  poly.count = static_cast<u32>(n);
  for (int i = 0; i < n; ++i) {
    V const& a = v[i];
    i64 x = a.c[kX], y = a.c[kY], w = a.c[kW];
    GxVertex& o = l.verts.emplace_back();
    o.x = a.c[kX];
    o.y = a.c[kY];
    o.z = a.c[kZ];
    o.w = a.c[kW];
    if (w < 1) {
      o.ix = static_cast<i16>(x1);
      o.iy = static_cast<i16>(top);
      o.sx = static_cast<float>(x1);
      o.sy = static_cast<float>(top);
    } else {
      // The numerators (below 2^41) and 2w are exact in a double, and a
      // quotient that is not a whole number lies at least 1 / 2w from one,
      // far beyond the division's rounding: truncating the quotient gives
      // the integer division.
      double qx = static_cast<double>((w + x) * width) / static_cast<double>(2 * w);
      double qy = static_cast<double>((w - y) * height) / static_cast<double>(2 * w);
      o.ix = static_cast<i16>(static_cast<i64>(qx) + x1);
      o.iy = static_cast<i16>(static_cast<i64>(qy) + top);
      o.sx = static_cast<float>(qx + x1);
      o.sy = static_cast<float>(qy + top);
    }
    o.r = static_cast<float>(a.c[kR]) / 16.0f;
    o.g = static_cast<float>(a.c[kG]) / 16.0f;
    o.b = static_cast<float>(a.c[kB]) / 16.0f;
    o.s = static_cast<float>(a.c[kS]) / 16.0f;
    o.t = static_cast<float>(a.c[kT]) / 16.0f;
    min_y = std::min<i32>(min_y, o.iy);
    max_y = std::max<i32>(max_y, o.iy);
  }
  u32 format = (tex_param >> 26) & 7, alpha = (attr >> 16) & 31;
  poly.attr = attr;
  poly.tex_param = tex_param;
  poly.pltt_base = pltt_base;
  poly.translucent = format == 1 || format == 6 || (alpha >= 1 && alpha <= 30);
  poly.key = static_cast<u32>(std::clamp(max_y, 0, 255)) << 8 | static_cast<u32>(std::clamp(min_y, 0, 255));
  l.polys.push_back(poly);
  l.vertex_count += n;
}

bool narrow(i32 const* v) {
  constexpr i32 kLimit = 1 << 29;
  return v[0] > -kLimit && v[0] < kLimit && v[1] > -kLimit && v[1] < kLimit && v[2] > -kLimit &&
         v[2] < kLimit;
}

// The diffuse level d and the specular base s of one light for the
// transformed normal. Vectors that take all 32 bits need T = i128 (their
// products do not fit 64 bits); those within 29 bits do with i64.
template <typename T>
void light_levels(i32 const* nv, i32 const* l, i64& d, i64& s) {
  T dot = T{nv[0]} * l[0] + T{nv[1]} * l[1] + T{nv[2]} * l[2];
  T level = -(dot >> 10);
  d = level < 0 ? 0 : level > 255 ? 255 : static_cast<i64>(level);
  // the half vector between the light and the view direction (0, 0, -1)
  T h = (T{nv[0]} * (l[0] >> 1) + T{nv[1]} * (l[1] >> 1) + T{nv[2]} * ((i64{l[2]} - 512) >> 1)) >> 10;
  s = h > 0 ? 0 : h >= -255 ? static_cast<i64>(-h) : static_cast<i64>(static_cast<u64>(h) & 0xFF);
}

}  // namespace

void normal(u32 p) {
  i32 n[3] = {sext(p, 10), sext(p >> 10, 10), sext(p >> 20, 10)};
  if (texture_mode() == 2) texcoord_from(8 * n[0], 8 * n[1], 8 * n[2]);
  i32 nv[3];
  for (int j = 0; j < 3; ++j) {
    u64 s = 0;
    for (int k = 0; k < 3; ++k) s = mac(s, n[k], mtx_vec.at(k, j));
    nv[j] = shifted(s, 12);
  }
  bool small = narrow(nv);
  i32 c[3] = {emission.r, emission.g, emission.b};
  i32 const dif[3] = {diffuse.r, diffuse.g, diffuse.b};
  i32 const amb[3] = {ambient.r, ambient.g, ambient.b};
  i32 const spe[3] = {specular.r, specular.g, specular.b};
  for (int i = 0; i < 4; ++i) {
    if (!(attr & (1u << i))) continue;
    i32 const* l = light_vec[i];
    i64 d, s;
    if (small && narrow(l))
      light_levels<i64>(nv, l, d, s);
    else
      light_levels<i128>(nv, l, d, s);
    i64 q = (s * s) >> 7;
    i64 level = q >= 256 ? q - 256 : 0;
    if (shine_table_on) level = shine_table[level >> 1];
    i32 const lc[3] = {light_col[i].r, light_col[i].g, light_col[i].b};
    for (int k = 0; k < 3; ++k)
      c[k] += static_cast<i32>(((lc[k] * amb[k]) >> 5) + ((d * dif[k] * lc[k]) >> 13) +
                               ((spe[k] * lc[k] * level) >> 13));
  }
  vcolor = {std::min(c[0], 31), std::min(c[1], 31), std::min(c[2], 31)};
}

void texcoord(u32 p) {
  raw_tc = p;
  if (texture_mode() != 1) {
    tc[0] = static_cast<i16>(p);
    tc[1] = static_cast<i16>(p >> 16);
    return;
  }
  u32 s = static_cast<u32>(raw_s()), t = static_cast<u32>(raw_t());
  for (int j = 0; j < 2; ++j) {
    // 32-bit arithmetic, wrapping
    u32 sum = s * static_cast<u32>(mtx_tex.at(0, j)) + t * static_cast<u32>(mtx_tex.at(1, j)) +
              static_cast<u32>(mtx_tex.at(2, j)) + static_cast<u32>(mtx_tex.at(3, j));
    tc[j] = static_cast<i16>(static_cast<i32>(sum) >> 12);
  }
}

void add_vertex() {
  if (prim < 0) return;
  if (texture_mode() == 3) texcoord_from(vtx[0], vtx[1], vtx[2]);
  V v = transform(vtx[0], vtx[1], vtx[2]);
  v.c[kR] = nine_bit(vcolor.r);
  v.c[kG] = nine_bit(vcolor.g);
  v.c[kB] = nine_bit(vcolor.b);
  v.c[kS] = tc[0];
  v.c[kT] = tc[1];
  i32 before = g_strip_count++;
  switch (prim) {
    case 0:
    case 1: {
      int corners = prim == 0 ? 3 : 4;
      g_strip[g_nstrip++] = v;
      if (g_nstrip == corners) {
        submit_poly(g_strip, corners);
        g_nstrip = 0;
      }
      break;
    }
    case 2:
      if (g_nstrip < 2) {
        g_strip[g_nstrip++] = v;
      } else {
        // every other triangle turns back, so that all keep the strip's winding
        V tri[3] = {g_strip[before & 1], g_strip[(before & 1) ^ 1], v};
        submit_poly(tri, 3);
        g_strip[0] = g_strip[1];
        g_strip[1] = v;
      }
      break;
    default:
      if (g_nstrip < 3) {
        g_strip[g_nstrip++] = v;
      } else {
        V quad[4] = {g_strip[0], g_strip[1], v, g_strip[2]};
        submit_poly(quad, 4);
        g_strip[0] = g_strip[2];
        g_strip[1] = v;
        g_nstrip = 2;
      }
      break;
  }
}

bool box_test(u32 const* p) {
  static constexpr u8 kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                      {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  i64 x = static_cast<i16>(p[0]), y = static_cast<i16>(p[0] >> 16), z = static_cast<i16>(p[1]);
  i64 width = static_cast<i16>(p[1] >> 16), height = static_cast<i16>(p[2]),
      depth = static_cast<i16>(p[2] >> 16);
  V corner[8];
  for (int k = 0; k < 8; ++k)
    corner[k] = transform(x + (k & 1 ? width : 0), y + (k & 2 ? height : 0), z + (k & 4 ? depth : 0));
  for (auto const& face : kFaces) {
    V v[kMaxClip];
    for (int i = 0; i < 4; ++i) v[i] = corner[face[i]];
    int n = clip_axis<kZ>(v, 4);
    if (n) n = clip_axis<kX>(v, n);
    if (n) n = clip_axis<kY>(v, n);
    if (n > 0) return true;
  }
  return false;
}

}  // namespace gx

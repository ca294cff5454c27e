// The GLSL texts of the compose, output and block passes; each fragment
// shader draws one full-screen triangle from kFullscreenVert.
#pragma once

// Turns the engines' words into a picture and the picture into window pixels. The fragment shaders
// find their place from gl_FragCoord, so the vertices need no buffer: 0, 1 and 2 land at (-1,-1),
// (3,-1) and (-1,3), which covers the clip square. The compose text works in 6-bit channels and
// widens them last, so 63 becomes 63 * 4 + 3 = 255. The output text goes from window pixel to
// canvas, to screen, to texel. Marks such as @PATH@ are not GLSL and must be replaced before
// compiling. With PATH 4, the TABLE program must fill the positions before the mean reads them
// through u_tab.
inline constexpr char kFullscreenVert[] = R"(#version 450 core
void main() {
  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";

// The fire: value-noise flames rising from the bottom of the screen, taller
// with the combo (heat) and brighter on hits (flash).
inline constexpr char kFxGlsl[] = R"(
uniform int u_fx_kind;
uniform vec4 u_fx;   // time, level, pulse, flash
uniform vec4 u_fx2;  // heat, phase
float fx_hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float fx_noise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = fx_hash(i), b = fx_hash(i + vec2(1.0, 0.0));
  float c = fx_hash(i + vec2(0.0, 1.0)), d = fx_hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
float fx_fbm(vec2 p) {
  float sum = 0.0, amp = 0.5;
  for (int o = 0; o < 4; ++o) {
    sum += amp * fx_noise(p);
    p *= 2.03;
    amp *= 0.5;
  }
  return sum;
}
vec3 fx_light(vec2 q) {
  if (u_fx_kind != 2) return vec3(0.0);
  float h = 40.0 + 130.0 * u_fx2.x + 25.0 * u_fx.w;
  float y = (192.0 - q.y) / h;
  float n = fx_fbm(vec2(q.x * 0.045, q.y * 0.03 + u_fx.x * 2.2)) +
            0.35 * fx_fbm(vec2(q.x * 0.11, q.y * 0.08 + u_fx.x * 3.7));
  float f = clamp(1.0 - y + (n - 0.55) * 1.4, 0.0, 1.0);
  f = pow(f, 1.6) * u_fx.y * (0.6 + 0.4 * u_fx.z + 0.6 * u_fx.w);
  return mix(vec3(0.9, 0.12, 0.0), vec3(1.0, 0.85, 0.3), clamp(f * 1.3 - 0.2, 0.0, 1.0)) * f;
}
)";

// Colours are three 6-bit channels; the arithmetic is gpu2d_compose's, in
// unsigned integers so that the result is the same to the bit.
inline constexpr char kComposeFrag[] = R"(#version 450 core
layout(binding = 0) uniform usampler2D u_words;
layout(binding = 1) uniform sampler2D u_3d;
uniform vec4 u_view;
uniform int u_atop;
@FX@
layout(location = 0) out vec4 o_color;

uvec3 brighten(uvec3 v, uint e) { return v + (((uvec3(63u) - v) * e) >> 4); }
uvec3 darken(uvec3 v, uint e) { return v - ((v * e + uvec3(7u)) >> 4); }

void main() {
  vec2 rel = (gl_FragCoord.xy - u_view.xy) / u_view.zw;
  vec2 d = vec2(rel.x, 1.0 - rel.y) * vec2(256.0, 384.0);
  if (d.x < 0.0 || d.y < 0.0 || d.x >= 256.0 || d.y >= 384.0) {
    o_color = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  ivec2 p = ivec2(d);
  bool upper = p.y < 192;
  bool engine_a = upper == (u_atop != 0);
  float sy = upper ? d.y : d.y - 192.0;
  uvec2 w = texelFetch(u_words, p, 0).rg;
  uvec3 c = uvec3(w.x & 63u, (w.x >> 6) & 63u, (w.x >> 12) & 63u);
  uint mode = (w.x >> 24) & 3u;
  uvec3 c3 = uvec3(0u);
  uint a3 = 0u;
  if (engine_a && mode != 0u) {
    vec4 t = texture(u_3d, vec2(d.x / 256.0, 1.0 - sy / 192.0));
    c3 = uvec3(round(t.rgb * 63.0));
    a3 = uint(round(t.a * 31.0));
  }
  // the light falls on what lies under the 3D
  if (mode == 1u && u_fx_kind != 0 && engine_a) {
    vec3 l = max(fx_light(vec2(d.x, sy)), vec3(0.0));
    c = min(c + uvec3(l * 63.0), uvec3(63u));
  }
  if (mode == 1u && a3 != 0u) {
    if ((w.x & (1u << 26)) != 0u)
      c = (c3 * (a3 + 1u) + c * (31u - a3)) >> 5;
    else
      c = c3;
    uint be = (w.y >> 21) & 3u, evy = (w.y >> 16) & 31u;
    if (be == 2u) c = brighten(c, evy);
    if (be == 3u) c = darken(c, evy);
  } else if (mode == 2u && a3 != 0u) {
    c = min((c * (w.y & 31u) + c3 * ((w.y >> 8) & 31u) + uvec3(8u)) >> 4, uvec3(63u));
  }
  uint mb = (w.y >> 24) & 3u, f = (w.y >> 26) & 31u;
  if (mb == 1u) c = brighten(c, f);
  if (mb == 2u) c = darken(c, f);
  o_color = vec4(vec3((c << 2) | (c >> 4)) / 255.0, 1.0);
}
)";

// Positions: c in DS pixels of the canvas (y down); t in texels of the
// picture, whose rows run bottom first (the upper screen in the top half).
inline constexpr char kOutputFrag[] = R"(#version 450 core
#define PATH @PATH@
#define MEAN_N @N@
#define DS_TAPS @DS@
#define TABLE @TABLE@
layout(binding = 0) uniform sampler2D u_pic;
layout(binding = 1) uniform sampler2D u_ds;   // with DS_TAPS: the picture at scale 1, 256 x 512
layout(binding = 2) uniform samplerBuffer u_tab;  // the mean's sample positions
uniform vec4 u_view;    // the layout's rectangle, y up
uniform vec4 u_size;    // 256 s, 384 s, s, filter
uniform vec4 u_canvas;  // cw, ch
uniform vec4 u_top;     // place x, y, shown
uniform vec4 u_bottom;
uniform vec4 u_part;  // with TABLE: the screen filled, 0 upper, 1 lower
layout(location = 0) out vec4 o_color;

float g_base;
float g_s;

// Where the picture's sampler reads for t, normalised.
vec2 pic_at(vec2 t) {
#if DS_TAPS && PATH == 4
  // a picture in blocks: the place in the DS-size texels that gives the
  // picture's linear sample. at is where the picture's sampler puts t.
  // Where an axis's two texels lie in one block, that block's texel centre;
  // where they straddle two blocks, the same fraction between their
  // centres. Every later step is exact in floats (the DS target's sizes are
  // powers of two): the same weights.
  precise vec2 at = (t / u_size.xy) * u_size.xy - 0.5;
  vec2 i = floor(at);
  vec2 j = floor((i + 0.5) / g_s), j1 = floor((i + 1.5) / g_s);
  vec2 u = j + 0.5 + mix(vec2(0.0), at - i, notEqual(j, j1));
  return u / vec2(256.0, 512.0);
#endif
  return t / u_size.xy;
}
vec4 pic(vec2 t) { return textureLod(u_pic, pic_at(t), 0.0); }
vec4 tap(vec2 a) {
  a = clamp(a, vec2(0.0), vec2(255.0, 191.0));
#if DS_TAPS
  // a picture in blocks: a block's centre is its DS pixel
  return texelFetch(u_ds, ivec2(a.x, g_base / g_s + 191.0 - a.y), 0);
#endif
  return pic(vec2((a.x + 0.5) * g_s, g_base + (192.0 - (a.y + 0.5)) * g_s));
}
vec4 catmull_rom(float x) {
  float x2 = x * x, x3 = x2 * x;
  return vec4(-0.5 * x3 + x2 - 0.5 * x, 1.5 * x3 - 2.5 * x2 + 1.0, -1.5 * x3 + 2.0 * x2 + 0.5 * x,
              0.5 * x3 - 0.5 * x2);
}
vec4 bspline(float x) {
  float x2 = x * x, x3 = x2 * x;
  float u = 1.0 - x;
  return vec4(u * u * u, 3.0 * x3 - 6.0 * x2 + 4.0, -3.0 * x3 + 3.0 * x2 + 3.0 * x + 1.0, x3) / 6.0;
}
bool inside(vec2 c, vec2 place) {
  return c.x >= place.x && c.y >= place.y && c.x < place.x + 256.0 && c.y < place.y + 192.0;
}

#if PATH == 4 && TABLE
// Smaller than the picture: the mean over the pixel's footprint, n x n
// samples. Their positions on an axis depend on the pixel's column or row
// alone: texel (2 p + axis, i) holds samples 2 p and 2 p + 1 for column
// (axis 0) or row (axis 1) i, on the upper screen in xy and the lower one
// in zw (a pass each), -1 outside that screen. The steps are the per-pixel
// ones, so that the positions are the same to the bit.
void main() {
  int axis = int(gl_FragCoord.x) & 1, first = (int(gl_FragCoord.x) >> 1) * 2;
  bool top = u_part.x < 0.5;
  o_color = vec4(-1.0);
  vec2 rel = (vec2(gl_FragCoord.y) - u_view.xy) / u_view.zw;
  if (rel[axis] < 0.0 || rel[axis] >= 1.0) return;
  vec2 c = vec2(rel.x, 1.0 - rel.y) * u_canvas.xy;
  vec4 screen = top ? u_top : u_bottom;
  float edge = screen[axis] + (axis == 0 ? 256.0 : 192.0);
  if (screen.z < 0.5 || c[axis] < screen[axis] || c[axis] >= edge) return;
  vec2 place;
  g_s = u_size.z;
  if (top) {
    place = u_top.xy;
    g_base = 192.0 * g_s;
  } else {
    place = u_bottom.xy;
    g_base = 0.0;
  }
  vec2 local = c - place;
  vec2 t = vec2(local.x * g_s, g_base + (192.0 - local.y) * g_s);
  vec2 k = (u_view.zw / u_canvas.xy) / g_s;
  vec2 lo = vec2(0.5, g_base + 0.5), hi = vec2(256.0 * g_s - 0.5, g_base + 192.0 * g_s - 0.5);
  int n = min(int(ceil(1.0 / k.x)), 8);
  vec2 foot = 1.0 / k;
  vec2 corner = t - 0.5 * foot;
  vec2 step = foot / float(n);
  for (int i = 0; i < MEAN_N; ++i) {
    vec2 at = pic_at(clamp(corner + (vec2(i, i) + 0.5) * step, lo, hi));
    if (i == first) o_color.xz = vec2(at[axis]);
    if (i == first + 1) o_color.yw = vec2(at[axis]);
  }
}
#elif PATH == 4
// The mean from the table (copied into a buffer, 8 texels an index, which a
// software renderer reads faster than a 2D texture): a pixel reads its
// column's and its row's texels. n is the program's constant, worked out by
// the caller as the table's pass does: a software renderer runs a loop of
// fixed length, and divides by a constant, far faster.
void main() {
  o_color = vec4(0.0, 0.0, 0.0, 1.0);
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec4 col[(MEAN_N + 1) / 2], row[(MEAN_N + 1) / 2];
  for (int p = 0; p < (MEAN_N + 1) / 2; ++p) {
    col[p] = texelFetch(u_tab, at.x * 8 + 2 * p);
    row[p] = texelFetch(u_tab, at.y * 8 + 2 * p + 1);
  }
  bool top = col[0].x >= 0.0 && row[0].x >= 0.0;
  if (!top && (col[0].z < 0.0 || row[0].z < 0.0)) return;
  vec2 cols[(MEAN_N + 1) / 2], rows[(MEAN_N + 1) / 2];
  for (int p = 0; p < (MEAN_N + 1) / 2; ++p) {
    cols[p] = top ? col[p].xy : col[p].zw;
    rows[p] = top ? row[p].xy : row[p].zw;
  }
  vec3 sum = vec3(0.0);
  for (int y = 0; y < MEAN_N; ++y)
    for (int x = 0; x < MEAN_N; ++x)
      sum += textureLod(u_pic, vec2(cols[x / 2][x % 2], rows[y / 2][y % 2]), 0.0).rgb;
  o_color = vec4(sum / float(MEAN_N * MEAN_N), 1.0);
}
#else
void main() {
  o_color = vec4(0.0, 0.0, 0.0, 1.0);
  vec2 rel = (gl_FragCoord.xy - u_view.xy) / u_view.zw;
  if (rel.x < 0.0 || rel.y < 0.0 || rel.x >= 1.0 || rel.y >= 1.0) return;
  vec2 c = vec2(rel.x, 1.0 - rel.y) * u_canvas.xy;
  vec2 place;
  g_s = u_size.z;
  if (u_top.z > 0.5 && inside(c, u_top.xy)) {
    place = u_top.xy;
    g_base = 192.0 * g_s;
  } else if (u_bottom.z > 0.5 && inside(c, u_bottom.xy)) {
    place = u_bottom.xy;
    g_base = 0.0;
  } else {
    return;
  }
  vec2 local = c - place;
  vec2 t = vec2(local.x * g_s, g_base + (192.0 - local.y) * g_s);
  vec2 k = (u_view.zw / u_canvas.xy) / g_s;
  vec2 lo = vec2(0.5, g_base + 0.5), hi = vec2(256.0 * g_s - 0.5, g_base + 192.0 * g_s - 0.5);
#if PATH >= 1 && PATH <= 3
  vec2 q = local - 0.5;
  vec2 i = floor(q);
  vec2 r = q - i;
#if PATH == 1
  vec4 a = mix(tap(i), tap(i + vec2(1.0, 0.0)), r.x);
  vec4 b = mix(tap(i + vec2(0.0, 1.0)), tap(i + vec2(1.0, 1.0)), r.x);
  o_color = vec4(mix(a, b, r.y).rgb, 1.0);
#else
  vec4 wx = PATH == 2 ? catmull_rom(r.x) : bspline(r.x);
  vec4 wy = PATH == 2 ? catmull_rom(r.y) : bspline(r.y);
  vec4 sum = vec4(0.0);
  for (int y = 0; y < 4; ++y) {
    vec4 row = vec4(0.0);
    for (int x = 0; x < 4; ++x) row += wx[x] * tap(i + vec2(float(x - 1), float(y - 1)));
    sum += wy[y] * row;
  }
  o_color = vec4(clamp(sum.rgb, 0.0, 1.0), 1.0);
#endif
#elif PATH == 0
  // sharp: each texel whole over the integer part of the ratio, blended
  // only across its edges
  vec2 m = max(floor(k), vec2(1.0));
  vec2 g = fract(t) - 0.5;
  vec2 r = 0.5 - 0.5 / m;
  vec2 offset = (g - clamp(g, -r, r)) * m + 0.5;
  o_color = vec4(pic(clamp(floor(t) + offset, lo, hi)).rgb, 1.0);
#endif
}
#endif
)";

// The picture at scale s from the one composed at the DS's size, each
// pixel repeated over an s x s block. A pixel's centre lies at least 0.5 / s
// from a block's edge, far beyond the error of multiplying by 1 / s (which
// a software renderer does far faster than an integer division).
inline constexpr char kBlockFrag[] = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_ds;
uniform vec4 u_inv_s;  // 1 / s
layout(location = 0) out vec4 o_color;
void main() { o_color = texelFetch(u_ds, ivec2(gl_FragCoord.xy * u_inv_s.x), 0); }
)";

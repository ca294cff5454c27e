// The GLSL texts of the 3D renderer's programs: the polygons, the fog and
// the game layer's light (its "@FX@" replaced by the light block).
#pragma once

// Shaders that turn vertices and raw VRAM into the 3D picture: the polygon pair writes colour, fog
// flag and depth, the light pair adds to the colour, and the fog shader reads all three.
// Locations, bindings and uniform names must match render_gl.cpp. The polygon vertex shader
// multiplies x and y by w, so the division by w restores the DS position (x 192 lands at 0.5)
// while colours and texels are interpolated in perspective. Clip z is a constant 0, so depth clips
// nothing; the real depth travels in v_z or v_wraw to gl_FragDepth.
inline constexpr char kPolyVert[] = R"(#version 450 core
layout(location = 0) in vec4 a_pos;  // DS pixels (y down), depth, w'
layout(location = 1) in vec3 a_col;
layout(location = 2) in vec2 a_tc;
layout(location = 3) in float a_wraw;
layout(location = 4) in uvec4 a_poly;
out vec3 v_col;
out vec2 v_tc;
out float v_wraw;
noperspective out float v_z;
flat out uvec4 v_poly;
void main() {
  float w = a_pos.w;
  gl_Position = vec4((a_pos.x / 128.0 - 1.0) * w, (1.0 - a_pos.y / 96.0) * w, 0.0, w);
  v_col = a_col;
  v_tc = a_tc;
  v_wraw = a_wraw;
  v_z = a_pos.z;
  v_poly = a_poly;
}
)";

// Channels are integers: rgb 0..63, alpha 0..31, as the DS computes them.
inline constexpr char kPolyFrag[] = R"(#version 450 core
layout(binding = 0) uniform usamplerBuffer u_tex;  // texture VRAM bytes
layout(binding = 1) uniform usamplerBuffer u_pal;  // palette halfwords
layout(binding = 2) uniform sampler2D u_hdtex;
uniform uint u_disp;
uniform uint u_alpharef;
uniform uint u_wbuf;
uniform uint u_toon[32];
uniform int u_hd;
uniform vec4 u_tint;
in vec3 v_col;
in vec2 v_tc;
in float v_wraw;
noperspective in float v_z;
flat in uvec4 v_poly;  // POLYGON_ATTR, TEXIMAGE_PARAM, PLTT_BASE
layout(location = 0) out vec4 o_color;
layout(location = 1) out vec4 o_attr;

uvec3 rgb6(uint c) {
  uvec3 v = uvec3(c & 31u, (c >> 5) & 31u, (c >> 10) & 31u);
  return mix(uvec3(0u), v * 2u + 1u, notEqual(v, uvec3(0u)));
}
uint tex8(uint a) { return texelFetch(u_tex, int(a & 0x7FFFFu)).r; }
uint pal16(uint i) { return texelFetch(u_pal, int(i % 0xC000u)).r; }

int wrap(int c, int size, uint repeat, uint mirror) {
  if (repeat == 0u) return clamp(c, 0, size - 1);
  if (mirror == 0u) return c & (size - 1);
  int m = c & (2 * size - 1);
  return m >= size ? 2 * size - 1 - m : m;
}

// One DS texel: rgb 0..63, alpha 0..31; transparent texels are all zero.
// Every format takes the same few fetches (the byte of the texel's index,
// two more bytes, two palette entries): the software renderers run both
// sides of a branch, so separate paths per format would all be paid for.
uvec4 texel(uint tp, uint pb, ivec2 st) {
  int w = 8 << ((tp >> 20) & 7u), h = 8 << ((tp >> 23) & 7u);
  int s = wrap(st.x, w, (tp >> 16) & 1u, (tp >> 18) & 1u);
  int t = wrap(st.y, h, (tp >> 17) & 1u, (tp >> 19) & 1u);
  uint fmt = (tp >> 26) & 7u;
  uint addr = (tp & 0xFFFFu) * 8u;
  uint at, shift, more;
  if (fmt == 5u) {
    // 4x4 blocks of 4 bytes, one a row; the block's palette word in slot 1
    uint block = (addr + uint(((t / 4) * (w / 4) + s / 4) * 4)) & 0x7FFFFu;
    at = block + uint(t % 4);
    shift = uint(s % 4) * 2u;
    more = 0x20000u + (block & 0x1FFFFu) / 2u + ((block >> 17) == 2u ? 0x10000u : 0u);
  } else {
    uint bits = fmt == 2u ? 2u : fmt == 3u ? 4u : fmt == 7u ? 16u : 8u;
    uint bit = uint(t * w + s) * bits;
    at = addr + bit / 8u;
    shift = bit % 8u;
    more = at + 1u;
  }
  uint b = tex8(at), m0 = tex8(more), m1 = tex8(more + 1u);
  uint x = (b >> shift) & (fmt == 2u || fmt == 5u ? 3u : fmt == 3u ? 15u : 255u);
  uint mode = m1 >> 6;  // 4x4: the block's mode
  bool mixed = fmt == 5u && ((mode == 1u && x == 2u) || (mode == 3u && x >= 2u));
  uint index = fmt == 1u ? b & 31u : fmt == 6u ? b & 7u : x;
  if (fmt == 5u) index = ((m0 | m1 << 8) & 0x3FFFu) * 2u + (mixed ? 0u : x);
  index += fmt == 2u ? pb * 4u : pb * 8u;
  uint c0 = pal16(index), c1 = pal16(index + 1u);
  uint c = fmt == 7u ? b | m0 << 8 : c0;
  bool tr0 = ((tp >> 29) & 1u) != 0u;
  if ((fmt >= 2u && fmt <= 4u && x == 0u && tr0) || (fmt == 5u && x == 3u && mode <= 1u)) return uvec4(0u);
  uint a = 31u;
  if (fmt == 1u) a = (b >> 5) * 4u + (b >> 5) / 2u;
  if (fmt == 6u) a = b >> 3;
  if (fmt == 7u) a = (c & 0x8000u) != 0u ? 31u : 0u;
  uvec3 rgb = rgb6(c);
  if (mixed) {
    uvec3 p = rgb6(c0), q = rgb6(c1);
    rgb = mode == 1u ? (p + q) / 2u : x == 2u ? (p * 5u + q * 3u) / 8u : (p * 3u + q * 5u) / 8u;
  }
  return uvec4(rgb, a);
}

void main() {
  uint attr = v_poly.x, tp = v_poly.y, pb = v_poly.z;
  uint mode = (attr >> 4) & 3u;
  uint pa = (attr >> 16) & 31u;
  bool wire = pa == 0u;
  if (wire) pa = 31u;  // wireframe edges are opaque
  // The DS samples at the pixel's top-left corner; the edges of a
  // wireframe, drawn as lines, have no slope across to reach it with.
  vec3 col = wire ? v_col : interpolateAtOffset(v_col, vec2(-0.5, 0.5));
  vec2 tc = wire ? v_tc : interpolateAtOffset(v_tc, vec2(-0.5, 0.5));
  uvec3 vc = uvec3(clamp(floor(col * 2.0), 0.0, 63.0));
  bool highlight = mode == 2u && (u_disp & 2u) != 0u;
  if (mode == 2u) {
    uint tt = u_toon[vc.r >> 1];
    if (highlight)
      vc = uvec3(vc.r);
    else
      vc = rgb6(tt);
  }
  uvec3 rgb = vc;
  uint alpha = pa;
  if ((u_disp & 1u) != 0u && ((tp >> 26) & 7u) != 0u) {
    uvec4 t;
    if (u_hd != 0) {
      vec2 size = vec2(float(8 << ((tp >> 20) & 7u)), float(8 << ((tp >> 23) & 7u)));
      vec4 c = texture(u_hdtex, tc / size) * vec4(u_tint.rgb, 1.0);
      t = uvec4(uvec3(round(clamp(c.rgb, 0.0, 1.0) * 63.0)), uint(round(clamp(c.a, 0.0, 1.0) * 31.0)));
    } else {
      t = texel(tp, pb, ivec2(floor(tc * 16.0 + 1.0 / 64.0)) >> 4);
    }
    if (mode == 1u) {
      if (t.a == 0u)
        rgb = vc;
      else if (t.a == 31u)
        rgb = t.rgb;
      else
        rgb = (t.rgb * t.a + vc * (31u - t.a)) >> 5;
    } else {
      rgb = ((t.rgb + 1u) * (vc + 1u) - 1u) >> 6;
      alpha = ((t.a + 1u) * (pa + 1u) - 1u) >> 5;
    }
  }
  if (highlight) rgb = min(rgb + rgb6(u_toon[vc.r >> 1]), uvec3(63u));
  if (alpha == 0u || ((u_disp & 4u) != 0u && alpha <= u_alpharef)) discard;
  o_color = vec4(vec3(rgb) / 63.0, float(alpha) / 31.0);
  o_attr = vec4((attr & 0x8000u) != 0u ? 1.0 : 0.0, 0.0, 0.0, 1.0);
  gl_FragDepth = u_wbuf != 0u ? clamp(v_wraw / 16777215.0, 0.0, 1.0) : v_z;
}
)";

// Pixels without the fog flag are copied unchanged. For the others the depth beyond the offset
// picks a point in the 32-entry table: with shift 0, a distance of 0x1C0000 gives v 0x70000, so id
// is 3 and frac half, midway between entries 2 and 3; shift 1 would give id 7. Depths before the
// offset use entry 0, those past the end entry 31. A density of 127 becomes 128 because the blend
// divides by 128, so full fog replaces the colour entirely. With bit 6 of u_disp set only alpha is
// fogged.
inline constexpr char kFogFrag[] = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_col;
layout(binding = 1) uniform sampler2D u_attr;
layout(binding = 2) uniform sampler2D u_depth;
uniform uint u_disp;
uniform uint u_wbuf;
uniform uint u_fogcol;
uniform uint u_fogoff;
uniform uint u_table[32];
layout(location = 0) out vec4 o_color;

uvec3 rgb6(uint c) {
  uvec3 v = uvec3(c & 31u, (c >> 5) & 31u, (c >> 10) & 31u);
  return mix(uvec3(0u), v * 2u + 1u, notEqual(v, uvec3(0u)));
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 c = texelFetch(u_col, p, 0);
  if ((u_disp & 0x80u) == 0u || texelFetch(u_attr, p, 0).r < 0.5) {
    o_color = c;
    return;
  }
  float d = texelFetch(u_depth, p, 0).r;
  uint z = u_wbuf != 0u ? uint(clamp(d * 16777215.0, 0.0, 16777215.0))
                        : uint(clamp(((d * 2.0 - 1.0) * 16384.0 + 16383.0) * 512.0, 0.0, 16777215.0));
  uint off = u_fogoff * 0x200u;
  uint id = 0u, frac = 0u;
  if (z >= off) {
    // ((z - off) >> 2) << shift, saturated at entry 32 before it can
    // overflow 32 bits
    uint v = (z - off) >> 2, shift = (u_disp >> 8) & 15u;
    if (v >= (0x400000u >> shift)) {
      id = 32u;
    } else {
      uint q = v << shift;
      id = q >> 17;
      frac = q & 0x1FFFFu;
    }
  }
  uint d0 = id == 0u ? u_table[0] : u_table[min(id - 1u, 31u)];
  uint d1 = u_table[min(id, 31u)];
  uint density = (d0 * (0x20000u - frac) + d1 * frac) >> 17;
  if (density >= 127u) density = 128u;
  uvec3 rgb = uvec3(round(c.rgb * 63.0));
  uint a = uint(round(c.a * 31.0));
  if ((u_disp & 0x40u) == 0u) rgb = (rgb6(u_fogcol) * density + rgb * (128u - density)) >> 7;
  a = (((u_fogcol >> 16) & 31u) * density + a * (128u - density)) >> 7;
  o_color = vec4(vec3(rgb) / 63.0, float(a) / 31.0);
}
)";

// A full-screen triangle at the depth u_zs.x.
inline constexpr char kLightVert[] = R"(#version 450 core
uniform vec4 u_zs;  // depth, scale
void main() {
  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, u_zs.x * 2.0 - 1.0, 1.0);
}
)";

// The marker is replaced in render_init by a block that has to define fx_light, taking a vec2 and
// giving three components, and to declare the u_fx uniforms it uses. q is the position in DS
// pixels with y down, whatever the scale: at scale 2 the fragment centre (256.5, 0.5) becomes
// (128.25, 191.75). The output alpha of 0 goes with the additive blending of draw_light, which
// keeps the alpha already in the target. There is no second output, so the attribute attachment
// has to be masked while this runs.
inline constexpr char kLightFrag[] = R"(#version 450 core
uniform vec4 u_zs;
@FX@
layout(location = 0) out vec4 o_color;
void main() {
  vec2 q = vec2(gl_FragCoord.x / u_zs.y, 192.0 - gl_FragCoord.y / u_zs.y);
  o_color = vec4(fx_light(q), 0.0);
}
)";

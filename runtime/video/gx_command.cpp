// The geometry engine's command executor: the matrix stacks and matrix
// commands, the vertex, colour, material and light commands, and the
// position and vector tests with their result registers.
#include "gx_engine.h"
#include "machine/nds.h"

namespace gx {

namespace {

// The projection and texture stacks hold one matrix each, with a level of 0 or 1. The position and
// vector stacks share sp_pos, a 6-bit level (0 to 63) whose low five bits pick the slot, so both
// must be written and read in step.
Matrix stk_proj, stk_tex, stk_pos[32], stk_vec[32];
u32 sp_proj = 0, sp_tex = 0, sp_pos = 0;
u32 mtx_mode = 0;
i32 g_pos_result[4];
i16 g_vec_result[3];

// 4096 is 1.0 in 20.12 fixed point.
Matrix identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m.at(i, i) = 4096;
  return m;
}

// m = p x m
void mult44(Matrix& m, Matrix const& p) {
  // The product is built apart because each element of m is still read for later rows; writing in
  // place would mix old and new values.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      u64 s = 0;
      for (int k = 0; k < 4; ++k) s = mac(s, p.at(i, k), m.at(k, j));
      r.at(i, j) = shifted(s, 12);
    }
  m = r;
}

// 4x4 from parameter words: 16 as they stand, or 12 as rows of three with
// column 3 = (0, 0, 0, 1).
Matrix from_params(u32 const* p, bool four_by_three) {
  Matrix m{};
  if (!four_by_three) {
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<i32>(p[i]);
    return m;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m.at(i, j) = static_cast<i32>(p[i * 3 + j]);
  m.at(3, 3) = 4096;
  return m;
}

Rgb rgb(u32 c) {
  return {static_cast<i32>(c & 31), static_cast<i32>((c >> 5) & 31), static_cast<i32>((c >> 10) & 31)};
}

// The bit is only set here, and pushing, popping, storing or restoring carries on regardless of
// it.
void stack_error() { g_stat |= 0x8000; }

// Applies f to the matrix of the current mode (mode 2: position and
// vector); the clip matrix goes stale unless the texture matrix changed.
template <typename F>
void each_matrix(F&& f) {
  switch (mtx_mode) {
    case 0:
      f(mtx_proj);
      break;
    case 1:
      f(mtx_pos);
      break;
    case 2:
      f(mtx_pos);
      f(mtx_vec);
      break;
    default:
      f(mtx_tex);
      // The clip matrix is built from projection and position alone, so a texture change returns
      // before it is marked stale.
      return;
  }
  clip_dirty = 0;
}

void mtx_push() {
  if (mtx_mode == 0 || mtx_mode == 3) {
    u32& sp = mtx_mode == 0 ? sp_proj : sp_tex;
    // A push at level 1 flags the error but still overwrites the single slot.
    if (sp == 1) stack_error();
    (mtx_mode == 0 ? stk_proj : stk_tex) = mtx_mode == 0 ? mtx_proj : mtx_tex;
    sp = 1;
    return;
  }
  // Levels 31 to 63 flag the error, and masking to five bits keeps the access in the array: level
  // 32 writes slot 0.
  if (sp_pos >= 31) stack_error();
  stk_pos[sp_pos & 31] = mtx_pos;
  stk_vec[sp_pos & 31] = mtx_vec;
  sp_pos = (sp_pos + 1) & 63;
}

// The parameter counts only for the position and vector stacks; the projection and texture stacks
// always go back to level 0.
void mtx_pop(u32 p) {
  if (mtx_mode == 0) {
    if (sp_proj == 0) stack_error();
    sp_proj = 0;
    mtx_proj = stk_proj;
    clip_dirty = 0;
    return;
  }
  if (mtx_mode == 3) {
    if (sp_tex == 0) stack_error();
    sp_tex = 0;
    mtx_tex = stk_tex;
    return;
  }
  // a 6-bit two's complement offset: 0x3F moves the pointer up by one
  sp_pos = (sp_pos - p) & 63;
  // The check follows the move, so the new level decides. Popping 1 at level 0 gives 63, which
  // flags the error and loads slot 31.
  if (sp_pos >= 31) stack_error();
  mtx_pos = stk_pos[sp_pos & 31];
  mtx_vec = stk_vec[sp_pos & 31];
  clip_dirty = 0;
}

// Storing and restoring address a slot directly and leave the stack levels alone.
void mtx_store(u32 p) {
  if (mtx_mode == 0) {
    stk_proj = mtx_proj;
  } else if (mtx_mode == 3) {
    stk_tex = mtx_tex;
  } else {
    u32 slot = p & 31;
    // Slot 31 exists and is used, but touching it raises the error bit.
    if (slot == 31) stack_error();
    stk_pos[slot] = mtx_pos;
    stk_vec[slot] = mtx_vec;
  }
}

void mtx_restore(u32 p) {
  if (mtx_mode == 0) {
    mtx_proj = stk_proj;
    clip_dirty = 0;
  } else if (mtx_mode == 3) {
    mtx_tex = stk_tex;
  } else {
    u32 slot = p & 31;
    if (slot == 31) stack_error();
    mtx_pos = stk_pos[slot];
    mtx_vec = stk_vec[slot];
    clip_dirty = 0;
  }
}

// Rows 0-2 become P x rows 0-2 for the 3x3 parameter matrix P.
void mult33(Matrix& m, u32 const* p) {
  // Starting from a copy keeps row 3, the translation, which the loops never write.
  Matrix r = m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      u64 s = 0;
      for (int k = 0; k < 3; ++k) s = mac(s, static_cast<i32>(p[i * 3 + k]), m.at(k, j));
      r.at(i, j) = shifted(s, 12);
    }
  m = r;
}

// Each element depends only on itself, so scaling in place is fine. Row i is multiplied by p[i],
// and row 3 stays as it was.
void scale(Matrix& m, u32 const* p) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      m.at(i, j) = shifted(static_cast<u64>(static_cast<i64>(m.at(i, j)) * static_cast<i32>(p[i])), 12);
}

// Adds p x rows 0-2 to row 3. Only row 3 is written, so the rows being read do not change during
// the loop.
void translate(Matrix& m, u32 const* p) {
  for (int j = 0; j < 4; ++j) {
    u64 s = 0;
    for (int k = 0; k < 3; ++k) s = mac(s, static_cast<i32>(p[k]), m.at(k, j));
    m.at(3, j) = wrap_add(m.at(3, j), shifted(s, 12));
  }
}

// Bits 30-31 pick the light. The direction is transformed by the vector matrix of this moment and
// stored, so later matrix changes do not move the light.
void light_vector(u32 p) {
  int i = static_cast<int>(p >> 30);
  i32 v[3] = {sext(p, 10), sext(p >> 10, 10), sext(p >> 20, 10)};
  for (int j = 0; j < 3; ++j) {
    u64 s = 0;
    for (int k = 0; k < 3; ++k) s = mac(s, v[k], mtx_vec.at(k, j));
    light_vec[i][j] = shifted(s, 12);
  }
}

// The tested position replaces the current vertex, so a following command that gives only some
// coordinates, or a difference, builds on it. The translation row is added after the shift because
// the input's implied w is 1.
void pos_test(u32 const* p) {
  vtx[0] = static_cast<i16>(p[0]);
  vtx[1] = static_cast<i16>(p[0] >> 16);
  vtx[2] = static_cast<i16>(p[1]);
  Matrix const& c = clip_matrix();
  for (int j = 0; j < 4; ++j) {
    u64 s = 0;
    for (int k = 0; k < 3; ++k) s = mac(s, vtx[k], c.at(k, j));
    g_pos_result[j] = wrap_add(shifted(s, 12), c.at(3, j));
  }
}

void vec_test(u32 p) {
  u32 v[3] = {static_cast<u32>(sext(p, 10)), static_cast<u32>(sext(p >> 10, 10)),
              static_cast<u32>(sext(p >> 20, 10))};
  for (int j = 0; j < 3; ++j) {
    u32 sum = 0;  // 32-bit arithmetic, as the hardware's
    for (int k = 0; k < 3; ++k) sum += v[k] * static_cast<u32>(mtx_vec.at(k, j));
    // With an identity matrix an input of 256 gives 256 * 4096 >> 9 = 2048, while -512 gives
    // -4096, the lowest value that 13 bits hold.
    i32 r = static_cast<i32>(sum) >> 9;
    // a 13-bit two's complement value widened to 16 bits
    g_vec_result[j] = static_cast<i16>((r & 0x1000) ? (r | ~0xFFF) : (r & 0xFFF));
  }
}

}  // namespace

void exec(u32 command, u32 const* p) {
  switch (command) {
    case 0x00:
    case 0x41:  // END_VTXS leaves the primitive open
      break;
    case 0x10:
      mtx_mode = p[0] & 3;
      break;
    case 0x11:
      mtx_push();
      break;
    case 0x12:
      mtx_pop(p[0]);
      break;
    case 0x13:
      mtx_store(p[0]);
      break;
    case 0x14:
      mtx_restore(p[0]);
      break;
    case 0x15:
      // In mode 2 the function runs twice, on the position and then the vector matrix, so it must
      // not depend on being called once.
      each_matrix([](Matrix& m) { m = identity(); });
      break;
    case 0x16:
    case 0x17: {
      Matrix l = from_params(p, command == 0x17);
      each_matrix([&](Matrix& m) { m = l; });
      break;
    }
    case 0x18:
    case 0x19: {
      Matrix l = from_params(p, command == 0x19);
      each_matrix([&](Matrix& m) { mult44(m, l); });
      break;
    }
    case 0x1A:
      each_matrix([&](Matrix& m) { mult33(m, p); });
      break;
    case 0x1B:
      if (mtx_mode == 2) {
        scale(mtx_pos, p);  // the vector matrix keeps its scale, so lighting does too
        clip_dirty = 0;
      } else {
        each_matrix([&](Matrix& m) { scale(m, p); });
      }
      break;
    case 0x1C:
      each_matrix([&](Matrix& m) { translate(m, p); });
      break;
    case 0x20:
      vcolor = rgb(p[0]);
      break;
    case 0x21:
      normal(p[0]);
      break;
    case 0x22:
      texcoord(p[0]);
      break;
    case 0x23:
      vtx[0] = static_cast<i16>(p[0]);
      vtx[1] = static_cast<i16>(p[0] >> 16);
      vtx[2] = static_cast<i16>(p[1]);
      add_vertex();
      break;
    case 0x24:
      // Ten-bit coordinates move up to the 16-bit scale, and the cast brings in the sign: 0x200 <<
      // 6 is 0x8000, which becomes -32768.
      for (int k = 0; k < 3; ++k) vtx[k] = static_cast<i16>(((p[0] >> (10 * k)) & 0x3FF) << 6);
      add_vertex();
      break;
    case 0x25:
      // Commands 0x25 to 0x27 set two coordinates and keep the third from the previous vertex.
      vtx[0] = static_cast<i16>(p[0]);
      vtx[1] = static_cast<i16>(p[0] >> 16);
      add_vertex();
      break;
    case 0x26:
      vtx[0] = static_cast<i16>(p[0]);
      vtx[2] = static_cast<i16>(p[0] >> 16);
      add_vertex();
      break;
    case 0x27:
      vtx[1] = static_cast<i16>(p[0]);
      vtx[2] = static_cast<i16>(p[0] >> 16);
      add_vertex();
      break;
    case 0x28:
      // The signed 10-bit differences are added unshifted to the last position, and the sum wraps
      // at 16 bits.
      for (int k = 0; k < 3; ++k) vtx[k] = static_cast<i16>(vtx[k] + sext(p[0] >> (10 * k), 10));
      add_vertex();
      break;
    case 0x29:
      // Held back until BEGIN_VTXS copies it to attr, so polygons and lighting inside an open list
      // keep the earlier attributes.
      attr_pending = p[0];
      break;
    case 0x2A:
      tex_param = p[0];
      break;
    case 0x2B:
      pltt_base = p[0] & 0x1FFF;
      break;
    case 0x30:
      diffuse = rgb(p[0]);
      ambient = rgb(p[0] >> 16);
      // Bit 15 makes the diffuse colour the vertex colour at once, without waiting for a normal.
      if (p[0] & 0x8000) vcolor = diffuse;
      break;
    case 0x31:
      specular = rgb(p[0]);
      emission = rgb(p[0] >> 16);
      shine_table_on = (p[0] >> 15) & 1;
      break;
    case 0x32:
      light_vector(p[0]);
      break;
    case 0x33:
      light_col[p[0] >> 30] = rgb(p[0]);
      break;
    case 0x34:
      // Each of the 32 words carries four entries, lowest byte first.
      for (int k = 0; k < 128; ++k) shine_table[k] = static_cast<u8>(p[k / 4] >> (8 * (k % 4)));
      break;
    case 0x40:
      prim = static_cast<i32>(p[0] & 3);
      attr = attr_pending;
      // Emptying the strip drops the vertices of an unfinished polygon, so none of them joins the
      // new primitive.
      g_nstrip = 0;
      g_strip_count = 0;
      break;
    case 0x50:
      request_swap(p[0]);
      break;
    case 0x60:
      // The parameter counts y from the bottom and the stored viewport from the top, so the upper
      // y becomes the top edge. 0xBFFF0000 gives x1 0, top 0, x2 255, bottom 191.
      viewport[0] = static_cast<u8>(p[0]);
      viewport[1] = static_cast<u8>(191 - (p[0] >> 24));
      viewport[2] = static_cast<u8>(p[0] >> 16);
      viewport[3] = static_cast<u8>(191 - ((p[0] >> 8) & 0xFF));
      break;
    case 0x70:
      g_stat = box_test(p) ? g_stat | 2u : g_stat & ~2u;
      break;
    case 0x71:
      pos_test(p);
      break;
    case 0x72:
      vec_test(p[0]);
      break;
    default:
      nds_once("gx cmd", command, "3D: command %02X not known", command);
      break;
  }
}

// Only five bits of the position level are shown, so level 32 reads as 0.
u32 stack_status() { return (sp_pos & 0x1F) << 8 | sp_proj << 13; }

// The position level is left as it stands, and the error bit in g_stat is not touched here.
void stack_error_ack() {
  sp_proj = 0;
  sp_tex = 0;
}

bool result_read(u32 b, u32& v) {
  // The unsigned subtraction checks both ends at once: an address below the base wraps to a huge
  // number and fails the comparison.
  if (b - 0x04000620u < 0x10u) {
    v = static_cast<u32>(g_pos_result[(b - 0x04000620u) / 4]);
  } else if (b == 0x04000630) {
    v = static_cast<u16>(g_vec_result[0]) | static_cast<u32>(static_cast<u16>(g_vec_result[1])) << 16;
  } else if (b == 0x04000634) {
    v = static_cast<u16>(g_vec_result[2]);
  } else if (b - 0x04000640u < 0x40u) {
    // Reading through clip_matrix() rebuilds a stale product first, so the value reflects the
    // latest matrix commands.
    v = static_cast<u32>(clip_matrix().m[(b - 0x04000640u) / 4]);
  } else if (b - 0x04000680u < 0x24u) {
    // The nine words are the upper left 3x3 part, row by row: word 5 is row 1, column 2.
    u32 k = (b - 0x04000680u) / 4;
    v = static_cast<u32>(mtx_vec.at(static_cast<int>(k / 3), static_cast<int>(k % 3)));
  } else {
    return false;
  }
  return true;
}

void matrices_reset() {
  mtx_proj = mtx_pos = mtx_vec = mtx_tex = identity();
  clip_dirty = 0;
  sp_pos = sp_tex = sp_proj = 0;
  mtx_mode = 0;
}

// Despite its name, clip_dirty is 1 when mtx_clip is current. Code that changes the projection or
// position matrix must set it to 0, or vertices and tests go on using the old product.
Matrix const& clip_matrix() {
  if (!clip_dirty) {
    mtx_clip = mtx_proj;
    // mult44 puts its second argument on the left, so this gives position x projection, the order
    // that row vectors need.
    mult44(mtx_clip, mtx_pos);
    clip_dirty = 1;
  }
  return mtx_clip;
}

}  // namespace gx

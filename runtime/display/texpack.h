// Texture packs: PNG pictures of any size drawn in place of DS textures,
// found in pack folders by a 64-bit hash of the texture; the dump of every
// texture met, for pack authors; the textures whose polygons are hidden.
// The folders come from the port option "tex-pack" (or the skins, through
// display_set_texture_packs), the dump folder from "tex-dump". Main thread;
// GL calls need the display's context.
//
// A pack is one flat folder of "HASH.png" (exact: the texture under one
// palette), "sHASH.png" (shape: the texture under every palette) and
// "tHASH.png" (shape, multiplied by the texture's most frequent opaque
// colour), HASH being 16 hexadecimal digits; any prefix ending in "__" may
// come before. The first folder of the list holding a name wins.
#pragma once

#include <string>
#include <vector>

#include "video/gx.h"

// FNV-1a over the texture's format, size and colour-0 bit, its texels and
// (4x4-compressed) block indices, and with_palette the palette colours it
// uses: the exact hash; without them the shape hash.
u64 texpack_hash(Render3dJob const& job, u32 tex_param, u32 pltt_base, bool with_palette);

// The replacement of a texture whose exact hash is given: a GL texture
// name (> 0), 0 for none, -1 when its polygons are hidden. *tint (when not
// null) becomes 0xFFFFFF, or the tint colour 0x00BBGGRR of a tinted
// picture. Also dumps the texture the first time it is met.
int texpack_lookup(Render3dJob const& job, u32 tex_param, u32 pltt_base, u64 exact_hash, u32* tint);

// True when there are pack folders, a dump folder or hidden textures; the
// renderer asks for nothing otherwise.
bool texpack_active();

// Installs the lookups into the 3D renderer.
void texpack_install();

// The texture at its DS size as 8-bit RGBA, rows from the top: *w x *h
// pixels (6-bit colour c becomes c << 2 | c >> 4, alpha a a * 255 / 31).
std::vector<u8> texpack_decode(Render3dJob const& job, u32 tex_param, u32 pltt_base, int* w, int* h);

// What a pack's file name stands for: kind 'e' (exact), 's' (shape) or 't'
// (tinted) and the hash; false for a name that counts for nothing.
bool texpack_name(std::string const& name, char* kind, u64* hash);

// Back to the start of a run: options unread, no folders, pictures (their
// textures deleted), tints, hidden textures or dump.
void texpack_reset();

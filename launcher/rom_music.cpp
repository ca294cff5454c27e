/*
 * Finds a stream by name in the sound archive of a DS cartridge dump and decodes its ADPCM blocks
 * into interleaved 16-bit stereo. rom_music_load follows a chain of offsets: from the archive
 * header to the name, info and file blocks, from the name to an index, from there to a file number
 * and at last to the stream. Offsets and sizes come from the dump, so table entries are read
 * through u32_at and u16_at, which give 0 beyond the end, and inside guards larger spans.
 * decode_block then expands one block of one channel at a time.
 */
#include "rom_music.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cart_view.h"

namespace {

// The IMA ADPCM step sizes, index 0 to 88. kIndex moves that index by the low three bits of a
// nibble: small changes lower it by one, large ones raise it by up to 8.
constexpr int16_t kStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr char kArchivePath[] = "data/sound_data.sdat";
constexpr uint64_t kMaxNameTable = 0x1000000;
constexpr uint64_t kMaxArchiveBlock = 0x400000;
// Larger than the 64 header bytes read below, so the fields indexed directly in strm are in range.
constexpr uint64_t kMinStream = 104;
constexpr uint64_t kMaxStream = 0x4000000;

uint32_t u32_at(std::vector<uint8_t> const& b, uint64_t at) {
  // Compares by subtraction, so a huge offset cannot wrap around. The 0 for a read past the end is
  // what callers treat as an absent entry.
  if (at > b.size() || b.size() - at < 4) return 0;
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t u16_at(std::vector<uint8_t> const& b, uint64_t at) {
  if (at > b.size() || b.size() - at < 2) return 0;
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

bool inside(std::vector<uint8_t> const& b, uint64_t at, uint64_t length) {
  return at <= b.size() && b.size() - at >= length;
}

// Ends at a zero byte or at the end of the block, so an unterminated name does not run on.
std::string cstr(std::vector<uint8_t> const& b, uint64_t at) {
  std::string s;
  for (uint64_t i = at; i < b.size() && b[i]; ++i) s += static_cast<char>(b[i]);
  return s;
}

// The step rule worked out for every step index and nibble: the signed
// change of the predictor and the next step index.
struct Tables {
  int32_t diff[89][16];
  uint8_t next[89][16];
};

Tables tables() {
  Tables t;
  for (int index = 0; index < 89; ++index) {
    for (int n = 0; n < 16; ++n) {
      int step = kStep[index];
      // Index 0 has step 7: nibble 7 gives 0 + 7 + 3 + 1 = 11 and moves to index 8, nibble 15
      // gives -11 and the same index.
      int diff = step >> 3;
      if (n & 4) diff += step;
      if (n & 2) diff += step >> 1;
      if (n & 1) diff += step >> 2;
      t.diff[index][n] = n & 8 ? -diff : diff;
      t.next[index][n] = static_cast<uint8_t>(std::clamp(index + kIndex[n & 7], 0, 88));
    }
  }
  return t;
}

// Returns false so that callers can fail in one statement; error may be null, as when check loads
// the music.
bool fail(std::string* error, char const* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// Appends to channel. A block starts with its own predictor and step index, 4 bytes in all, so it
// decodes without the one before it.
void decode_block(uint8_t const* block, uint64_t length, uint64_t count, std::vector<int16_t>& channel) {
  if (length <= 4 || count == 0) return;
  static Tables const t = tables();
  int predictor = static_cast<int16_t>(block[0] | block[1] << 8);
  // Capped because the value comes from the dump and indexes the 89 table rows.
  int index = std::min(block[2] | block[3] << 8, 88);
  // Two samples a byte after the header: 512 bytes hold at most (512 - 4) x 2 = 1016, whatever
  // count says.
  uint64_t n_out = std::min(count, (length - 4) * 2);
  size_t base = channel.size();
  channel.resize(base + n_out);
  int16_t* out = channel.data() + base;
  for (uint64_t k = 0; k < n_out; ++k) {
    // The low nibble comes first: 0x3A yields A, then 3.
    int n = (block[4 + k / 2] >> (k & 1) * 4) & 15;
    predictor = std::clamp(predictor + t.diff[index][n], -32768, 32767);
    out[k] = static_cast<int16_t>(predictor);
    index = t.next[index][n];
  }
}

// Leaves out alone until the stream has been found and read, then resets it. Samples are filled in
// once nothing can fail any more, so a false result after the reset leaves them empty.
bool rom_music_load(std::string const& dump, char const* stream, RomMusic& out, std::string* error) {
  CartView cart;
  if (!cart.open(dump)) return fail(error, "cannot open the dump");
  if (!cart.has_header()) return fail(error, "not a dump");
  CartHeader const header = cart.header();
  if (header.fat_offset == 0 || header.fnt_offset == 0 || header.fnt_size == 0 ||
      header.fnt_size > kMaxNameTable)
    return fail(error, "no file table");
  auto const& files_by_path = cart.files();
  // A table entry takes 8 bytes, so file 5 needs a table of at least 48.
  auto found = files_by_path.find(kArchivePath);
  if (found == files_by_path.end() || header.fat_size < found->second * 8ull + 8)
    return fail(error, "no sound archive");
  uint32_t start = 0, end = 0;
  if (!cart.file_range(kArchivePath, &start, &end)) return fail(error, "bad file table");

  // a read that ends early counts as failed
  auto at = [&cart](uint64_t offset, uint64_t length) {
    std::vector<uint8_t> bytes = cart.read(offset, length);
    if (bytes.size() != length) bytes.clear();
    return bytes;
  };
  std::vector<uint8_t> sdat = at(start, 64);
  if (sdat.size() != 64 || std::memcmp(sdat.data(), "SDAT", 4) != 0)
    return fail(error, "not a sound archive");
  uint16_t blocks = u16_at(sdat, 0x0E);
  uint64_t symb_offset = u32_at(sdat, 0x10), symb_size = u32_at(sdat, 0x14);
  uint64_t info_offset = u32_at(sdat, 0x18), info_size = u32_at(sdat, 0x1C);
  uint64_t fat_block_offset = u32_at(sdat, 0x20), fat_block_size = u32_at(sdat, 0x24);
  // Streams are looked up by name, so an archive without the name block is of no use here. The
  // size limits bound what is read into memory.
  if (blocks == 3 || symb_offset == 0 || symb_size > kMaxArchiveBlock || info_size > kMaxArchiveBlock ||
      fat_block_size > kMaxArchiveBlock)
    return fail(error, "no names in the archive");

  // Block offsets count from the start of the archive, not of the dump.
  std::vector<uint8_t> symb = at(start + symb_offset, symb_size);
  std::vector<uint8_t> info = at(start + info_offset, info_size);
  std::vector<uint8_t> files = at(start + fat_block_offset, fat_block_size);
  if (symb.size() != symb_size || info.size() != info_size || files.size() != fat_block_size)
    return fail(error, "archive cut short");

  uint64_t names = symb.size() >= 0x28 ? u32_at(symb, 0x24) : 0;
  uint64_t records = u32_at(info, 0x24);
  if (info.size() < 0x28 || names == 0 || records == 0) return fail(error, "no streams");

  if (!inside(symb, names, 4) || u32_at(symb, names) == 0) return fail(error, "no such stream");
  uint64_t count = u32_at(symb, names);
  int64_t index = -1;
  // entries past the block's end are all skipped: the walk stops there
  for (uint64_t i = 0; i < count && inside(symb, names + 4 + 4 * i, 4); ++i) {
    uint64_t name = u32_at(symb, names + 4 + 4 * i);
    // An entry without a name is skipped but still counts in i, because the same index selects the
    // record in the info block.
    if (name == 0 || name >= symb.size()) continue;
    if (cstr(symb, name) == stream) {
      index = static_cast<int64_t>(i);
      break;
    }
  }
  if (index < 0) return fail(error, "no such stream");

  // The list starts with its 4-byte count, so index 3 lies at records + 16.
  uint64_t slot = records + 4 + 4 * static_cast<uint64_t>(index);
  if (!inside(info, slot, 4) || u32_at(info, slot) == 0) return fail(error, "stream without a record");
  uint64_t file_id = u16_at(info, u32_at(info, slot));

  if (files.size() < 12 || u32_at(files, 8) <= file_id) return fail(error, "stream without a file");
  // Entries of 16 bytes follow a 12-byte head: file 2 is at 44, with its offset there and its size
  // at 48.
  uint64_t file_entry = 12 + 16 * file_id;
  if (!inside(files, file_entry + 4, 4)) return fail(error, "stream of an odd size");
  uint64_t strm_offset = u32_at(files, file_entry), strm_size = u32_at(files, file_entry + 4);
  if (strm_size < kMinStream || strm_size > kMaxStream) return fail(error, "stream of an odd size");

  std::vector<uint8_t> strm = at(start + strm_offset, strm_size);
  if (strm.size() != strm_size || std::memcmp(strm.data(), "STRM", 4) != 0)
    return fail(error, "not a stream");

  uint8_t wave = strm[0x18], channels = strm[0x1A];
  uint64_t total = u32_at(strm, 0x24), data = u32_at(strm, 0x28), block_count = u32_at(strm, 0x2C);
  uint64_t block_length = u32_at(strm, 0x30), block_samples = u32_at(strm, 0x34);
  uint64_t last_length = u32_at(strm, 0x38), last_samples = u32_at(strm, 0x3C);
  out = RomMusic{};
  out.rate = u16_at(strm, 0x1C);
  out.loop = strm[0x19] != 0;
  out.loop_start = u32_at(strm, 0x20);
  // A rate of 0 has to be refused, as music_step divides by it.
  if (wave != 2 || (channels != 1 && channels != 2) || out.rate == 0 || block_count == 0 || block_length == 0)
    return fail(error, "a stream of a kind not decoded (not ADPCM)");

  // the header's total may claim more than the file can hold (two samples
  // a byte)
  std::vector<int16_t> channel[2];
  for (int c = 0; c < channels; ++c) channel[c].reserve(std::min(total, strm_size * 2));
  uint64_t pos = data;
  for (uint64_t b = 0; b < block_count; ++b) {
    bool last = b + 1 == block_count;
    // The last block has its own length and sample count. In stereo, the blocks alternate: with a
    // length of 512, left is at pos, right at pos + 512 and the next left at pos + 1024.
    uint64_t length = last ? last_length : block_length, samples = last ? last_samples : block_samples;
    bool cut = false;
    for (int c = 0; c < channels; ++c) {
      // A stream that ends early keeps the blocks decoded so far.
      if (!inside(strm, pos, length)) {
        cut = true;
        break;
      }
      decode_block(strm.data() + pos, length, samples, channel[c]);
      pos += length;
    }
    if (cut) break;
  }

  uint64_t frames = channel[0].size();
  // If the cut fell between a left block and its right one, the longer channel is trimmed. Mono
  // plays the same channel on both sides.
  if (channels == 2) frames = std::min<uint64_t>(frames, channel[1].size());
  if (frames == 0) return fail(error, "an empty stream");
  std::vector<int16_t> const& right = channels == 2 ? channel[1] : channel[0];
  out.samples.resize(frames * 2);
  for (uint64_t i = 0; i < frames; ++i) {
    out.samples[2 * i] = channel[0][i];
    out.samples[2 * i + 1] = right[i];
  }
  // Keeps loop_start a valid frame, so the player can jump to it unchecked.
  if (out.loop_start >= frames) out.loop_start = 0;
  return true;
}

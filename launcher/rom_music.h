// A game's menu music taken from the user's own dump: the named stream of
// the cartridge file data/sound_data.sdat, decoded from the DS form of
// IMA-ADPCM into interleaved 16-bit stereo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RomMusic {
  int32_t rate = 0;              // Hz
  bool loop = false;             // the stream's loop flag
  uint64_t loop_start = 0;       // in frames (one left and one right sample)
  std::vector<int16_t> samples;  // left, right, left, right...; mono doubled
};

// True when out holds at least one frame. On false *error (when error is
// not null) holds what was wrong, in a few words; out may hold some fields.
bool rom_music_load(std::string const& dump, char const* stream, RomMusic& out, std::string* error);

// Appends the samples of one ADPCM block (4-byte header: i16 predictor,
// u16 step index; then two samples a byte, low nibble first) to channel:
// at most count samples, fewer when the block ends first.
void decode_block(uint8_t const* block, uint64_t length, uint64_t count, std::vector<int16_t>& channel);

// WAV files read through SDL2's loader (SDL_LoadWAV), in a format the audio
// streams play (audio_stream.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_mix.h"

// The samples of a WAV file and their format. 8-, 24- and 32-bit integer
// data become 16-bit samples, float data stays float; more than two
// channels are mixed down to two; the rate is kept. False, with *why (may
// be null) set, when the file cannot be read or is no WAV SDL reads;
// *samples is then empty.
bool wav_load(std::string const& path, AudioSpec* pcm, std::vector<std::uint8_t>* samples,
              std::string* why = nullptr);

/*
 * Loads a WAV file through SDL, converts it to 16-bit or float samples in at most two channels,
 * and trims the result to whole frames. *pcm is written only on success.
 */
#include "wav.h"

#include <SDL.h>

#include <cstring>

bool wav_load(std::string const& path, AudioSpec* pcm, std::vector<std::uint8_t>* samples, std::string* why) {
  samples->clear();
  SDL_AudioSpec in{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(path.c_str(), &in, &buf, &len)) {
    if (why) *why = SDL_GetError();
    return false;
  }
  bool is_float = SDL_AUDIO_ISFLOAT(in.format);
  SDL_AudioFormat to = is_float ? AUDIO_F32SYS : AUDIO_S16SYS;
  int channels = in.channels > 2 ? 2 : in.channels;
  SDL_AudioCVT cvt;
  int need =
      SDL_BuildAudioCVT(&cvt, in.format, in.channels, in.freq, to, static_cast<Uint8>(channels), in.freq);
  if (need < 0) {
    if (why) *why = SDL_GetError();
    SDL_FreeWAV(buf);
    return false;
  }
  // 0 means the data already has the wanted format and can be copied as it is.
  if (need == 0) {
    samples->assign(buf, buf + len);
  } else {
    // SDL converts in place, so the buffer must hold the largest intermediate size, len times
    // len_mult.
    std::vector<std::uint8_t> work(static_cast<size_t>(len) * static_cast<size_t>(cvt.len_mult));
    std::memcpy(work.data(), buf, len);
    cvt.buf = work.data();
    cvt.len = static_cast<int>(len);
    if (SDL_ConvertAudio(&cvt) != 0) {
      if (why) *why = SDL_GetError();
      SDL_FreeWAV(buf);
      return false;
    }
    // Only len_cvt bytes are the result.
    work.resize(static_cast<size_t>(cvt.len_cvt));
    *samples = std::move(work);
  }
  SDL_FreeWAV(buf);
  pcm->format = is_float ? kAudioF32 : kAudioS16;
  pcm->channels = channels;
  pcm->freq = in.freq;
  // a trailing part of a frame is no sample
  int frame = audio_frame_bytes(*pcm);
  // With 4-byte frames, 10 bytes are cut to 8.
  if (frame > 0) samples->resize(samples->size() / static_cast<size_t>(frame) * static_cast<size_t>(frame));
  return true;
}

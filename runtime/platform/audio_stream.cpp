// The SDL2 side of the audio streams: one float stereo playback device whose
// callback runs the mixer. All calls but the callback are made on one thread.
#include "audio_stream.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

// The handle callers hold: a heap object around a stream that g_mixer owns. It is valid until
// audio_stream_destroy, which ends both.
struct AudioStream {
  AudioMixStream* mix;
};

namespace {

constexpr int kDefaultFreq = 48000;
constexpr int kDefaultFrames = 512;

SDL_AudioDeviceID g_device = 0;
SDL_AudioSpec g_obtained;
std::unique_ptr<AudioMixer> g_mixer;
std::string g_name;
int g_streams = 0;

// Runs on SDL's audio thread. len is in bytes and a stereo float frame takes 8, so 4096 bytes ask
// for 512 frames.
void SDLCALL device_callback(void*, Uint8* buf, int len) {
  g_mixer->mix(reinterpret_cast<float*>(buf), len / static_cast<int>(2 * sizeof(float)));
}

int hinted_frames() {
  char const* h = SDL_GetHint("SDL_AUDIO_DEVICE_SAMPLE_FRAMES");
  int n = h ? std::atoi(h) : 0;
  // Text that is no number reads as 0 and falls back to the default; the upper bound is what the
  // Uint16 samples field can hold.
  return n >= 16 && n <= 65535 ? n : kDefaultFrames;
}

bool device_open() {
  if (g_device) return true;
  SDL_AudioSpec want{};
  want.freq = kDefaultFreq;
  char* name = nullptr;
  SDL_AudioSpec preferred{};
  if (SDL_GetDefaultAudioInfo(&name, &preferred, 0) == 0) {
    if (preferred.freq > 0) want.freq = preferred.freq;
    g_name = name ? name : "";
    SDL_free(name);
  } else {
    char const* first = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    g_name = first ? first : "";
  }
  if (g_name.empty()) {
    char const* driver = SDL_GetCurrentAudioDriver();
    g_name = std::string("default device of ") + (driver ? driver : "SDL");
  }
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(hinted_frames());
  want.callback = device_callback;
  // The mixer must exist before the callback can run.
  g_mixer = std::make_unique<AudioMixer>(want.freq);
  // Only rate and buffer size may differ from want. Format and channels stay as asked, with SDL
  // converting where needed, because the callback treats the buffer as stereo floats.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &g_obtained,
                                 SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (!g_device) {
    g_mixer.reset();
    return false;
  }
  // The mixer's rate sets its resampling step, so it must match the rate obtained. It can be
  // swapped here because SDL opens devices paused and no stream has been added yet.
  if (g_obtained.freq != want.freq) g_mixer = std::make_unique<AudioMixer>(g_obtained.freq);
  SDL_PauseAudioDevice(g_device, 0);  // resumed streams are what is heard
  return true;
}

void device_close() {
  if (!g_device) return;
  SDL_CloseAudioDevice(g_device);  // waits for the callback to end
  g_device = 0;
  g_mixer.reset();
}

bool no_stream() {
  SDL_SetError("no audio stream");
  return false;
}

}  // namespace

bool audio_stream_init() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

void audio_stream_quit() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

// Checks the format before touching the device, so a bad one opens nothing and the add below
// cannot return null.
AudioStream* audio_stream_open(AudioSpec const& format) {
  if (audio_frame_bytes(format) == 0) {
    SDL_SetError("unsupported stream format");
    return nullptr;
  }
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    SDL_SetError("audio is not initialised");
    return nullptr;
  }
  if (!device_open()) return nullptr;
  AudioMixStream* m = g_mixer->add(format);
  ++g_streams;
  return new AudioStream{m};
}

// Order matters: the stream leaves the mixer before its handle is freed, and the last one closes
// the device, which also deletes the mixer.
void audio_stream_destroy(AudioStream* s) {
  if (!s) return;
  if (g_mixer) g_mixer->remove(s->mix);
  delete s;
  if (--g_streams == 0) device_close();
}

bool audio_stream_put(AudioStream* s, void const* data, int bytes) {
  return s ? g_mixer->put(s->mix, data, bytes) : no_stream();
}

int audio_stream_queued(AudioStream* s) { return s ? g_mixer->queued(s->mix) : -1; }

bool audio_stream_clear(AudioStream* s) {
  if (!s) return no_stream();
  g_mixer->clear(s->mix);
  return true;
}

bool audio_stream_set_frequency_ratio(AudioStream* s, float ratio) {
  if (!s) return no_stream();
  if (!g_mixer->set_ratio(s->mix, ratio)) {
    SDL_SetError("frequency ratio out of range");
    return false;
  }
  return true;
}

float audio_stream_frequency_ratio(AudioStream* s) { return s ? g_mixer->ratio(s->mix) : 0.0f; }

bool audio_stream_set_gain(AudioStream* s, float gain) {
  if (!s) return no_stream();
  if (!g_mixer->set_gain(s->mix, gain)) {
    SDL_SetError("gain out of range");
    return false;
  }
  return true;
}

float audio_stream_gain(AudioStream* s) { return s ? g_mixer->gain(s->mix) : 0.0f; }

// Only the stream's flag changes; the device itself runs from its opening to its closing and plays
// silence when nothing is resumed.
bool audio_stream_resume(AudioStream* s) {
  if (!s) return no_stream();
  g_mixer->set_paused(s->mix, false);
  return true;
}

bool audio_stream_pause(AudioStream* s) {
  if (!s) return no_stream();
  g_mixer->set_paused(s->mix, true);
  return true;
}

bool audio_stream_paused(AudioStream* s) { return s ? g_mixer->paused(s->mix) : true; }

// All streams share one device, so s is only tested for null. The pointer refers to g_name, which
// the next opening of the device rewrites.
char const* audio_stream_device_name(AudioStream* s) { return s ? g_name.c_str() : nullptr; }

// Reports the device's format, not the stream's own; either output may be null.
bool audio_stream_device_format(AudioStream* s, AudioSpec* format, int* sample_frames) {
  if (!s) return no_stream();
  if (format) *format = AudioSpec{kAudioF32, g_obtained.channels, g_obtained.freq};
  if (sample_frames) *sample_frames = g_obtained.samples;
  return true;
}

char const* audio_stream_error() { return SDL_GetError(); }

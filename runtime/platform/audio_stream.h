// Audio streams bound to the default playback device, the part of SDL3's
// audio API that SDL2 lacks: each stream has its own format, queue,
// pause/resume, a frequency ratio that may change while it plays, and a
// gain; several streams play at once. One SDL2 float stereo device, opened
// with the first stream and closed with the last, mixes the resumed streams
// in its callback (audio_mix.h).
//
// The device's buffer size follows the hint SDL_AUDIO_DEVICE_SAMPLE_FRAMES
// as in SDL3 (default 512 frames).
#pragma once

#include "audio_mix.h"

struct AudioStream;

// SDL_InitSubSystem(SDL_INIT_AUDIO) / SDL_QuitSubSystem, counted.
bool audio_stream_init();
void audio_stream_quit();
// SDL_OpenAudioDeviceStream(default playback device, format, no callback):
// the stream starts paused; null on failure (audio_stream_error says why).
AudioStream* audio_stream_open(AudioSpec const& format);
void audio_stream_destroy(AudioStream* s);
// SDL_PutAudioStreamData, SDL_GetAudioStreamQueued (bytes in the stream's
// format), SDL_ClearAudioStream.
bool audio_stream_put(AudioStream* s, void const* data, int bytes);
int audio_stream_queued(AudioStream* s);
bool audio_stream_clear(AudioStream* s);
// SDL_SetAudioStreamFrequencyRatio (0.01 to 100), SDL_SetAudioStreamGain.
bool audio_stream_set_frequency_ratio(AudioStream* s, float ratio);
float audio_stream_frequency_ratio(AudioStream* s);
bool audio_stream_set_gain(AudioStream* s, float gain);
float audio_stream_gain(AudioStream* s);
// SDL_ResumeAudioStreamDevice, SDL_PauseAudioStreamDevice.
bool audio_stream_resume(AudioStream* s);
bool audio_stream_pause(AudioStream* s);
bool audio_stream_paused(AudioStream* s);
// SDL_GetAudioDeviceName and SDL_GetAudioDeviceFormat of the stream's device.
char const* audio_stream_device_name(AudioStream* s);
bool audio_stream_device_format(AudioStream* s, AudioSpec* format, int* sample_frames);
// SDL_GetError.
char const* audio_stream_error();

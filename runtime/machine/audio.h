// Audio output: the sound unit's samples of each frame go to an audio
// stream whose playback ratio keeps its queue near a target length, and
// optionally to a WAV recording.
#pragma once

#include <string>

#include "nds.h"

constexpr int kAudioRate = 32728;                  // the sound unit's rate, as the stream plays it
constexpr int kAudioFrameBytes = 548 * 4;          // one emulated frame of stereo s16
constexpr int kAudioSecondBytes = kAudioRate * 4;  // 130,912

// Queue target in emulated frames, clamped to 0.5..12; not a number: 3.
void audio_set_latency(double frames);
double audio_latency();
bool audio_open(bool play, std::string const& wav);  // false after printing why
void audio_frame();
void audio_close();
void audio_set_speed(double speed);
void audio_set_volume(float volume);
float audio_volume();
double audio_ratio();
double audio_queued_seconds();

// The largest sample data a WAV recording may hold (the RIFF sizes are
// 32-bit); tests lower it to reach the limit quickly.
constexpr u64 kWavMaxBytes = (0xFFFFFFFFull - 36) & ~3ull;
void audio_set_wav_limit(u64 bytes);

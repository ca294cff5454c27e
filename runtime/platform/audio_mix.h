// The mixer behind the audio streams: several queues of samples, each with
// its own rate, playback ratio, gain and pause state, resampled and summed
// into one stereo float buffer for the device. No SDL here, so it is tested
// without a device; audio_stream.cpp drives it from the device callback.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

enum AudioSampleFormat : int { kAudioS16 = 1, kAudioF32 = 2 };

struct AudioSpec {
  AudioSampleFormat format = kAudioS16;
  int channels = 2;  // 1 or 2
  int freq = 0;      // frames per second
};

// Bytes of one sample frame of format (0 for an unusable format).
int audio_frame_bytes(AudioSpec const& format);

struct AudioMixStream;

// Owns its streams; every call may come from any thread.
class AudioMixer {
 public:
  explicit AudioMixer(int device_freq);
  ~AudioMixer();
  AudioMixer(AudioMixer const&) = delete;
  AudioMixer& operator=(AudioMixer const&) = delete;

  int device_freq() const { return device_freq_; }
  // A new stream, paused, with ratio and gain 1; null for an unusable format.
  AudioMixStream* add(AudioSpec const& format);
  void remove(AudioMixStream* s);
  int count() const;

  // Appends bytes in the stream's format (a trailing part of a frame waits
  // for the rest).
  bool put(AudioMixStream* s, void const* data, int bytes);
  // Bytes not played yet, in the stream's format.
  int queued(AudioMixStream* s) const;
  void clear(AudioMixStream* s);
  // The rate at which the stream plays its data relative to its own
  // frequency (above 1: faster and higher); 0.01 to 100.
  bool set_ratio(AudioMixStream* s, float ratio);
  float ratio(AudioMixStream* s) const;
  bool set_gain(AudioMixStream* s, float gain);
  float gain(AudioMixStream* s) const;
  void set_paused(AudioMixStream* s, bool paused);
  bool paused(AudioMixStream* s) const;

  // Fills frames stereo frames (interleaved left, right) with the sum of
  // the resumed streams, clamped to -1..1. Streams that run dry add silence.
  void mix(float* out, int frames);

 private:
  int device_freq_;
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<AudioMixStream>> streams_;
};

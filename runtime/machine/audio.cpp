// Audio output: each frame's samples of the sound unit go to the playback
// stream, whose frequency ratio is nudged so that its queue stays near the
// target, and to the WAV recording of --wav.
#include "audio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/pace.h"
#include "platform/audio_stream.h"
#include "sound.h"

namespace {

// Feeds each frame's sound samples to a playback stream and a WAV file, either of which may be
// absent. audio_open sets up both and must be paired with audio_close, since it overwrites the
// handles without closing them. In between, audio_frame takes the samples once per frame, records
// them, queues them and steers the playback ratio by the smoothed queue length. The settings live
// in file-level variables, so they can be made before opening and outlast a close.
constexpr double kDefaultLatency = 3.0;
constexpr int kCutBytes = kAudioSecondBytes / 2;

double target = kDefaultLatency * kAudioFrameBytes;
float volume = 1.0f;
double speed = 1.0;
double last_ratio = 1.0;
double ratio_lo = 2.0;
double ratio_hi = 0.0;
double ratio_sum = 0.0;
u64 frames = 0;
u64 dry = 0;
u64 cuts = 0;
double queued_avg = 0.0;
AudioStream* stream = nullptr;
// Kept apart from stream, because the audio system may be up while opening the stream failed.
bool sdl_audio = false;

FILE* wav = nullptr;
std::string wav_path;
u64 wav_bytes = 0;
u64 wav_limit = kWavMaxBytes;

void put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
void put32(u8* p, u32 v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// The header is rewritten after every append, so the file parses after
// each frame even when the process ends abruptly.
bool wav_write_header() {
  u8 h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 1000 bytes of samples give 1036 here and 1000
  // in the data chunk.
  put32(h + 4, static_cast<u32>(wav_bytes + 36));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 2);
  put32(h + 24, kAudioRate);
  put32(h + 28, kAudioSecondBytes);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<u32>(wav_bytes));
  // The flush puts the header on file at once, and the last seek returns to the end so that the
  // next append does not overwrite samples.
  return std::fseek(wav, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, wav) == sizeof h &&
         std::fflush(wav) == 0 && std::fseek(wav, 0, SEEK_END) == 0;
}

void wav_stop() {
  std::fclose(wav);
  wav = nullptr;
}

// Data first, header after: a process killed in between leaves the old
// header, which still describes whole frames.
void wav_append(i16 const* data, u64 bytes) {
  bool at_limit = wav_bytes + bytes > wav_limit;
  // Keeps only the whole 4-byte stereo frames that still fit: with 6 bytes left, 4 are written.
  // With none left the write is skipped and the recording just ends.
  if (at_limit) bytes = (wav_limit - wav_bytes) & ~3ull;
  int err = 0;
  if (bytes && std::fwrite(data, 1, bytes, wav) != bytes) err = errno;
  if (!err && std::fflush(wav) != 0) err = errno;
  if (!err) {
    // Counted only after write and flush succeed, so a failed append leaves the old size in the
    // header.
    wav_bytes += bytes;
    if (!wav_write_header()) err = errno;
  }
  if (err) {
    nds_note("audio: cannot write %s: %s; recording stopped", wav_path.c_str(), std::strerror(err));
    wav_stop();
  } else if (at_limit) {
    nds_note("audio: %s reached the WAV size limit (%llu bytes); recording stopped", wav_path.c_str(),
             static_cast<unsigned long long>(wav_bytes));
    wav_stop();
  }
}

void close_playback() {
  // The stream goes before the audio system it belongs to. Both steps are guarded, so a repeated
  // call does nothing.
  if (stream) audio_stream_destroy(stream);
  stream = nullptr;
  if (sdl_audio) audio_stream_quit();
  sdl_audio = false;
}

}  // namespace

void audio_set_latency(double f) {
  if (!std::isfinite(f)) f = kDefaultLatency;  // NaN would pass the clamp
  // The unit is video frames: 20 is held to 12. Queued sound is not touched; audio_frame drifts
  // towards the new target.
  target = std::clamp(f, 0.5, 12.0) * kAudioFrameBytes;
}

double audio_latency() { return target / kAudioFrameBytes; }

void audio_set_speed(double s) { speed = std::isfinite(s) && s > 0 ? s : 1.0; }

void audio_set_volume(float v) {
  // Stored even without a stream; audio_open applies it to the next one.
  volume = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN counts as 0
  if (stream) audio_stream_set_gain(stream, volume);
}

float audio_volume() { return volume; }
double audio_ratio() { return last_ratio; }

double audio_queued_seconds() {
  if (!stream) return 0.0;
  return static_cast<double>(audio_stream_queued(stream)) / kAudioSecondBytes;
}

void audio_set_wav_limit(u64 bytes) { wav_limit = std::min(bytes, kWavMaxBytes) & ~3ull; }

bool audio_open(bool play, std::string const& path) {
  last_ratio = 1.0;
  ratio_lo = 2.0;
  ratio_hi = ratio_sum = 0.0;
  frames = dry = cuts = 0;
  if (!path.empty()) {
    wav_path = path;
    wav_bytes = 0;
    wav = std::fopen(path.c_str(), "wb");
    if (!wav || !wav_write_header()) {
      nds_note("audio: cannot write %s", path.c_str());
      if (wav) wav_stop();
      return false;
    }
  }
  if (play) {
    if (!audio_stream_init()) {
      nds_note("audio: SDL: %s", audio_stream_error());
      if (wav) wav_stop();
      return false;
    }
    sdl_audio = true;
    stream = audio_stream_open(AudioSpec{kAudioS16, 2, kAudioRate});
    if (!stream) {
      nds_note("audio: no device: %s", audio_stream_error());
      close_playback();
      if (wav) wav_stop();
      return false;
    }
    // The queue starts at its target, in whole stereo frames, and is filled before the stream
    // resumes. queued_avg starts there too, so the first correction is not thrown off.
    std::vector<u8> silence(static_cast<size_t>(target) & ~size_t{3});
    audio_stream_put(stream, silence.data(), static_cast<int>(silence.size()));
    audio_stream_set_gain(stream, volume);
    queued_avg = target;
    audio_stream_resume(stream);
    AudioSpec device;
    if (audio_stream_device_format(stream, &device, nullptr))
      nds_note("audio: %s, %d Hz", audio_stream_device_name(stream), device.freq);
  }
  g_sound_keep = play || wav;
  return true;
}

void audio_frame() {
  std::vector<i16>& samples = sound_samples();
  u64 bytes = samples.size() * sizeof(i16);
  if (wav && bytes) wav_append(samples.data(), bytes);
  // In turbo the stream gets nothing, while the recording above still receives every sample.
  if (stream && !display_turbo()) {
    int q = audio_stream_queued(stream);
    // q is measured before this frame is added. Past half a second the backlog is dropped, and a
    // cut does not also count as a dry queue.
    if (q > kCutBytes) {
      audio_stream_clear(stream);
      ++cuts;
      q = 0;
    } else if (q == 0) {
      ++dry;
    }
    audio_stream_put(stream, samples.data(), static_cast<int>(bytes & ~u64{1}));
    queued_avg += (q - queued_avg) * 0.05;
    // A queue 20% over target gives +0.002, so playback runs slightly fast and drains it; from 50%
    // off either way the change stays at 0.005. At speed 2 the first case yields 2.004.
    double error = std::clamp((queued_avg - target) / target * 0.01, -0.005, 0.005);
    double ratio = (1.0 + error) * speed;
    audio_stream_set_frequency_ratio(stream, static_cast<float>(ratio));
    ++frames;
    last_ratio = ratio;
    ratio_sum += ratio;
    ratio_lo = std::min(ratio_lo, ratio);
    ratio_hi = std::max(ratio_hi, ratio);
  }
  // Cleared even when nothing used them, or the next frame would handle the same samples again.
  samples.clear();
}

void audio_close() {
  if (wav) {
    bool ok = wav_write_header();
    // fclose stands first so that the file is closed even when the header failed.
    ok = std::fclose(wav) == 0 && ok;
    if (!ok) nds_note("audio: cannot write %s: %s", wav_path.c_str(), std::strerror(errno));
    wav = nullptr;
  }
  // Requiring a played frame also keeps the average from dividing by zero.
  if (stream && frames > 0)
    nds_note(
        "audio: %llu frames, the queue ran dry %llu times and was cut %llu; playback ratio %.4f (%.4f-%.4f)",
        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(dry),
        static_cast<unsigned long long>(cuts), ratio_sum / static_cast<double>(frames), ratio_lo, ratio_hi);
  close_playback();
  g_sound_keep = false;
}

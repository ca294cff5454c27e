// Stream queues and their linear-interpolation resampler.
#include "audio_mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// One queue with its playback state, guarded by the mixer's lock. Samples are held as stereo float
// whatever the input format, so mix has one form to handle.
struct AudioMixStream {
  AudioSpec in_format;
  int frame_bytes = 0;
  std::vector<float> data;  // stereo frames, interleaved
  size_t head = 0;          // index of the next unplayed frame's left value
  // Bytes of a frame that put received incomplete; eight is the largest frame, stereo 32-bit
  // float.
  unsigned char partial[8] = {};
  int partial_len = 0;
  // The resampler sits between prev (the last frame consumed) and the
  // frame at head, frac of the way; frac in (0, 1] except while dry.
  float prev[2] = {0, 0};
  // Starting at 1 puts the first output exactly on the first queued frame, so the silent prev has
  // no weight; clear returns here for the same reason.
  double frac = 1.0;
  float ratio = 1;
  float gain = 1;
  bool paused = true;
};

namespace {

size_t frames_left(AudioMixStream const& s) { return (s.data.size() - s.head) / 2; }

void decode(AudioMixStream& s, unsigned char const* p, int frames) {
  int ch = s.in_format.channels;
  for (int f = 0; f < frames; ++f) {
    float v[2];
    for (int c = 0; c < ch; ++c) {
      if (s.in_format.format == kAudioS16) {
        int16_t x;
        // p may be any byte address, since callers can split the data anywhere, so the sample is
        // copied out and not read through a cast pointer.
        std::memcpy(&x, p, 2);
        v[c] = static_cast<float>(x) * (1.0f / 32768.0f);
        p += 2;
      } else {
        float x;
        std::memcpy(&x, p, 4);
        // A NaN let in here would pass through the interpolation, the sum and even the final
        // clamp, spoiling the other streams as well.
        v[c] = std::isfinite(x) ? x : 0.0f;
        p += 4;
      }
    }
    s.data.push_back(v[0]);
    s.data.push_back(ch == 2 ? v[1] : v[0]);
  }
}

}  // namespace

int audio_frame_bytes(AudioSpec const& format) {
  if (format.channels < 1 || format.channels > 2 || format.freq <= 0) return 0;
  if (format.format == kAudioS16) return 2 * format.channels;
  if (format.format == kAudioF32) return 4 * format.channels;
  return 0;
}

AudioMixer::AudioMixer(int device_freq) : device_freq_(device_freq > 0 ? device_freq : 48000) {}
// Defined here because destroying the unique_ptrs needs the complete AudioMixStream, which the
// header only declares.
AudioMixer::~AudioMixer() = default;

AudioMixStream* AudioMixer::add(AudioSpec const& format) {
  int fb = audio_frame_bytes(format);
  if (fb == 0) return nullptr;
  auto s = std::make_unique<AudioMixStream>();
  s->in_format = format;
  s->frame_bytes = fb;
  AudioMixStream* raw = s.get();
  std::lock_guard<std::mutex> g(lock_);
  streams_.push_back(std::move(s));
  return raw;
}

// Frees the stream under the lock, so mix cannot be reading it meanwhile; null or an unknown
// pointer matches nothing.
void AudioMixer::remove(AudioMixStream* s) {
  std::lock_guard<std::mutex> g(lock_);
  streams_.erase(
      std::remove_if(streams_.begin(), streams_.end(), [&](auto const& p) { return p.get() == s; }),
      streams_.end());
}

int AudioMixer::count() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(streams_.size());
}

bool AudioMixer::put(AudioMixStream* s, void const* data, int bytes) {
  if (!s || bytes < 0 || (bytes > 0 && !data)) return false;
  auto const* p = static_cast<unsigned char const*>(data);
  std::lock_guard<std::mutex> g(lock_);
  // Drop what was played before growing, so the queue stays one block.
  if (s->head > 0 && s->head * 2 >= s->data.size()) {
    s->data.erase(s->data.begin(), s->data.begin() + static_cast<std::ptrdiff_t>(s->head));
    s->head = 0;
  }
  if (s->partial_len > 0) {
    // Complete the waiting frame first, or later samples would be shifted. With 4-byte frames, a
    // put of 6 bytes gives one frame and leaves 2; the next put spends its first 2 bytes on
    // finishing that frame.
    int n = std::min(bytes, s->frame_bytes - s->partial_len);
    std::memcpy(s->partial + s->partial_len, p, static_cast<size_t>(n));
    s->partial_len += n;
    p += n;
    bytes -= n;
    if (s->partial_len < s->frame_bytes) return true;
    decode(*s, s->partial, 1);
    s->partial_len = 0;
  }
  int frames = bytes / s->frame_bytes;
  s->data.reserve(s->data.size() + 2 * static_cast<size_t>(frames));
  decode(*s, p, frames);
  p += frames * s->frame_bytes;
  s->partial_len = bytes - frames * s->frame_bytes;
  std::memcpy(s->partial, p, static_cast<size_t>(s->partial_len));
  return true;
}

int AudioMixer::queued(AudioMixStream* s) const {
  if (!s) return 0;
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(frames_left(*s)) * s->frame_bytes + s->partial_len;
}

void AudioMixer::clear(AudioMixStream* s) {
  if (!s) return;
  std::lock_guard<std::mutex> g(lock_);
  s->data.clear();
  s->head = 0;
  s->partial_len = 0;
  s->frac = 1.0;
}

bool AudioMixer::set_ratio(AudioMixStream* s, float ratio) {
  if (!s || !(ratio >= 0.01f && ratio <= 100.0f)) return false;  // also refuses NaN
  std::lock_guard<std::mutex> g(lock_);
  s->ratio = ratio;
  return true;
}

float AudioMixer::ratio(AudioMixStream* s) const {
  std::lock_guard<std::mutex> g(lock_);
  return s ? s->ratio : 0.0f;
}

bool AudioMixer::set_gain(AudioMixStream* s, float gain) {
  if (!s || !(gain >= 0.0f) || !std::isfinite(gain)) return false;
  std::lock_guard<std::mutex> g(lock_);
  s->gain = gain;
  return true;
}

float AudioMixer::gain(AudioMixStream* s) const {
  std::lock_guard<std::mutex> g(lock_);
  return s ? s->gain : 0.0f;
}

void AudioMixer::set_paused(AudioMixStream* s, bool paused) {
  if (!s) return;
  std::lock_guard<std::mutex> g(lock_);
  s->paused = paused;
}

bool AudioMixer::paused(AudioMixStream* s) const {
  std::lock_guard<std::mutex> g(lock_);
  return s ? s->paused : true;
}

void AudioMixer::mix(float* out, int frames) {
  std::fill(out, out + 2 * static_cast<size_t>(std::max(frames, 0)), 0.0f);
  std::lock_guard<std::mutex> g(lock_);
  for (auto& sp : streams_) {
    AudioMixStream& s = *sp;
    if (s.paused) continue;
    // Input frames advanced per output frame: 24000 Hz at ratio 1.5 on a 48000 Hz device gives
    // 0.75.
    double step = static_cast<double>(s.in_format.freq) * s.ratio / device_freq_;
    float const* q = s.data.data();
    size_t size = s.data.size();
    for (int f = 0; f < frames; ++f) {
      // Consume frames until the output position lies between prev and head. At step 0.5 frac goes
      // from 1 to 1.5: the first frame moves to prev, frac becomes 0.5 and the output is the
      // midpoint to the second.
      while (s.frac > 1.0 && s.head < size) {
        s.prev[0] = q[s.head];
        s.prev[1] = q[s.head + 1];
        s.head += 2;
        s.frac -= 1.0;
      }
      // frac and prev survive the break, so playback goes on from the same position when put
      // brings more.
      if (s.head >= size) break;  // dry: the rest stays silent
      float t = static_cast<float>(s.frac);
      float l = s.prev[0] + (q[s.head] - s.prev[0]) * t;
      float r = s.prev[1] + (q[s.head + 1] - s.prev[1]) * t;
      out[2 * f] += l * s.gain;
      out[2 * f + 1] += r * s.gain;
      s.frac += step;
    }
  }
  // Clamp only after the sum, so that loud streams of opposite sign can still cancel.
  for (int i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

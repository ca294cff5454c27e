// Audio output through SDL, with rate control and WAV recording.
#pragma once

#include <string>

#include "nds.h"

void audio_set_latency(double frames);
bool audio_open(bool play, std::string const& wav);  // false after printing why
void audio_frame();
void audio_close();

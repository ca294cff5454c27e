// settings.ini, which keeps the options bar's choices between runs, and the
// game layer's start.
#pragma once

#include <string>

namespace ryx {

// The four layout words in NdsLayout order.
extern char const* const kLayouts[4];

// Reads data_dir() + "settings.ini" and pushes every value into the record
// or module it feeds. Windowed runs only; a missing file keeps the defaults.
void settings_load();
// Writes the whole file from the values in force. Windowed runs only; a
// failure is logged and the old file stays.
void settings_save();
// The file's text for the values in force.
std::string settings_text();
// Applies a settings.ini text as settings_load does with the file's.
void settings_apply(std::string const& text);

// Once, from the input hook's first call: settings.ini (windowed runs),
// then every feature reads its port options (so they win over the file),
// then the custom songs, achievements and launcher link start.
void init();

}  // namespace ryx

// PNG files of 8-bit pixels, written without a compression library (stored
// deflate blocks).
#pragma once

#include <string>

#include "machine/nds.h"

// w x h pixels, rows from the top, red, green, blue bytes. False (after one
// log line "cannot write PATH") when the file could not be written whole; a
// partly written file is removed.
bool write_png(std::string const& path, int w, int h, u8 const* rgb);
// The same for red, green, blue, alpha bytes.
bool write_png_rgba(std::string const& path, int w, int h, u8 const* rgba);

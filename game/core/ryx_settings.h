// The game layer's start.
#pragma once

namespace ryx {

// Once, from the input hook's first call: every feature reads its port
// options, then the custom songs, achievements and launcher link start.
void init();

}  // namespace ryx

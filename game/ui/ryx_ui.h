// The options bar: what the input hook asks of it.
#pragma once

namespace ryx {

// The options bar has the mouse: the stylus stays up for the game.
bool ui_wants_mouse();

}  // namespace ryx

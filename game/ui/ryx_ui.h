// The options bar: a Dear ImGui menu bar over the game (F1 shows and hides
// it) with its windows, drawn through the display's hooks, which a static
// initialiser installs before main.
#pragma once

union SDL_Event;

namespace ryx {

// The display's event hook: true when the bar consumed the event.
bool ui_event(SDL_Event* event);
// The display's draw hook: one UI frame over the picture just drawn.
void ui_draw(int w, int h);
// The bar is set up and ImGui wants the mouse: the stylus stays up for the
// game.
bool ui_wants_mouse();

}  // namespace ryx

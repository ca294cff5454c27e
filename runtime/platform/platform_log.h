// Log lines of the platform layer. A program that sets no sink gets them on
// standard error; the runner sends them through its own log, which adds the
// frame, line and CPU prefix. Lines never carry URLs, request or answer
// bodies, or other outside text that could hold a secret.
#pragma once

using PlatformNoteFn = void (*)(char const* line);

// Where platform_note sends its lines (null: standard error again). Set it
// at start-up, before any thread that may log is started.
void platform_set_note(PlatformNoteFn fn);
// One line, printf-style, without the line feed. Callable from any thread.
[[gnu::format(printf, 1, 2)]] void platform_note(char const* fmt, ...);

// The display: the SDL window with an OpenGL 4.5 core context, host input,
// the GPU composition and presentation of both screens (compose.cpp), the
// pacing (pace.cpp), and screenshots; the DS-resolution ones are composed
// on the CPU.
#include "display.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gl.h"
#include "host_input.h"
#include "machine/input.h"
#include "platform/sdl3_gamepad.h"
#include "platform/sdl3_video.h"
#include "png.h"
#include "render_gl.h"
#include "texpack.h"
#include "video/gpu2d.h"
#include "video/gx.h"

namespace gl {
// The function list is expanded twice: here each entry becomes a null pointer, and fetch_gl fills
// the same names later. Calling any of them before fetch_gl has succeeded jumps through null.
#define NDS_GL_DEFINE(type, name) type name = nullptr;
NDS_GL_FUNCTIONS(NDS_GL_DEFINE)
#undef NDS_GL_DEFINE
}  // namespace gl

namespace {

// Settings in force, and a change queued for the next frame.
DisplaySettings g_cur, g_want;
// While this is set, display_settings answers with g_want, so a second change in the same frame
// builds on the first instead of undoing it.
bool g_changed = false;

SDL_Window* g_win = nullptr;
SDL_GLContext g_ctx = nullptr;
// Set by open_shown and not by the window's creation: a hidden window still has a context for
// screenshots, but no pacing, no gamepads and no window captures.
bool g_visible = false;
// Goes into the window size, the layout and the stylus mapping alike, so that touches land where
// the picture is drawn.
int g_top_margin = 0;
// Stays 0 until a rate has been read from the window.
float g_refresh_hz = 0.0f;
std::string g_renderer;

// The handles are owned here: opened on the added event, closed and erased on the removed one.
std::vector<SDL_Gamepad*> g_gamepads;
DisplayHooks g_hooks;
// Stays in force until the next display_set_fx. display_fx gives out its address, so a pointer
// kept by a caller sees each new value.
DisplayFx g_fx;

// Window and picture captures asked for by a screenshot, written by the next
// drawn frame of a shown window.
std::string g_capture;
// Holds the plain path given to display_shot. The scale goes into the file name only when the
// picture is written, because it is settled per frame.
std::string g_capture_pic;
u64 g_shots_taken = 0;

// Upload buffer of the 2D words: the upper screen's engine, then the other.
std::vector<u32> g_words(256 * 384 * 2);

// The 3D targets: at scale 1 for screenshots and display capture, and at
// the picture scale for the window.
GlTarget g_t_one, g_t_win;

// What the present step draws this frame (it may run several times).
struct View {
  int pw = 0, ph = 0;
  LayoutRect rect{};
  // Outlives the frame: apply_change takes the window's size from it when the scale setting is 0.
  int scale = 1;
  u32 pic_tex = 0;
};
View g_view;

// Cuts after the last separator of either kind, so "roms/a.nds" gives "a.nds"; a path without one
// comes back whole.
std::string rom_name() {
  std::string const& rom = g_cfg.rom;
  size_t cut = rom.find_last_of("/\\");
  return cut == std::string::npos ? rom : rom.substr(cut + 1);
}

std::string window_title() { return g_cfg.title.empty() ? "zembla - " + rom_name() : g_cfg.title; }

// Needs a current GL context. It goes on after a miss, so that the log names every absent function
// and not just the first.
bool fetch_gl() {
  bool ok = true;
#define NDS_GL_FETCH(type, name)                                   \
  gl::name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
  if (!gl::name) {                                                 \
    nds_note("display: no %s", #name);                             \
    ok = false;                                                    \
  }
  NDS_GL_FUNCTIONS(NDS_GL_FETCH)
#undef NDS_GL_FETCH
  return ok;
}

// Fills out with the 3D picture at scale 1 in DS pixel format; a target
// that cannot be drawn gives the blank picture (transparent black).
bool read3d(u32* out) {
  // The only false answer; out is then left unwritten, and the caller has to treat the 3D as
  // absent.
  if (!g_ctx) return false;
  u32 tex = render_draw(gx_job(), g_t_one);
  if (!tex) {
    std::memset(out, 0, sizeof(u32) * kScreenWidth * kScreenHeight);
    return true;
  }
  // Kept between calls to save an allocation each time, so the function must not run on two
  // threads at once.
  static std::vector<u8> rgba(kScreenWidth * kScreenHeight * 4);
  // Set on each read because read_rgb leaves the alignment at 1.
  gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::glGetTextureImage(tex, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()), rgba.data());
  for (int y = 0; y < kScreenHeight; ++y) {
    // GL returns the bottom row first and the DS format wants the top one first: y = 0 reads row
    // 191.
    u8 const* p = rgba.data() + static_cast<size_t>(kScreenHeight - 1 - y) * kScreenWidth * 4;
    u32* o = out + static_cast<size_t>(y) * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x, p += 4) {
      // Scales 0..255 to 0..63, rounding to nearest: 255 gives 16192 / 255 = 63, and 128 gives
      // 8191 / 255 = 32.
      auto c6 = [](u32 v) { return (v * 63 + 127) / 255; };
      // Red, green and blue take six bits each from bit 0 up, and alpha is five bits from bit 18,
      // so an opaque pixel has alpha 31.
      o[x] = c6(p[0]) | c6(p[1]) << 6 | c6(p[2]) << 12 | ((p[3] * 31u + 127) / 255) << 18;
    }
  }
  return true;
}

// Asks the window and not g_cur, since the system can change the state by itself. The desktop
// fullscreen flag contains this bit, so the test finds both kinds.
bool fullscreen_now() { return g_win && (SDL_GetWindowFlags(g_win) & SDL_WINDOW_FULLSCREEN) != 0; }

// A missing window and one without pixels count as minimised too, so display_frame never lays out
// or draws into an empty area.
bool minimised() {
  if (!g_win || (SDL_GetWindowFlags(g_win) & SDL_WINDOW_MINIMIZED)) return true;
  int pw, ph;
  sdl_window_pixels(g_win, &pw, &ph);
  return pw <= 0 || ph <= 0;
}

// The window sized for the screens at n x, unless fullscreen or maximised.
void size_window(int n) {
  if (!g_win || (SDL_GetWindowFlags(g_win) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))) return;
  // SDL gives a negative index on failure; the first display is used then.
  int display = std::max(SDL_GetWindowDisplayIndex(g_win), 0);
  SDL_Rect bounds;
  if (SDL_GetDisplayUsableBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
    bounds = {0, 0, 1280, 720};
  // The usable bounds and the pixel density go in together, because SDL sizes windows in its own
  // units while the screens are counted in pixels.
  WindowSize s =
      window_size_for(g_cur.layout, n, g_top_margin, SDL_GetWindowPixelDensity(g_win), bounds.w, bounds.h);
  SDL_SetWindowSize(g_win, s.w, s.h);
  // Centred after the resize, since SDL works out the centred position from the window's current
  // size.
  SDL_SetWindowPosition(g_win, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  LayoutGeometry g = layout_geometry(g_cur.layout);
  nds_note("display: %s, the screens at %dx (%dx%d), the window %dx%d%s", display_layout_name(g_cur.layout),
           n, g.cw * n, g.ch * n, s.px_w, s.px_h, s.fitted ? " (fitted to the display)" : "");
}

// Desktop fullscreen keeps the display's mode, so entering and leaving it switches no video mode.
void set_fullscreen(bool on) { SDL_SetWindowFullscreen(g_win, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

// Reads the rest of its values from g_cur, so g_cur must be up to date before the call.
void set_pace(float hz) { pace_set(hz, g_cur.fps, g_cur.vsync, g_cur.low_latency, g_renderer.c_str()); }

// RGB bytes of the bound read framebuffer, top row first.
std::vector<u8> read_rgb(int w, int h) {
  std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
  // Rows of three-byte pixels are often no multiple of 4 long: 1366 pixels take 4098 bytes. With
  // the default alignment GL would pad each row and write past the end of rgb.
  gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl::glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  size_t row = static_cast<size_t>(w) * 3;
  std::vector<u8> tmp(row);
  // Swaps rows from the outside in; with an odd height the middle row stays put. For h = 5 the
  // pairs are 0 with 4 and 1 with 3.
  for (int y = 0; y < h / 2; ++y) {
    u8* a = rgb.data() + y * row;
    u8* b = rgb.data() + (h - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  return rgb;
}

// One picture into the window: the output pass, the draw hook, a pending
// window capture, the swap.
void present() {
  // The pacer calls this through its host, so all that a repeat needs must already be in g_view
  // and the picture texture.
  View const& v = g_view;
  compose_output(0, v.pw, v.ph, g_cur.layout, v.rect.x, v.rect.y, v.rect.w, v.rect.h, v.scale, g_cur.filter,
                 v.pic_tex);
  // Runs after the output pass, so the hook draws over the picture and shows in the window
  // capture.
  if (g_hooks.draw) g_hooks.draw(v.pw, v.ph);
  // Read before the swap, after which the back buffer's content is undefined. Clearing the path
  // keeps a repeated present from writing the file again.
  if (!g_capture.empty()) {
    // The hook may have left another framebuffer bound.
    gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<u8> rgb = read_rgb(v.pw, v.ph);
    write_png(g_capture, v.pw, v.ph, rgb.data());
    g_capture.clear();
  }
  SDL_GL_SwapWindow(g_win);
  // Waits until the GPU is done, so that no finished frames queue up behind the display. In turbo
  // the wait would only cost speed.
  if (g_cur.low_latency && !display_turbo()) gl::glFinish();
}

void set_title(char const* title) {
  if (g_win) SDL_SetWindowTitle(g_win, title);
}

// Layout, filter and vsync are forced into range here, so a filter of 9 becomes 3. The scale
// passes as it is; open_shown clamps it before use.
DisplaySettings settings_from_config() {
  DisplaySettings s;
  s.scale = g_cfg.scale;
  s.layout = static_cast<NdsLayout>(std::clamp<i32>(g_cfg.layout, 0, 3));
  s.fps = g_cfg.fps;
  s.fullscreen = g_cfg.fullscreen != 0;
  s.low_latency = g_cfg.low_latency != 0;
  s.filter = std::clamp<i32>(g_cfg.filter, 0, 3);
  s.vsync = std::clamp<i32>(g_cfg.vsync, 0, 2);
  return s;
}

void poll_gamepad(SDL_Event const& ev) {
  if (ev.type == SDL_CONTROLLERDEVICEADDED) {
    // In the added event "which" is a device index, in the removed event an instance id. The index
    // is turned into an id here so that both can be compared with the open pads.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(ev.cdevice.which);
    for (SDL_Gamepad* p : g_gamepads)
      if (SDL_GetGamepadID(p) == id) return;  // opened already
    if (SDL_Gamepad* p = SDL_OpenGamepad(id)) {
      g_gamepads.push_back(p);
      nds_note("input: gamepad %s", SDL_GetGamepadName(p));
    }
  } else if (ev.type == SDL_CONTROLLERDEVICEREMOVED) {
    for (size_t i = 0; i < g_gamepads.size(); ++i)
      if (SDL_GetGamepadID(g_gamepads[i]) == ev.cdevice.which) {
        SDL_CloseGamepad(g_gamepads[i]);
        g_gamepads.erase(g_gamepads.begin() + static_cast<long>(i));
        // The erase has shifted the later elements, so the loop must not go on with its index.
        break;
      }
  }
}

// Takes over the queued settings and acts only on those that differ from the old ones, so that
// changing the filter, say, neither resizes the window nor restarts the pacing.
void apply_change() {
  DisplaySettings old = g_cur;
  g_cur = g_want;
  // 0 means a scale chosen from the window each frame; 1 to 6 are fixed.
  g_cur.scale = std::clamp(g_cur.scale, 0, 6);
  g_changed = false;
  // Comes before the resize because size_window does nothing while the window is fullscreen.
  if (g_cur.fullscreen != old.fullscreen) set_fullscreen(g_cur.fullscreen);
  if (g_cur.layout != old.layout) {
    // With the automatic scale, the new layout is sized by the scale drawn last, or by 1 when
    // there is none yet.
    size_window(g_cur.scale ? g_cur.scale : std::max(g_view.scale, 1));
    nds_note("display: %s", display_layout_name(g_cur.layout));
  } else if (g_cur.scale != old.scale && g_cur.scale >= 1) {
    size_window(g_cur.scale);
  }
  if (g_cur.filter != old.filter) nds_note("display: the %s filter", display_filter_name(g_cur.filter));
  if (g_cur.fps != old.fps || g_cur.low_latency != old.low_latency || g_cur.vsync != old.vsync) {
    // Read anew, since the window may have moved to a display with another rate.
    g_refresh_hz = sdl_refresh_rate(g_win);
    set_pace(g_refresh_hz);
  }
}

void host_input() {
  NdsInput in;
  in.keyboard = sdl_keyboard_state();
  in.keys = host_keys(in.keyboard);
  // All pads are merged into one set of bits, so a button counts as held when it is down on any of
  // them.
  for (SDL_Gamepad* p : g_gamepads)
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b)
      if (SDL_GetGamepadButton(p, b)) in.pad |= 1u << b;
  int mx = 0, my = 0, wu = 0, wh = 0, pw = 0, ph = 0;
  // The mouse position is in window units and the layout in pixels, which differ on a high-DPI
  // display; host_stylus therefore gets both sizes.
  Uint32 buttons = SDL_GetMouseState(&mx, &my);
  SDL_GetWindowSize(g_win, &wu, &wh);
  sdl_window_pixels(g_win, &pw, &ph);
  bool small = (SDL_GetWindowFlags(g_win) & SDL_WINDOW_MINIMIZED) != 0;
  Stylus s = host_stylus(g_cur.layout, g_top_margin, static_cast<float>(mx), static_cast<float>(my),
                         (buttons & SDL_BUTTON_LMASK) != 0, wu, wh, pw, ph, small);
  in.touch = s.touch;
  in.x = s.x;
  in.y = s.y;
  nds_apply_input(in, nds_vblanks());
}

void upload_words() {
  // The first index of g_2d is the engine, 0 for A. The shader expects the upper screen first,
  // whichever engine drives it.
  int top = gpu2d_top_is_a() ? 0 : 1;
  // Counts words, two for each pixel: 98304 of them, or 393216 bytes for a screen.
  constexpr size_t kHalf = 256 * 192 * 2;
  std::memcpy(g_words.data(), &g_2d[top][0][0][0], kHalf * sizeof(u32));
  std::memcpy(g_words.data() + kHalf, &g_2d[1 - top][0][0][0], kHalf * sizeof(u32));
  compose_upload(g_words.data());
}

// The steps of a shown window: gamepads, the first settings, the pace.
void open_shown() {
  g_visible = true;
  // The display works without gamepads, so a failure is only logged.
  if (!sdl_gamepad_init()) nds_note("input: no gamepads: %s", SDL_GetError());
  // A change queued while the window was hidden or not yet open wins over the configuration.
  g_cur = g_changed ? g_want : settings_from_config();
  g_changed = false;
  g_cur.scale = std::clamp(g_cur.scale, 0, 6);
  if (g_cur.scale >= 1) {
    // Creates the target for a fixed scale before the window shows, so the first frame need not.
    // The automatic scale is not known until that frame.
    compose_pic_target(g_cur.scale);
    g_view.scale = g_cur.scale;
    // Sized while still hidden, so the window does not appear at its first size and then jump.
    size_window(g_cur.scale);
  }
  SDL_ShowWindow(g_win);
  if (g_cur.fullscreen) set_fullscreen(true);
  PaceHost host = pace_default_host();
  // The default host keeps its other functions; drawing and the title are routed here. The host
  // and the rate are both set before pace_start.
  host.present = present;
  host.set_title = set_title;
  pace_set_host(host);
  // A rate that cannot be read leaves the last known one in place.
  if (float hz = sdl_refresh_rate(g_win); hz > 0.0f) g_refresh_hz = hz;
  set_pace(g_refresh_hz);
  pace_start();
}

}  // namespace

// Replaces a final ".png" by the tail: "out/shot1.png" with "-window.png" gives
// "out/shot1-window.png". The match is case-sensitive, and any other path just gets the tail
// added.
std::string display_capture_path(std::string const& path, char const* tail) {
  std::string stem = path;
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".png") == 0) stem.resize(stem.size() - 4);
  return stem + tail;
}

// Opens the window and context once, hidden at first; later calls can only show it. A false answer
// after window creation leaves both handles null, so the caller may try again.
bool display_open(bool show) {
  // Set before there is a context, which is allowed because read3d answers false until g_ctx
  // exists.
  gpu2d_set_read3d(read3d);
  if (g_win) {
    // a hidden window opened for screenshots can still be shown
    if (show && !g_visible) open_shown();
    return true;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    nds_note("display: SDL: %s", SDL_GetError());
    return false;
  }
  // SDL reads these attributes when it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  SDL_DisplayMode mode;
  // A height of 0 stands for a desktop mode that could not be read.
  WindowSize first = window_first_size(SDL_GetDesktopDisplayMode(0, &mode) == 0 ? mode.h : 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  g_win = SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, first.w,
                           first.h, flags);
  if (!g_win) {
    nds_note("display: no window: %s", SDL_GetError());
    return false;
  }
  g_ctx = SDL_GL_CreateContext(g_win);
  if (!g_ctx) {
    nds_note("display: no OpenGL 4.5 context: %s", SDL_GetError());
    SDL_DestroyWindow(g_win);
    g_win = nullptr;
    return false;
  }
  // Deletes the context before its window. The null handles make read3d and the next display_open
  // see that nothing is open.
  auto fail = [] {
    SDL_GL_DeleteContext(g_ctx);
    SDL_DestroyWindow(g_win);
    g_ctx = nullptr;
    g_win = nullptr;
    return false;
  };
  // Every gl:: call below depends on this, the renderer query included.
  if (!fetch_gl()) return fail();
  char const* renderer = reinterpret_cast<char const*>(gl::glGetString(GL_RENDERER));
  // glGetString may return null, from which a std::string must not be built.
  g_renderer = renderer ? renderer : "";
  if (!render_init() || !compose_init()) return fail();
  texpack_install();
  // Made up front at scale 1 for read3d, which draws into it without setting its size.
  render_target(g_t_one, 1);
  if (show) open_shown();
  return true;
}

// Runs one frame in a fixed order: events, queued settings, input, screenshot, then drawing and
// pacing. False means that the user asked to quit. The early returns for turbo and for a minimised
// window come after input and screenshots, so both still work when nothing is drawn.
bool display_frame() {
  u64 start = pace_frame_start();
  bool shot = false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_QUIT) return false;
    // Comes before the hook, so that a hook which consumes events cannot hide a pad being plugged
    // in or removed.
    poll_gamepad(ev);
    if (g_hooks.event && g_hooks.event(&ev)) continue;
    if (ev.type != SDL_KEYDOWN) continue;
    bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
    switch (host_key(ev.key.keysym.scancode, alt, ev.key.repeat != 0)) {
      case kHostKeyQuit:
        return false;
      case kHostKeyFullscreen: {
        // Starts from the queued settings when there are any, so a layout key and a fullscreen key
        // in the same frame both take effect.
        DisplaySettings s = display_settings();
        s.fullscreen = !fullscreen_now();
        display_change(s);
        break;
      }
      case kHostKeyLayout: {
        DisplaySettings s = display_settings();
        // Steps through the four layouts and wraps from 3 back to 0.
        s.layout = static_cast<NdsLayout>((s.layout + 1) % 4);
        display_change(s);
        break;
      }
      case kHostKeyShot:
        shot = true;
        break;
      default:
        break;
    }
  }
  if (g_changed) apply_change();
  g_cur.fullscreen = fullscreen_now();  // the user may leave it through the system
  // The keyboard, mouse and pads are left out when g_cfg.input names another source.
  if (g_cfg.input.empty()) host_input();
  // Writes the DS-size file at once and queues the other two captures; this frame serves them if
  // it gets as far as drawing, otherwise a later one does.
  if (shot) display_shot(g_cfg.out + "/shot" + std::to_string(++g_shots_taken) + ".png");
  if (pace_turbo_skip()) return true;

  // A minimised window draws nothing; the game keeps its pace by the clock.
  if (minimised()) {
    pace_frame_end(start, g_view.scale, false);
    return true;
  }
  View& v = g_view;
  sdl_window_pixels(g_win, &v.pw, &v.ph);
  v.rect = layout_rect(g_cur.layout, v.pw, v.ph, g_top_margin);
  // A fixed scale holds whatever the window's size; otherwise picture_scale derives one from the
  // layout's ratio.
  v.scale = g_cur.scale >= 1 && g_cur.scale <= 6 ? g_cur.scale : picture_scale(v.rect.t);
  v.pic_tex = compose_pic_tex(v.scale);

  upload_words();
  bool a_on_top = gpu2d_top_is_a() != 0;
  Render3dJob const& job = gx_job();
  // Stays 0 when the render below is skipped or fails, and compose_draw then works without 3D.
  u32 tex3d = 0;  // 0: the blank 3D picture
  // a 3D picture of no polygon that no pixel shows is not drawn
  if (compose_wants_3d(a_on_top) || (job.valid && !job.polys.empty())) {
    // Must precede the draw, since the scale can change from one frame to the next.
    render_target(g_t_win, v.scale);
    tex3d = render_draw(job, g_t_win);
  }
  compose_draw(v.scale, a_on_top, g_fx, tex3d);
  if (!g_capture_pic.empty()) {
    // Reads through compose_pic_read, because compose_pic_target would give a picture in blocks
    // its block pass and change how the output pass treats it.
    gl::glBindFramebuffer(GL_FRAMEBUFFER, compose_pic_read(v.scale).fbo);
    std::vector<u8> rgb = read_rgb(256 * v.scale, 384 * v.scale);
    std::string tail = std::to_string(v.scale);  // "-" + ... trips GCC 12's -Wrestrict
    tail = "-" + tail + "x.png";
    write_png(display_capture_path(g_capture_pic, tail.c_str()), 256 * v.scale, 384 * v.scale, rgb.data());
    g_capture_pic.clear();
  }
  // Calls present as often as the pacing asks, so g_view and the composed picture have to be
  // complete by now.
  pace_present();
  pace_frame_end(start, v.scale, true);
  return true;
}

bool display_picture_due() { return g_visible && pace_picture_due(); }

// Pacing starts only in open_shown, so a window that was never shown has none to close.
void display_close() {
  if (g_visible) pace_close();
}

// The reference may point at g_want or g_cur, so copy the settings before editing them, as the key
// handling does.
DisplaySettings const& display_settings() { return g_changed ? g_want : g_cur; }

// Takes effect in the next display_frame. The whole set is replaced and the last call wins, so
// start from display_settings() to keep changes already queued.
void display_change(DisplaySettings const& settings) {
  g_want = settings;
  g_changed = true;
}

// Any number outside 1 to 3 is named "sharp", the same as 0.
char const* display_filter_name(int filter) {
  switch (filter) {
    case 1:
      return "bilinear";
    case 2:
      return "bicubic";
    case 3:
      return "soft";
    default:
      return "sharp";
  }
}

char const* display_layout_name(NdsLayout layout) {
  switch (layout) {
    case kLayoutSide:
      return "side by side";
    case kLayoutTop:
      return "the upper screen alone";
    case kLayoutBottom:
      return "the lower screen alone";
    default:
      return "one above the other";
  }
}

void display_set_hooks(DisplayHooks const& hooks) { g_hooks = hooks; }
void display_set_fx(DisplayFx const& fx) { g_fx = fx; }
DisplayFx const* display_fx() { return &g_fx; }

// Works in window pixels, not SDL's window units. Without a shown window it returns false and
// leaves the outputs untouched.
bool display_screen_rect(int screen, float* x, float* y, float* w, float* h) {
  if (!g_win || !g_visible) return false;
  int pw, ph;
  sdl_window_pixels(g_win, &pw, &ph);
  return layout_screen_rect(g_cur.layout, screen, pw, ph, g_top_margin, x, y, w, h);
}

void display_set_top_margin(int rows) {
  rows = std::max(rows, 0);
  // Lets a caller set the margin every frame without resizing the window each time.
  if (rows == g_top_margin) return;
  g_top_margin = rows;
  // With the automatic scale the window keeps its size, and the next frame fits the picture into
  // what is left.
  if (g_cur.scale >= 1 && g_visible) size_window(g_cur.scale);
}

SDL_Window* display_window() { return g_visible ? g_win : nullptr; }

bool display_read3d(u32* out) { return read3d(out); }

// Composes the DS-size picture on the CPU from the current words, so it works with a hidden
// window. A shown one also queues captures of the window and of the scaled picture for the next
// drawn frame.
void display_shot(std::string const& path) {
  if (g_visible) {
    g_capture = display_capture_path(path, "-window.png");
    g_capture_pic = path;
  }
  static std::vector<u32> p3(kScreenWidth * kScreenHeight);
  // Without a context the buffer is not filled, so have3d makes the loop below use 0 for the 3D.
  bool have3d = read3d(p3.data());
  int top = gpu2d_top_is_a() ? 0 : 1;
  std::vector<u8> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight * 2 * 3);
  u8* o = rgb.data();
  for (int screen = 0; screen < 2; ++screen) {
    // The upper screen is written first; its engine is top and the lower screen has the other one.
    int e = screen == 0 ? top : 1 - top;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        // Only engine A can show the 3D picture, so engine B's pixels are composed with 0.
        u32 p3d = (e == 0 && have3d) ? p3[static_cast<size_t>(y) * kScreenWidth + x] : 0;
        u32 c = gpu2d_compose(g_2d[e][y][x], p3d);
        *o++ = static_cast<u8>(c >> 16);
        *o++ = static_cast<u8>(c >> 8);
        *o++ = static_cast<u8>(c);
      }
  }
  write_png(path, kScreenWidth, kScreenHeight * 2, rgb.data());
}

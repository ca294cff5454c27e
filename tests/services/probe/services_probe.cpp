/*
 * Holds the runtime's services to fixed types and signatures and offers small wrappers through
 * which tests can observe their behaviour. Static assertions pin the types of shared globals and
 * record fields, and typed constant pointers pin the functions. probe_services gathers the
 * addresses of these, so the program links only if they are defined. The wrappers keep no state:
 * they work directly on g_main, g_dtcm and g_cfg, on a record passed in, or call a service.
 * Changes made through them to the globals therefore stay in force until somebody restores them.
 */
#include "services_probe.h"

#include <type_traits>

#include "cpu/mem.h"
#include "display/display.h"
#include "display/gl.h"
#include "machine/audio.h"
#include "machine/config.h"
#include "machine/input.h"
#include "machine/log.h"
#include "machine/sound.h"
#include "platform/atomic_file.h"
#include "platform/cart_view.h"
#include "platform/file_atomic.h"
#include "platform/http.h"
#include "platform/picture.h"
#include "platform/platform_log.h"
#include "platform/sdl3_dialog.h"
#include "platform/sdl3_process.h"
#include "platform/sdl3_url.h"
#include "platform/wav.h"

namespace {

// The types the product layer relies on.
static_assert(std::is_same_v<decltype(g_main), u8[4 << 20]>);
// decltype of a bare name keeps the array bound, so a change of size from 16384 bytes breaks the
// build, not only a change of element type.
static_assert(std::is_same_v<decltype(g_dtcm), u8[16 << 10]>);
static_assert(std::is_same_v<decltype(g_dtcm_size), u32>);
static_assert(std::is_same_v<decltype(NdsConfig::rom), std::string>);
static_assert(std::is_same_v<decltype(NdsConfig::out), std::string>);
static_assert(std::is_same_v<decltype(NdsConfig::save), std::string>);
static_assert(std::is_same_v<decltype(NdsConfig::vblanks), u64>);
// The default ordering of std::map is part of this check: probe_forwarded_ports emits its options
// in iteration order.
static_assert(std::is_same_v<decltype(NdsConfig::ports), std::map<std::string, std::string>>);
// Only convertibility is asked for, because probe_config_line merely tests the field as a
// condition.
static_assert(std::is_convertible_v<decltype(NdsConfig::window), bool>);
static_assert(std::is_same_v<decltype(NdsInput::keys), u32>);
static_assert(std::is_same_v<decltype(NdsInput::touch), bool>);
static_assert(std::is_same_v<decltype(NdsInput::x), i32>);
static_assert(std::is_same_v<decltype(NdsInput::y), i32>);
static_assert(std::is_same_v<decltype(NdsInput::pad), u32>);
static_assert(std::is_same_v<decltype(NdsInput::pad_keys), u32>);
static_assert(std::is_same_v<decltype(NdsInput::keyboard), bool const*>);
static_assert(std::is_same_v<decltype(DisplaySettings::fullscreen), bool>);

// The signatures, exactly.
void (*const kNote)(char const*, ...) = nds_note;
// Initialising a typed pointer is stricter than calling the function. If a u32 parameter became
// u64, calls would still compile through conversion, but the pointer would not.
float (*const kVolume)() = audio_volume;
double (*const kRatio)() = audio_ratio;
double (*const kQueued)() = audio_queued_seconds;
void (*const kMute)(u32) = sound_set_muted;
SDL_Window* (*const kWindow)() = display_window;
// The result is a reference to const, so callers read the settings in place and cannot change them
// through it.
DisplaySettings const& (*const kSettings)() = display_settings;
void (*const kTurbo)(bool) = display_set_turbo;
bool (*const kRect)(int, float*, float*, float*, float*) = display_screen_rect;
bool (*const kFrame)() = display_frame;
void (*const kTexturePacks)(std::vector<std::string> const&) = display_set_texture_packs;

SDL_Process* (*const kSpawn)(ProcessProperties const&) = SDL_CreateProcessWithProperties;
bool (*const kWait)(SDL_Process*, bool, int*) = SDL_WaitProcess;
bool (*const kKill)(SDL_Process*, bool) = SDL_KillProcess;
void (*const kDestroy)(SDL_Process*) = SDL_DestroyProcess;
long long (*const kPid)(SDL_Process*) = sdl_process_id;
bool (*const kRead)(std::vector<std::string> const&, std::string*, int*) = sdl_read_process;
std::string (*const kSelf)() = program_path;
void (*const kOpenFile)(SDL_DialogFileCallback, void*, SDL_Window*, SDL_DialogFileFilter const*, int,
                        char const*, bool) = SDL_ShowOpenFileDialog;
void (*const kOpenFolder)(SDL_DialogFileCallback, void*, SDL_Window*, char const*,
                          bool) = SDL_ShowOpenFolderDialog;
bool (*const kFieldPending)(DialogFieldRequest*) = dialog_field_pending;
void (*const kFieldAnswer)(char const*) = dialog_field_answer;
bool (*const kOpenUrl)(char const*) = sdl_open_url;
std::string (*const kFileUrl)(std::string const&) = file_url;
bool (*const kPngDecode)(void const*, std::size_t, Picture*, std::string*) = png_decode;
bool (*const kPngLoad)(std::string const&, Picture*, std::string*) = png_load;
std::vector<std::uint8_t> (*const kPngEncode)(int, int, int, std::uint8_t const*) = png_encode;
bool (*const kBmpLoad)(std::string const&, Picture*, std::string*) = bmp_load;
std::vector<std::uint8_t> (*const kBmpEncode)(Picture const&) = bmp_encode;
bool (*const kWavLoad)(std::string const&, AudioSpec*, std::vector<std::uint8_t>*, std::string*) = wav_load;
AtomicWriteResult (*const kAtomic)(std::string const&, void const*, std::size_t, FileMode) = atomic_write;
// atomic_write is overloaded, and the pointer's type selects which one is meant: the constant
// above takes a FileMode, this one an unsigned and a callback.
AtomicWriteResult (*const kAtomicBits)(std::string const&, void const*, std::size_t, unsigned,
                                       void (*)(char const*)) = atomic_write;
bool (*const kFileAtomic)(std::string const&, void const*, size_t, unsigned,
                          void (*)(char const*)) = file_write_atomic;
HttpAnswer (*const kHttp)(HttpRequest const&) = http_request;
// A member function needs the ampersand and the class name, and its pointer is of a different kind
// from those above; address() deals with that below.
HttpAnswer (HttpSession::*const kSession)(HttpRequest const&) = &HttpSession::request;
std::string (*const kGameCode)(CartHeader const&) = cart_game_code;
bool (*const kGameCodeOk)(CartHeader const&) = cart_game_code_ok;
std::string (*const kTitleLine)(std::string const&) = cart_title_line;
bool (CartView::*const kCartLoad)(std::string const&) = &CartView::load;
bool (CartView::*const kCartOpen)(std::string const&) = &CartView::open;
// The trailing const belongs to the type: the check fails if the method stops being callable on a
// const CartView.
std::vector<std::uint8_t> (CartView::*const kCartFile)(std::string const&) const = &CartView::file;
bool (CartView::*const kCartBanner)(CartBanner*) const = &CartView::banner;
void (*const kPlatformNote)(char const*, ...) = platform_note;
void (*const kPlatformSink)(PlatformNoteFn) = platform_set_note;

// A pointer to a member function cannot be cast to void const*, so this gives the address of the
// constant that holds it. The parameter must stay a reference: taken by value, the result would
// point at a local that is gone on return. The constants passed in have static storage, so their
// addresses remain valid.
template <typename T>
void const* address(T const& member) {
  return &member;
}

}  // namespace

// A new service needs a pointer constant above and an entry here, since an unused constant may be
// dropped without forcing a link. The gl entries are addresses of the variables themselves, not of
// the functions they may point to, so they are non-null even before OpenGL is loaded.
std::vector<void const*> probe_services() {
  return {g_main,
          g_dtcm,
          &g_dtcm_size,
          &g_cfg,
          reinterpret_cast<void const*>(kNote),
          reinterpret_cast<void const*>(kVolume),
          reinterpret_cast<void const*>(kRatio),
          reinterpret_cast<void const*>(kQueued),
          reinterpret_cast<void const*>(kMute),
          reinterpret_cast<void const*>(kWindow),
          reinterpret_cast<void const*>(kSettings),
          reinterpret_cast<void const*>(kTurbo),
          reinterpret_cast<void const*>(kRect),
          reinterpret_cast<void const*>(kFrame),
          reinterpret_cast<void const*>(kTexturePacks),
          reinterpret_cast<void const*>(kSpawn),
          reinterpret_cast<void const*>(kWait),
          reinterpret_cast<void const*>(kKill),
          reinterpret_cast<void const*>(kDestroy),
          reinterpret_cast<void const*>(kPid),
          reinterpret_cast<void const*>(kRead),
          reinterpret_cast<void const*>(kSelf),
          reinterpret_cast<void const*>(kOpenFile),
          reinterpret_cast<void const*>(kOpenFolder),
          reinterpret_cast<void const*>(kFieldPending),
          reinterpret_cast<void const*>(kFieldAnswer),
          reinterpret_cast<void const*>(kOpenUrl),
          reinterpret_cast<void const*>(kFileUrl),
          reinterpret_cast<void const*>(kPngDecode),
          reinterpret_cast<void const*>(kPngLoad),
          reinterpret_cast<void const*>(kPngEncode),
          reinterpret_cast<void const*>(kBmpLoad),
          reinterpret_cast<void const*>(kBmpEncode),
          reinterpret_cast<void const*>(kWavLoad),
          reinterpret_cast<void const*>(kAtomic),
          reinterpret_cast<void const*>(kAtomicBits),
          reinterpret_cast<void const*>(kFileAtomic),
          reinterpret_cast<void const*>(kHttp),
          address(kSession),
          reinterpret_cast<void const*>(kGameCode),
          reinterpret_cast<void const*>(kGameCodeOk),
          reinterpret_cast<void const*>(kTitleLine),
          address(kCartLoad),
          address(kCartOpen),
          address(kCartFile),
          address(kCartBanner),
          reinterpret_cast<void const*>(kPlatformNote),
          reinterpret_cast<void const*>(kPlatformSink),
          &gl::glCreateTextures,
          &gl::glTextureStorage2D,
          &gl::glPixelStorei,
          &gl::glTextureSubImage2D,
          &gl::glTextureParameteri};
}

u32 probe_read_main32(u32 guest) {
  // One unsigned comparison covers both ends, as an address below 0x02000000 wraps to a huge
  // value. Subtracting 4 keeps the whole word inside: 0x023FFFFC gives 0x3FFFFC and passes,
  // 0x023FFFFD is refused.
  if (guest - 0x02000000u > 0x00400000u - 4) return 0;
  // The low 22 bits are the offset into the 4 MiB array: 0x02123456 becomes 0x123456.
  u8 const* p = g_main + (guest & 0x3FFFFFu);
  // Assembled from bytes, so the address need not be aligned and the host's byte order does not
  // matter. The top byte is widened to u32 first, because a u8 promotes to int and a value of 0x80
  // or more shifted by 24 would not fit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}

void probe_write_main32(u32 guest, u32 value) {
  // The same bounds as in the read, tested before the pointer is formed; the two have to change
  // together.
  if (guest - 0x02000000u > 0x00400000u - 4) return;
  u8* p = g_main + (guest & 0x3FFFFFu);
  // Lowest byte first: 0xA1B2C3D4 stores D4, C3, B2, A1.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(value >> (8 * i));
}

bool probe_read_dtcm(u32 address, u8* out) {
  // An address below 0x1000000 wraps to a large index, which the size test then refuses.
  u32 index = address - 0x1000000u;
  // The limit is the current size, not the array's, so a size of 0 refuses every address. On
  // false, out is left as it was.
  if (index >= g_dtcm_size) return false;
  *out = g_dtcm[index];
  return true;
}

// The text goes in as an argument and never as the format, so a "%n" inside it is printed, not
// interpreted.
void probe_note(char const* outside_text) { nds_note("ryx probe: %s", outside_text); }

std::string probe_config_line() {
  return g_cfg.rom + "|" + g_cfg.out + "|" + g_cfg.save + "|" + (g_cfg.window ? "1" : "0");
}

std::vector<std::string> probe_forwarded_ports() {
  std::vector<std::string> args;
  // Keys come in ascending byte order whatever order the options were given in, so the result is
  // the same for the same set of ports.
  for (auto const& [name, value] : g_cfg.ports) {
    args.push_back("--port");
    // An empty value stands for a bare name: "a" is forwarded as "a", without an equals sign,
    // while "z" with "1" becomes "z=1".
    args.push_back(value.empty() ? name : name + "=" + value);
  }
  return args;
}

bool probe_port(char const* name, std::string* value) {
  // find leaves the map alone, where operator[] would insert a missing name and it would later be
  // forwarded as a port.
  auto it = g_cfg.ports.find(name);
  // The result tells a missing name from a bare one: a bare name returns true with an empty value,
  // a missing one returns false and leaves value as it was.
  if (it == g_cfg.ports.end()) return false;
  *value = it->second;
  return true;
}

void probe_end_run_at(u64 vblank) { g_cfg.vblanks = vblank; }

void probe_touch(NdsInput& in, i32 x, i32 y) {
  in = NdsInput{};
  // The touch fields must be set after the reset, which would wipe them. Held keys, pad state and
  // the keyboard pointer of an earlier frame are gone by now.
  in.touch = true;
  in.x = x;
  in.y = y;
}

// Both pointers are written unconditionally and must not be null.
float probe_audio(double* ratio, double* queued_seconds) {
  *ratio = kRatio();
  *queued_seconds = kQueued();
  return kVolume();
}

void probe_mute(u32 mask) { kMute(mask); }

// Null when the run has no window, so callers have to check it.
SDL_Window* probe_window() { return kWindow(); }
bool probe_fullscreen() { return kSettings().fullscreen; }
void probe_turbo(bool on) { kTurbo(on); }

// The array parameter is really a pointer and the 4 is not enforced; the caller must supply room
// for four floats. The result tells whether they were filled.
bool probe_screen(int screen, float rect[4]) { return kRect(screen, &rect[0], &rect[1], &rect[2], &rect[3]); }

// Client of the outside launcher Hubwright over an abstract Unix-domain
// stream socket: framing, the messages both ways and rcheevos' rule runtime.
#include "hbw_achievements.h"

#include <cjson/cJSON.h>
#include <errno.h>
#include <rcheevos/rc_runtime.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Includes the terminating zero that take adds, so the longest accepted line is 262143 bytes.
constexpr size_t kLineMax = 262144;  // receive buffer; a longer line is skipped
constexpr size_t kChunk = 8192;      // bytes per read
// Bytes the socket has not taken yet; a peer that lets more pile up has
// stopped reading and the link closes.
constexpr size_t kOutMax = 262144;
// With the wait below, a listener that stays busy holds conn_open, and with it hbw_ach_init, for
// about four seconds.
constexpr int kOpenTries = 4;
constexpr int kBusyWaitMs = 1000;
constexpr uint64_t kPresenceEvery = 300;  // frames between rich-presence evaluations
constexpr char kPipePrefix[] = "\\\\.\\pipe\\";

// One process-wide session. active says that hbw_ach_init has run, not that the link is up:
// without a socket the rules still run and on_unlock is still called. The lock declared below
// covers pipe and out alone, so the runtime, the native list and the texts must be used from one
// thread.
struct State {
  int active = 0;
  int pipe = -1;  // the socket, -1 when not open
  rc_runtime_t runtime{};
  int runtime_ready = 0;
  int rules = 0;  // achievements active in runtime
  int boards = 0;
  int presence = 0;
  char presence_text[256] = {};
  // The frame of the last rich-presence evaluation. As it starts at 0, a script that arrives at
  // frame 1000 is evaluated at once instead of 300 frames later.
  uint64_t presence_frame = 0;
  hbw_ach_reader read_mem = nullptr;
  void* read_mem_data = nullptr;
  uint64_t frame = 0;  // never reset
  int quiet = 0;
  char game[96] = {};
  char version[48] = {};
  char console[16] = {};
  char* line = nullptr;  // kLineMax bytes while connected
  size_t line_len = 0;
  bool skipping = false;  // an overlong line is dropped up to its line feed
  hbw_ach_unlock_notice on_unlock = nullptr;
  void* on_unlock_data = nullptr;
  cJSON* natives = nullptr;
  int natives_dirty = 0;
  std::string out;  // written but not yet taken by the socket
};

State g;
// Guards pipe and out: each message is queued whole, so messages never
// interleave; reads and the close take it too.
std::mutex g_lock;

void copy_text(char* dst, size_t size, char const* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// A JSON number as a 32-bit value: truncated toward zero, clamped to the
// range of int32 below and uint32 above (NaN is 0), negatives as their
// two's complement.
uint32_t json_u32(double d) {
  // Only NaN differs from itself. The range checks come before the casts because converting an
  // out-of-range double to an integer is undefined in C++. Examples: 3.9 gives 3, -1 gives
  // 0xFFFFFFFF, 1e12 gives 0xFFFFFFFF.
  if (!(d == d)) return 0;
  if (d <= -2147483648.0) return 0x80000000u;
  if (d >= 4294967295.0) return 0xFFFFFFFFu;
  if (d < 0) return static_cast<uint32_t>(static_cast<int32_t>(d));
  return static_cast<uint32_t>(d);
}

// ---- the socket ----

void close_locked() {
  if (g.pipe >= 0) close(g.pipe);
  g.pipe = -1;
  g.out.clear();
}

// Hands queued bytes to the socket without blocking; a failed send or a
// queue past its bound closes the link.
void flush_locked() {
  while (g.pipe >= 0 && !g.out.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process. A partial send removes only the bytes taken; the rest waits for the next
    // message or the next pump.
    ssize_t n = send(g.pipe, g.out.data(), g.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      g.out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      close_locked();
    }
  }
  // Tested after sending, so a large message that the socket takes at once does not count against
  // the bound.
  if (g.out.size() > kOutMax) close_locked();
}

// The peer must run as our own user: an abstract name has no file
// permissions, so anyone could have bound it.
bool peer_is_ours(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // A failed query or an answer of another size counts as not ours.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == geteuid();
}

// The socket of the session name (a Windows pipe prefix dropped), or -1.
// A refused or full listener counts as busy: up to kOpenTries opens, each
// failure followed by a wait.
int conn_open(char const* name) {
  if (std::strncmp(name, kPipePrefix, 9) == 0) name += 9;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t len = std::strlen(name);
  // The first byte of sun_path stays zero, which is what makes the name abstract, so the name may
  // fill the rest and no more.
  if (len == 0 || len > sizeof addr.sun_path - 1) return -1;
  std::memcpy(addr.sun_path + 1, name, len);
  // The exact length matters: in an abstract name each byte up to addr_len counts, trailing zeros
  // included. With sun_path at offset 2, the name "abc" gives 2 + 1 + 3 = 6.
  socklen_t addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
  for (int tries = 1;; ++tries) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), addr_len) == 0) {
      if (peer_is_ours(fd)) return fd;
      close(fd);
      return -1;
    }
    // Saved first, because close may change errno.
    int err = errno;
    close(fd);
    // Only a busy listener is worth another try, on a fresh socket each time; any other error
    // gives up at once.
    if (err != ECONNREFUSED && err != EAGAIN && err != EWOULDBLOCK) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyWaitMs));
    if (tries == kOpenTries) return -1;
  }
}

// ---- messages out ----

// cJSON's adders and send_obj take a null object (a failed allocation) and
// do nothing with it.
cJSON* message(char const* type) {
  cJSON* o = cJSON_CreateObject();
  cJSON_AddStringToObject(o, "t", type);
  return o;
}

void add_text(cJSON* o, char const* key, char const* text) {
  cJSON_AddStringToObject(o, key, text ? text : "");
}

// Takes ownership of o and deletes it on each path, so callers must not touch it afterwards. With
// no link the message is dropped, not kept for later.
void send_obj(cJSON* o) {
  if (!o) return;
  char* text = cJSON_PrintUnformatted(o);
  cJSON_Delete(o);
  if (!text) return;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g.pipe >= 0) {
      // Unformatted JSON holds no raw line feed, as cJSON escapes those inside strings, so the one
      // added here marks the end of the message.
      g.out.append(text);
      g.out.push_back('\n');
      flush_locked();
    }
  }
  std::free(text);
}

bool pipe_open() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g.pipe >= 0;
}

void send_id_frame(char const* type, uint32_t id) {
  cJSON* o = message(type);
  cJSON_AddNumberToObject(o, "id", id);
  // JSON numbers are doubles here, exact for frame counts up to 2 to the power 53.
  cJSON_AddNumberToObject(o, "frame", static_cast<double>(g.frame));
  send_obj(o);
}

void send_native_list() {
  cJSON* o = message("native_list");
  if (!o) return;
  // send_obj frees what it is given, so a copy goes out and g.natives stays for later definitions.
  // If the copy fails, natives_dirty stays set and the next frame tries again.
  cJSON* list = cJSON_Duplicate(g.natives, 1);
  if (!list) {
    cJSON_Delete(o);
    return;
  }
  cJSON_AddItemToObject(o, "achievements", list);
  send_obj(o);
  g.natives_dirty = 0;
}

void natives_if_dirty() {
  if (g.natives_dirty && g.natives && pipe_open()) send_native_list();
}

void send_presence(char const* text) {
  copy_text(g.presence_text, sizeof g.presence_text, text);
  cJSON* o = message("presence");
  add_text(o, "text", g.presence_text);
  send_obj(o);
}

// ---- the rule runtime ----

void reset_runtime() {
  if (g.runtime_ready) rc_runtime_destroy(&g.runtime);
  rc_runtime_init(&g.runtime);
  g.presence_text[0] = 0;
  g.runtime_ready = 1;
  g.rules = g.boards = g.presence = 0;
}

// Puts the bytes together with the lowest address least significant: 34 12 in memory reads as
// 0x1234. Bytes the reader could not deliver count as zero, and more than 4 are not read.
unsigned peek(unsigned address, unsigned num_bytes, void*) {
  if (!g.read_mem) return 0;
  uint8_t b[4] = {};
  uint32_t want = num_bytes < 4 ? num_bytes : 4;
  uint32_t got = g.read_mem(address, b, want, g.read_mem_data);
  unsigned value = 0;
  for (uint32_t k = 0; k < got && k < want; ++k) value |= static_cast<unsigned>(b[k]) << (8 * k);
  return value;
}

void on_event(rc_runtime_event_t const* e) {
  switch (e->type) {
    case RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED:
      send_id_frame("unlock", e->id);
      if (g.on_unlock) g.on_unlock(e->id, g.on_unlock_data);
      // Taken out of the runtime so that it cannot fire again. The count follows, since
      // hbw_ach_frame stops evaluating once no rules, boards or presence are left.
      rc_runtime_deactivate_achievement(&g.runtime, e->id);
      if (g.rules > 0) --g.rules;
      break;
    case RC_RUNTIME_EVENT_LBOARD_STARTED:
      send_id_frame("lboard_start", e->id);
      break;
    case RC_RUNTIME_EVENT_LBOARD_CANCELED:
      send_id_frame("lboard_cancel", e->id);
      break;
    case RC_RUNTIME_EVENT_LBOARD_TRIGGERED:
      hbw_ach_lboard(e->id, e->value);
      break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED:
    case RC_RUNTIME_EVENT_LBOARD_DISABLED: {
      cJSON* o = message("broken");
      cJSON_AddNumberToObject(o, e->type == RC_RUNTIME_EVENT_LBOARD_DISABLED ? "board" : "id", e->id);
      send_obj(o);
      break;
    }
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PROGRESS_UPDATED: {
      unsigned value = 0, target = 0;
      // Without a measured value or with a target of 0 there is no progress to express, and no
      // message is sent.
      if (!rc_runtime_get_achievement_measured(&g.runtime, e->id, &value, &target) || target == 0) break;
      cJSON* o = message("progress");
      cJSON_AddNumberToObject(o, "id", e->id);
      cJSON_AddNumberToObject(o, "value", value);
      cJSON_AddNumberToObject(o, "target", target);
      send_obj(o);
      break;
    }
    default:
      break;
  }
}

// id may be null only together with key. The number goes back as it was received, not in the
// 32-bit form, so the peer can find it in its own list.
void send_broken(char const* key, cJSON const* id, char const* why) {
  cJSON* o = message("broken");
  if (key) cJSON_AddNumberToObject(o, key, id->valuedouble);
  cJSON_AddStringToObject(o, "why", why);
  send_obj(o);
}

bool non_empty_string(cJSON const* item) { return cJSON_IsString(item) && item->valuestring[0]; }

bool listed(cJSON const* ids, uint32_t id) {
  if (!cJSON_IsArray(ids)) return false;
  cJSON const* e;
  cJSON_ArrayForEach(e, ids) {
    // Compared after the same conversion the achievement ids go through, so equal numbers in the
    // list still match when they were clamped.
    if (cJSON_IsNumber(e) && json_u32(e->valuedouble) == id) return true;
  }
  return false;
}

void load_boards(cJSON const* boards) {
  if (!cJSON_IsArray(boards)) return;
  cJSON const* b;
  cJSON_ArrayForEach(b, boards) {
    cJSON const* id = cJSON_GetObjectItemCaseSensitive(b, "id");
    if (!cJSON_IsNumber(id)) continue;
    cJSON const* mem = cJSON_GetObjectItemCaseSensitive(b, "mem");
    // Declared outside the branch because definition may point into it until the board is
    // activated.
    std::string built;
    char const* definition = nullptr;
    if (non_empty_string(mem)) {
      definition = mem->valuestring;
    } else {
      char const* names[4] = {"start", "cancel", "submit", "value"};
      char const* parts[4] = {};
      bool all = true;
      for (int k = 0; k < 4; ++k) {
        cJSON const* p = cJSON_GetObjectItemCaseSensitive(b, names[k]);
        // Once one part is missing, all stays false and the board is skipped without a message.
        // With four strings S, C, B and V the definition becomes "STA:S::CAN:C::SUB:B::VAL:V".
        all = all && cJSON_IsString(p);
        if (all) parts[k] = p->valuestring;
      }
      if (!all) continue;
      built =
          std::string("STA:") + parts[0] + "::CAN:" + parts[1] + "::SUB:" + parts[2] + "::VAL:" + parts[3];
      definition = built.c_str();
    }
    if (rc_runtime_activate_lboard(&g.runtime, json_u32(id->valuedouble), definition, nullptr, 0) == RC_OK)
      ++g.boards;
    else
      send_broken("board", id, "leaderboard didn't parse");
  }
}

uint32_t load_list(cJSON const* list) {
  cJSON const* achievements = cJSON_GetObjectItemCaseSensitive(list, "achievements");
  cJSON const* unlocked = cJSON_GetObjectItemCaseSensitive(list, "unlocked");
  // A list replaces the previous one entirely. Entries without a numeric id or a trigger are
  // passed over silently, while rules that fail to parse are reported.
  reset_runtime();
  if (cJSON_IsArray(achievements)) {
    cJSON const* a;
    cJSON_ArrayForEach(a, achievements) {
      cJSON const* id = cJSON_GetObjectItemCaseSensitive(a, "id");
      cJSON const* trigger = cJSON_GetObjectItemCaseSensitive(a, "trigger");
      if (!cJSON_IsNumber(id) || !non_empty_string(trigger)) continue;
      uint32_t id32 = json_u32(id->valuedouble);
      // Already unlocked ones are not activated and so do not count: 10 valid achievements with 3
      // of them unlocked return 7.
      if (listed(unlocked, id32)) continue;
      if (rc_runtime_activate_achievement(&g.runtime, id32, trigger->valuestring, nullptr, 0) == RC_OK)
        ++g.rules;
      else
        send_broken("id", id, "rule didn't parse");
    }
  }
  load_boards(cJSON_GetObjectItemCaseSensitive(list, "leaderboards"));
  cJSON const* script = cJSON_GetObjectItemCaseSensitive(list, "rich_presence");
  if (non_empty_string(script)) {
    if (rc_runtime_activate_richpresence(&g.runtime, script->valuestring, nullptr, 0) == RC_OK)
      g.presence = 1;
    else
      send_broken(nullptr, nullptr, "rich presence didn't parse");
  }
  return static_cast<uint32_t>(g.rules);
}

// ---- messages in ----

void answer_peek(cJSON const* request) {
  cJSON const* address = cJSON_GetObjectItemCaseSensitive(request, "address");
  cJSON const* size = cJSON_GetObjectItemCaseSensitive(request, "size");
  cJSON const* seq = cJSON_GetObjectItemCaseSensitive(request, "seq");
  uint32_t count = cJSON_IsNumber(size) ? json_u32(size->valuedouble) : 16;
  // Keeps the read inside the buffer below. A size of -1 becomes 0xFFFFFFFF in json_u32 and ends
  // up as 256.
  if (count > 256) count = 256;
  std::string hex;
  if (cJSON_IsNumber(address)) {
    uint8_t buffer[256];
    uint32_t got = g.read_mem(json_u32(address->valuedouble), buffer, count, g.read_mem_data);
    // A reader that reports more than it was asked for must not lead the loop past the buffer.
    if (got > count) got = count;
    for (uint32_t k = 0; k < got; ++k) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", buffer[k]);
      hex += two;
    }
  }
  cJSON* o = message("mem");
  if (cJSON_IsNumber(seq)) cJSON_AddNumberToObject(o, "seq", seq->valuedouble);
  cJSON_AddStringToObject(o, "hex", hex.c_str());
  send_obj(o);
}

void dispatch(char const* text) {
  cJSON* o = cJSON_Parse(text);
  if (!o) return;
  cJSON const* type = cJSON_GetObjectItemCaseSensitive(o, "t");
  if (cJSON_IsObject(o) && cJSON_IsString(type)) {
    // Points into o, which is therefore deleted only after the branches are done. Other message
    // types, and text that is not JSON, are ignored.
    char const* t = type->valuestring;
    if (std::strcmp(t, "list") == 0) {
      uint32_t rules = load_list(o);
      cJSON* ok = message("list_ok");
      cJSON_AddNumberToObject(ok, "rules", rules);
      cJSON_AddNumberToObject(ok, "boards", g.boards);
      cJSON_AddBoolToObject(ok, "presence", g.presence != 0);
      send_obj(ok);
    } else if (std::strcmp(t, "quiet") == 0) {
      g.quiet = 1;
    } else if (std::strcmp(t, "peek") == 0 && g.read_mem) {
      answer_peek(o);
    }
  }
  cJSON_Delete(o);
}

// Splits a chunk at line feeds into g.line and dispatches each whole line.
void take(char const* chunk, size_t n) {
  size_t i = 0;
  while (i < n) {
    char const* lf = static_cast<char const*>(std::memchr(chunk + i, '\n', n - i));
    size_t seg = lf ? static_cast<size_t>(lf - (chunk + i)) : n - i;
    // Inside an overlong line: drop everything through its line feed, or the whole rest of the
    // chunk if there is none, and stay in this state for the next chunk.
    if (g.skipping) {
      if (!lf) return;
      g.skipping = false;
      i += seg + 1;
      continue;
    }
    // One byte is kept for the terminating zero. With 262000 bytes held, 143 more still fit and
    // 144 do not. The continue leaves i where it is, so the skipping branch above deals with this
    // same segment.
    if (g.line_len + seg > kLineMax - 1) {
      g.line_len = 0;
      g.skipping = true;
      continue;
    }
    std::memcpy(g.line + g.line_len, chunk + i, seg);
    g.line_len += seg;
    i += seg;
    if (lf) {
      g.line[g.line_len] = 0;
      g.line_len = 0;
      ++i;
      dispatch(g.line);
    }
  }
}

// Reads what is there without blocking; the end of the stream or a failed
// read closes the link.
void pump() {
  if (!g.line) return;
  char chunk[kChunk];
  for (;;) {
    ssize_t n;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      // Sends what an earlier call could not, so the queue drains even on frames with no new
      // message.
      flush_locked();
      if (g.pipe < 0) return;
      n = recv(g.pipe, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        close_locked();
        return;
      }
    }
    // Called with the lock released: a dispatched message may answer through send_obj, which takes
    // g_lock, and holding it here would deadlock.
    take(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" {

// Call it before hbw_ach_init, since the names go out in the hello message alone. They are cut to
// 95 and 47 bytes.
void hbw_ach_set_info(char const* game, char const* version) {
  copy_text(g.game, sizeof g.game, game);
  copy_text(g.version, sizeof g.version, version);
}

int hbw_ach_init(char const* console, hbw_ach_reader reader, void* data) {
  // A repeated call only reports whether the link is up; the new reader is not taken and no new
  // connection is tried until hbw_ach_shutdown.
  if (g.active) return pipe_open() ? 1 : 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    close_locked();
  }
  // Set before the connection is tried, so a return of 0 still leaves a working session in which
  // rules loaded through hbw_ach_load_list are evaluated. The reset below also drops a list loaded
  // before this call.
  g.active = 1;
  g.read_mem = reader;
  g.read_mem_data = data;
  copy_text(g.console, sizeof g.console, console);
  reset_runtime();
  char const* session = std::getenv("HBW_SESSION");
  if (!session || !*session) return 0;
  int fd = conn_open(session);
  if (fd < 0) return 0;
  // Allocated before the socket is stored in g.pipe, so whenever pump reads there is a buffer for
  // take to fill.
  g.line = static_cast<char*>(std::malloc(kLineMax));
  if (!g.line) {
    close(fd);
    return 0;
  }
  g.line_len = 0;
  g.skipping = false;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g.pipe = fd;
  }
  cJSON* hello = message("hello");
  cJSON_AddNumberToObject(hello, "sdk", 1);
  cJSON_AddStringToObject(hello, "console", g.console);
  cJSON_AddBoolToObject(hello, "memory", g.read_mem != nullptr);
  if (g.game[0]) cJSON_AddStringToObject(hello, "game", g.game);
  if (g.version[0]) cJSON_AddStringToObject(hello, "version", g.version);
  // The hello goes ahead of any native list; achievements defined before this call follow right
  // after it.
  send_obj(hello);
  natives_if_dirty();
  return 1;
}

void hbw_ach_frame(void) {
  if (!g.active) return;
  // Counted first, so that messages sent during this frame carry its number. Reading comes before
  // the evaluation, so a list that arrives now already applies in this frame.
  ++g.frame;
  pump();
  natives_if_dirty();
  if (!((g.rules > 0 || g.boards > 0 || g.presence) && g.read_mem)) return;
  rc_runtime_do_frame(&g.runtime, on_event, peek, nullptr, nullptr);
  if (g.presence && g.frame - g.presence_frame >= kPresenceEvery) {
    g.presence_frame = g.frame;
    char text[256];
    // Only 255 characters are compared because that is all presence_text can hold; an unchanged
    // text is not sent again.
    if (rc_runtime_get_richpresence(&g.runtime, text, sizeof text, peek, nullptr, nullptr) > 0 &&
        std::strncmp(text, g.presence_text, 255) != 0)
      send_presence(text);
  }
}

int hbw_ach_connected(void) { return g.active && pipe_open() ? 1 : 0; }

void hbw_ach_event(char const* name) {
  if (!g.active || !name) return;
  cJSON* o = message("event");
  cJSON_AddStringToObject(o, "name", name);
  cJSON_AddNumberToObject(o, "frame", static_cast<double>(g.frame));
  send_obj(o);
}

void hbw_ach_save_loaded(void) {
  if (!g.active) return;
  cJSON* o = message("save_loaded");
  cJSON_AddNumberToObject(o, "frame", static_cast<double>(g.frame));
  send_obj(o);
}

void hbw_ach_lboard(uint32_t id, int value) {
  if (!g.active) return;
  cJSON* o = message("lboard");
  cJSON_AddNumberToObject(o, "id", id);
  cJSON_AddNumberToObject(o, "value", value);
  cJSON_AddNumberToObject(o, "frame", static_cast<double>(g.frame));
  send_obj(o);
}

void hbw_ach_presence(char const* text) {
  // Shares presence_text with the rich-presence script, so a text equal to the last one from
  // either source is not repeated.
  if (!g.active || !text || std::strncmp(text, g.presence_text, 255) == 0) return;
  send_presence(text);
}

void hbw_ach_native(uint32_t id) {
  if (!g.active) return;
  send_id_frame("native", id);
  if (g.on_unlock) g.on_unlock(id, g.on_unlock_data);
}

// Works before hbw_ach_init too: the entries collect in g.natives and go out together once
// connected. While the link is up each call sends the whole list again, and a repeated id is added
// as another entry.
void hbw_ach_native_define(uint32_t id, char const* title, char const* description, uint32_t gamerscore) {
  if (!g.natives) g.natives = cJSON_CreateArray();
  if (!g.natives) return;
  cJSON* a = cJSON_CreateObject();
  if (!a) return;
  cJSON_AddNumberToObject(a, "id", id);
  add_text(a, "title", title);
  add_text(a, "description", description);
  cJSON_AddNumberToObject(a, "gamerscore", gamerscore);
  cJSON_AddItemToArray(g.natives, a);
  g.natives_dirty = 1;
  if (g.active && pipe_open()) send_native_list();
}

// Uses the same message type as hbw_ach_native but marks it as earned before; it carries no frame
// and does not call on_unlock.
void hbw_ach_native_earlier(uint32_t id) {
  if (!g.active) return;
  cJSON* o = message("native");
  cJSON_AddNumberToObject(o, "id", id);
  cJSON_AddBoolToObject(o, "earlier", 1);
  send_obj(o);
}

void hbw_ach_casual(char const* reason) {
  if (!g.active) return;
  cJSON* o = message("casual");
  add_text(o, "reason", reason);
  send_obj(o);
}

int hbw_ach_quiet_toasts(void) { return g.quiet; }

uint32_t hbw_ach_load_list(char const* json) {
  cJSON* o = cJSON_Parse(json ? json : "");
  // Text that does not parse leaves the current list in place. The result is then 0, the same as
  // for a list with no active rules.
  if (!o) return 0;
  if (!g.active) reset_runtime();
  uint32_t n = load_list(o);
  cJSON_Delete(o);
  return n;
}

void hbw_ach_on_unlock(hbw_ach_unlock_notice fn, void* data) {
  // A null fn turns the notice off. data is handed back as given, so it must stay valid for as
  // long as fn is set.
  g.on_unlock = fn;
  g.on_unlock_data = data;
}

void hbw_ach_shutdown(void) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    close_locked();
  }
  // Guarded so that a second shutdown, or one without an init, does not destroy a runtime that is
  // not there.
  if (g.runtime_ready) rc_runtime_destroy(&g.runtime);
  g.runtime_ready = 0;
  std::free(g.line);
  g.line = nullptr;
  // The definitions go too, so they must be made again before the next hbw_ach_init. The names,
  // the on_unlock notice and the frame count stay.
  cJSON_Delete(g.natives);
  g.natives = nullptr;
  g.natives_dirty = 0;
  g.line_len = 0;
  g.skipping = false;
  g.active = 0;
  g.rules = 0;
}

}  // extern "C"

// The achievements frame step with a loaded set of 200 watched
// achievements (each a few conditions over main RAM, none met): the answer
// swap, the pause decision and rcheevos' evaluation.
#include <rcheevos/rc_hash.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cpu/mem.h"
#include "game/achievements/ryx_achievements.h"
#include "game/achievements/ryx_ra_client.h"
#include "game/achievements/ryx_ra_module.h"
#include "machine/config.h"

namespace {

// A request waiting for its answer. The post data is held as a std::string of its own, so the
// entry stays valid after server_call has returned and the request is gone.
struct Pending {
  std::string post;
  ryx::RaResponseCallback callback;
  void* data;
};
std::deque<Pending> g_pending;
std::string g_patch;

// Only queues the request, so no callback runs inside the client's own call; pump answers it
// later. A null post_data becomes an empty string, which answer_for meets with the plain success
// reply.
void server_call(ryx::RaRequest const& r, ryx::RaResponseCallback callback, void* data, ryx::RaClient*) {
  g_pending.push_back({r.post_data ? r.post_data : "", callback, data});
}

std::string answer_for(std::string const& post) {
  // The match is on the start of the post data up to the "&", so "r=patch&g=7" is a patch request
  // but "r=patches&g=7" is not, and "r" must be the first parameter.
  auto is = [&](char const* r) { return post.rfind(std::string("r=") + r + "&", 0) == 0; };
  if (is("login"))
    return R"({"Success":true,"User":"Bob","Token":"t","Score":0,"Messages":0,"DisplayName":"Bob"})";
  if (is("gameid")) return R"({"Success":true,"GameID":7})";
  if (is("patch")) return g_patch;
  if (is("unlocks")) return R"({"Success":true,"UserUnlocks":[]})";
  return R"({"Success":true})";
}

void pump() {
  while (!g_pending.empty()) {
    // The entry is copied and removed before its callback runs, because the callback may queue
    // more requests through server_call. The loop then answers those in the same call.
    Pending p = g_pending.front();
    g_pending.pop_front();
    // r.body points into this string, so it has to live until the callback returns.
    std::string body = answer_for(p.post);
    ryx::RaResponse r;
    r.body = body.data();
    r.body_length = body.size();
    r.http_status = 200;
    p.callback(r, p.data);
  }
}

u32 read_memory(u32 address, u8* buffer, u32 count, ryx::RaClient*) {
  u32 i = 0;
  // Stops at the end of main RAM and returns the bytes copied: 4 bytes asked for at kMainSize - 2
  // give 2.
  for (; i < count && address + i < kMainSize; ++i) buffer[i] = g_main[address + i];
  return i;
}

void loaded(int result, char const*, ryx::RaClient*, void*) {
  if (result != ryx::kRaOk) std::fprintf(stderr, "the set did not load (%d)\n", result);
}

void signed_in(int result, char const*, ryx::RaClient* client, void*) {
  static u8 rom[0x8000];
  // Pairs of header offset and value: the ARM9 code's place and size, the same for the ARM7 code,
  // then the icon block's place. The code ranges end at 0x5000 and 0x5800, inside the 0x8000-byte
  // image that is hashed.
  u32 words[][2] = {{0x20, 0x4000}, {0x2C, 0x1000}, {0x30, 0x5000}, {0x3C, 0x800}, {0x68, 0x6000}};
  for (auto& w : words) std::memcpy(rom + w[0], &w[1], 4);
  ryx::rac_begin_identify_and_load_game(client, ryx::kRaConsoleNintendoDs, nullptr, rom, sizeof rom, loaded,
                                        nullptr);
}

}  // namespace

int main() {
  g_patch =
      R"({"Success":true,"PatchData":{"ID":7,"Title":"Bench","ConsoleID":18,"ImageIcon":"/Images/1.png","RichPresencePatch":"","Leaderboards":[],"Achievements":[)";
  for (int i = 0; i < 200; ++i) {
    char def[160];
    // For i = 0 this gives 0xH001000=200_0xX008000>=1000_d0x 020000!=0x 020000_0xH030000=0.10.
    // with byte, 32-bit, 16-bit delta and hit-count conditions. The first value stays within 200
    // to 249, so it fits a byte.
    std::snprintf(def, sizeof def, "0xH%06x=%d_0xX%06x>=1000_d0x %06x!=0x %06x_0xH%06x=0.%d.", 0x1000 + i,
                  200 + i % 50, 0x8000 + 4 * i, 0x20000 + 2 * i, 0x20000 + 2 * i, 0x30000 + i, 10 + i % 5);
    char item[400];
    std::snprintf(item, sizeof item,
                  R"(%s{"ID":%d,"Title":"A%d","Description":"d","Points":5,"Flags":3,"MemAddr":"%s",)"
                  R"("Author":"a","BadgeName":"1","Created":1,"Modified":1})",
                  i ? "," : "", 1000 + i, i, def);
    g_patch += item;
  }
  g_patch += "]}}";

  g_cfg.window = 1;
  ryx::RaClient* client = ryx::rac_create(read_memory, server_call);
  ryx::ra::g_client = client;
  // Starts a chain that pump drives: the login answer calls signed_in, which begins the load,
  // whose own requests are queued and answered in turn.
  ryx::rac_begin_login_with_token(client, "Bob", "t", signed_in, nullptr);
  for (int i = 0; i < 8; ++i) pump();
  ryx::RaGameSummary summary;
  ryx::rac_user_game_summary(client, &summary);
  // A definition that failed to parse would leave fewer conditions to evaluate and a figure that
  // looks too good.
  if (summary.num_core_achievements != 200 || summary.num_unsupported_achievements) {
    std::fprintf(stderr, "expected 200 watched achievements, have %u (%u unsupported)\n",
                 summary.num_core_achievements, summary.num_unsupported_achievements);
    return 1;
  }
  for (u64 v = 0; v < 200; ++v) ryx::ra_frame(v);  // warm-up, and past the resume
  std::vector<double> us;
  for (int round = 0; round < 15; ++round) {
    constexpr int kFrames = 2000;
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < kFrames; ++f) {
      // Touches the bytes the last condition of each achievement reads. Byte 0x30032 gets 50 at
      // frame 50, 250 at frame 250 and 194 at frame 450.
      g_main[0x30000 + f % 200] = static_cast<u8>(f);  // values move, as in play
      ryx::ra_frame(static_cast<u64>(f));
    }
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / kFrames);
  }
  std::sort(us.begin(), us.end());
  std::printf("ra_frame_us: %.2f us\n", us[us.size() / 2]);
  return 0;
}

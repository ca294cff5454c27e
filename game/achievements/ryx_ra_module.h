// Inside the achievements module: the state that its set-up half
// (ryx_achievements.cpp) and its request and frame half (ryx_ra_frame.cpp)
// share, and the seams of its tests.
#pragma once

#include <string>

#include "ryx_ra_client.h"

namespace ryx::ra {

extern RaClient* g_client;   // null while the module is off
extern std::string g_agent;  // the HTTP user agent, set before the first request
extern bool g_spectator;     // the port option "ra-spectator"
extern bool g_paused;
extern char const* g_why;  // one of the fixed reasons, compared by identity

// rcheevos' request hook: queues the request for the worker.
void server_call(RaRequest const& request, RaResponseCallback callback, void* callback_data,
                 RaClient* client);
// The client's event handler: toasts.
void event(RaEvent const& e, RaClient* client);
void toast(std::string const& title, std::string const& body, int seconds);

// What the pause decision reads of the rest of the game layer.
struct PauseFacts {
  bool game_loaded = false;
  bool custom = false;
  bool approach_assist = false;
  bool hit_assist = false;
  bool no_fail = false;
  bool autoplay = false;
  bool replay = false;
  bool test_option = false;
};
// The reason for the first fact that holds, or null.
char const* pause_reason(PauseFacts const& f);
PauseFacts pause_facts();

// The test build's settings (nothing in other builds): the server host
// from the environment's STAGEHAND_RA_HOST, and the port option
// "ra-test-byte=ADDRESS:VALUE@VBLANK" that sets a byte of main RAM at that
// VBlank, as a game sets the byte an achievement waits for.
void init_test_hooks();
// Each frame step, first.
void test_frame(u64 vblank);

// Tests.
// Ends the module: the client goes, queued requests and answers are
// dropped (so is the answer of a request still on the worker), toasts,
// status, pause state and frame count start over.
void reset_for_tests();
// Waits until the worker has no request left (true) or timeout_ms passed.
bool wait_worker_for_tests(int timeout_ms);
// Requests the worker performed so far.
unsigned long worker_requests_for_tests();
// The status line back to "Not signed in".
void reset_status_for_tests();
extern u64 (*g_ticks_for_tests)();                // the toasts' clock; null: SDL's
extern void (*g_facts_for_tests)(PauseFacts& f);  // changes the facts read

}  // namespace ryx::ra

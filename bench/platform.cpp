// Platform services:
//   proc_spawn_ms     starting the fake child (its output into a log file)
//                     and reaping it, median of 200
//   http_loopback_ms  one 1 KiB GET from the in-process fake server on a
//                     fresh connection, median of 500
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "fake_http.h"
#include "platform/http.h"
#include "platform/sdl3_process.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double ms_of(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  std::vector<double> spawn;
  for (int i = 0; i < 200; ++i) {
    bool ok = true;
    spawn.push_back(ms_of([&] {
      SDL_Process* p = SDL_CreateProcessWithProperties({{FAKE_CHILD, "exit", "0"}, "", "/dev/null"});
      int code = -1;
      ok = p && SDL_WaitProcess(p, true, &code) && code == 0;
      SDL_DestroyProcess(p);
    }));
    if (!ok) {
      std::fprintf(stderr, "the fake child did not run\n");
      return 1;
    }
  }
  std::printf("proc_spawn_ms: %.3f ms\n", median(spawn));

  fake_http_unset_proxies();
  FakeHttpServer server;
  FakeAnswer a;
  a.body = std::string(1024, 'k');
  server.answer("/k", a);
  HttpRequest r;
  r.url = server.url("/k");
  std::vector<double> get;
  for (int i = 0; i < 500; ++i) {
    HttpAnswer got;
    get.push_back(ms_of([&] { got = http_request(r); }));
    if (got.status != 200 || got.body.size() != 1024) {
      std::fprintf(stderr, "the GET failed: status %d\n", got.status);
      return 1;
    }
  }
  std::printf("http_loopback_ms: %.3f ms\n", median(get));
  return 0;
}

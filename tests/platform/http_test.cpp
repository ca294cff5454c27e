// The HTTP client against the fake servers: the in-process one and its
// Python twin answer the same table.
#include "platform/http.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_http.h"
#include "platform/sdl3_process.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

// One byte less than 1 MiB. The test of large answers expects this cap when the request sets none.
constexpr std::size_t kCap = 1048575;

struct Scripted {
  char const* path;
  FakeAnswer answer;
};

// The answers both servers are given.
std::vector<Scripted> script() {
  // Only the fields that matter are set on each answer. The table expects 200 for this one, which
  // is FakeAnswer's status when left alone.
  FakeAnswer ok;
  ok.body = "{\"entries\":[]}";
  FakeAnswer not_found;
  not_found.status = 404;
  not_found.body = "no such board";
  FakeAnswer taken;
  taken.status = 409;
  taken.body = "{\"error\":\"name taken\"}";
  FakeAnswer busy;
  busy.status = 503;
  FakeAnswer chunked;
  // The 2503 bytes end in a marker, so a lost last chunk shows in the comparison.
  chunked.body = std::string(2500, 'c') + "end";
  chunked.chunked = true;
  FakeAnswer big;
  // 2 << 20 is 2,097,152 bytes, about twice kCap, so a client that ignored the cap would be
  // noticed.
  big.oversize = 2u << 20;
  FakeAnswer closed;
  closed.close = true;
  FakeAnswer silent;
  silent.silent = true;
  FakeAnswer slow;
  slow.delay_ms = 150;
  slow.body = "late";
  return {{"/ok", ok},         {"/missing", not_found}, {"/v1/score", taken},
          {"/busy", busy},     {"/chunked", chunked},   {"/big", big},
          {"/closed", closed}, {"/silent", silent},     {"/slow", slow}};
}

// One fake server, in this process or the Python twin in a child.
class Server {
 public:
  // Has to be virtual: the fixture holds a Server pointer, and the twin's destructor is what stops
  // the child process.
  virtual ~Server() = default;
  virtual std::string url(std::string const& path) const = 0;
};

class InProcess : public Server {
 public:
  InProcess() {
    for (auto const& s : script()) server.answer(s.path, s.answer);
  }
  std::string url(std::string const& path) const override { return server.url(path); }
  FakeHttpServer server;
};

// Escapes double quotes and nothing else, so strings in script() must not contain backslashes or
// control characters. For example, {"a":1} is written as "{\"a\":1}".
std::string json_text(std::string const& s) {
  std::string o = "\"";
  for (char c : s) o += c == '"' ? std::string("\\\"") : std::string(1, c);
  return o + "\"";
}

// The constructor writes the script, starts the child and waits for the port file. Failure does
// not throw: port stays 0, which SetUp() checks.
class PythonTwin : public Server {
 public:
  PythonTwin() {
    std::ofstream s(dir / "script.json");
    s << "{";
    bool first = true;
    for (auto const& e : script()) {
      FakeAnswer const& a = e.answer;
      s << (first ? "" : ",") << json_text(e.path) << ":{\"status\":" << a.status
        << ",\"body\":" << json_text(a.body) << ",\"delay_ms\":" << a.delay_ms
        << ",\"chunked\":" << (a.chunked ? "true" : "false") << ",\"oversize\":" << a.oversize
        << ",\"close\":" << (a.close ? "true" : "false") << ",\"silent\":" << (a.silent ? "true" : "false")
        << "}";
      first = false;
    }
    s << "}";
    // Flushes the script to disk before the child is started, so that it cannot read half of the
    // JSON.
    s.close();
    proc = SDL_CreateProcessWithProperties(
        {{"python3", STAGEHAND_SOURCE_DIR "/tests/fakes/fake_http.py", "--script",
          (dir / "script.json").string(), "--port-file", (dir / "port").string()},
         "",
         (dir / "twin.log").string()});
    // Up to 1000 tries with 10 ms between them, about ten seconds. Without a process the loop ends
    // at once.
    for (int i = 0; i < 1000 && proc && port == 0; ++i) {
      // Opened anew on every try, because a stream that has failed to open or read does not
      // recover when the file appears later.
      std::ifstream f(dir / "port");
      if (!(f >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Kill, then wait so that the child is reaped, then free the handle. The members go after this
  // body, so the child has ended before its folder is destroyed.
  ~PythonTwin() override {
    if (proc) {
      SDL_KillProcess(proc, true);
      SDL_WaitProcess(proc, true, nullptr);
      SDL_DestroyProcess(proc);
    }
  }
  std::string url(std::string const& path) const override {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  // Declared before dir, which reads it. Both are ready when the constructor body writes the
  // script.
  temp_files::Folder folder{"http_twin"};
  fs::path const dir = folder.path;
  SDL_Process* proc = nullptr;
  int port = 0;
};

class HttpTable : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A proxy set on the machine would take the requests meant for 127.0.0.1.
    fake_http_unset_proxies();
    if (GetParam()) {
      // Kept under its own type until the port is checked, since Server has no port. The fatal
      // assertion here also keeps the test body from running.
      auto twin = std::make_unique<PythonTwin>();
      ASSERT_NE(twin->port, 0) << "the Python twin did not start";
      server = std::move(twin);
    } else {
      server = std::make_unique<InProcess>();
    }
  }
  std::unique_ptr<Server> server;
};

TEST_P(HttpTable, StatusesBodiesAndFailures) {
  struct Case {
    char const* what;
    std::string url;
    std::string body;  // a POST when not empty
    int status;
    std::string answer;
  };
  // Status 0 stands for no HTTP answer at all: a dropped connection, a scheme other than HTTP or a
  // malformed URL. The first row has a query string, which the servers leave out when they look up
  // the path.
  std::vector<Case> const cases = {
      {"200", server->url("/ok?game=RYX&limit=50"), "", 200, "{\"entries\":[]}"},
      {"404", server->url("/missing"), "", 404, "no such board"},
      {"409 to a POST", server->url("/v1/score"), "{\"name\":\"x\"}", 409, "{\"error\":\"name taken\"}"},
      {"503", server->url("/busy"), "", 503, ""},
      {"chunked", server->url("/chunked"), "", 200, std::string(2500, 'c') + "end"},
      {"answer after a delay", server->url("/slow"), "", 200, "late"},
      {"closed without an answer", server->url("/closed"), "", 0, ""},
      {"a file URL", "file:///etc/hostname", "", 0, ""},
      {"another scheme", "ftp://127.0.0.1/x", "", 0, ""},
      {"no scheme", "127.0.0.1/ok", "", 0, ""},
      {"no URL at all", "not a url", "", 0, ""},
      {"empty", "", "", 0, ""},
  };
  for (auto const& c : cases) {
    HttpRequest r;
    r.url = c.url;
    r.body = c.body;
    HttpAnswer a = http_request(r);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.answer) << c.what;
  }
}

TEST_P(HttpTable, LargeAnswerStopsAtTheCap) {
  HttpRequest r;
  r.url = server->url("/big");
  HttpAnswer a = http_request(r);
  // Stopping at the cap is no failure: the status is kept along with the bytes read so far.
  EXPECT_EQ(a.status, 200);
  EXPECT_GT(a.body.size(), kCap);
  // The cap may be overrun by up to 16,384 bytes, so the accepted sizes are 1,048,576 to
  // 1,064,959.
  EXPECT_LE(a.body.size(), kCap + 16384);
  EXPECT_EQ(a.body.find_first_not_of('x'), std::string::npos);
  r.answer_cap = 1000;
  EXPECT_LE(http_request(r).body.size(), 1000u + 16384);
}

TEST_P(HttpTable, SilentServerGivesZeroAfterTheTimeOut) {
  HttpRequest r;
  r.url = server->url("/silent");
  r.timeouts.total_ms = 300;
  HttpAnswer a = http_request(r);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.body, "");
  // the idle bound alone ends it too
  r.timeouts = HttpTimeouts{};
  // The defaults were put back first, so the 300 ms total bound cannot be what ends this request.
  r.timeouts.idle_ms = 1000;
  EXPECT_EQ(http_request(r).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, HttpTable, testing::Values(false, true),
                         [](auto const& info) { return info.param ? "PythonTwin" : "InProcess"; });

// Every test gets its own in-process server, so the request counts start from zero.
class Http : public testing::Test {
 protected:
  void SetUp() override { fake_http_unset_proxies(); }
  FakeHttpServer server;
};

TEST_F(Http, RequestsCarryTheirMethodHeadersAndBody) {
  server.answer("/v1/link", FakeAnswer{});
  HttpRequest post;
  post.url = server.url("/v1/link");
  post.body = "{\"token\":\"t\",\"old\":[]}";
  EXPECT_EQ(http_request(post).status, 200);
  HttpRequest get;
  get.url = server.url("/v1/board?game=RYX&token=abc");
  get.user_agent = "agent/2";
  EXPECT_EQ(http_request(get).status, 404);
  HttpRequest form = post;
  form.content_type = "application/x-www-form-urlencoded";
  form.body = "r=login&u=me";
  // The answer is ignored; only what the server recorded matters here.
  http_request(form);

  // Unanswered paths are recorded too, so the request that got 404 counts. The size is asserted
  // before the list is indexed.
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/v1/link");
  // Header names are looked up in lower case. This request set no content type, so the value is
  // the client's default.
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  EXPECT_EQ(reqs[0].headers["user-agent"], "ryx-native/1.3.5");
  // With an Expect header a client may hold the body back until the server agrees. count() is used
  // because operator[] would insert the name.
  EXPECT_EQ(reqs[0].headers.count("expect"), 0u);
  EXPECT_EQ(reqs[0].body, post.body);
  EXPECT_EQ(reqs[1].method, "GET");
  // The target keeps the query, while path ends before the question mark.
  EXPECT_EQ(reqs[1].target, "/v1/board?game=RYX&token=abc");
  EXPECT_EQ(reqs[1].path, "/v1/board");
  EXPECT_EQ(reqs[1].headers.count("content-type"), 0u);
  EXPECT_EQ(reqs[1].headers["user-agent"], "agent/2");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(reqs[2].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[2].body, "r=login&u=me");
}

TEST_F(Http, NoServerOnThePortGivesZero) {
  int port;
  {
    FakeHttpServer gone;
    // The server is destroyed at the end of this block, which leaves a port number that was just
    // in use and now has no listener.
    port = gone.port();
  }
  HttpRequest r;
  r.url = "http://127.0.0.1:" + std::to_string(port) + "/ok";
  r.timeouts.connect_ms = 2000;
  EXPECT_EQ(http_request(r).status, 0);
}

TEST_F(Http, SessionServesRequestsOneAfterAnother) {
  FakeAnswer a;
  a.body = "one";
  server.answer("/a", a);
  HttpSession s;
  HttpRequest r;
  r.url = server.url("/a");
  for (int i = 0; i < 3; ++i) {
    HttpAnswer got = s.request(r);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "one");
  }
  r.url = server.url("/b");
  EXPECT_EQ(s.request(r).status, 404);
  // Three hits on /a and one on /b: each request reached the server, with none answered from a
  // cache.
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(Http, ProxyVariablesAreHonoured) {
  // a proxy that does not exist: the request goes there and fails, unless
  // no_proxy lets it through
  int dead;
  {
    // Taken the same way as in NoServerOnThePortGivesZero, to get a port where nothing listens.
    FakeHttpServer gone;
    dead = gone.port();
  }
  FakeAnswer a;
  a.body = "direct";
  server.answer("/p", a);
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(dead)).c_str(), 1);
  HttpRequest r;
  r.url = server.url("/p");
  EXPECT_EQ(http_request(r).status, 0);
  // Takes effect on the next request, so the variables are not read just once per process.
  setenv("no_proxy", "127.0.0.1", 1);
  EXPECT_EQ(http_request(r).body, "direct");
  // Cleared here because the variables would outlive this test. The checks above are non-fatal, so
  // this line is reached even when one fails.
  fake_http_unset_proxies();
}

}  // namespace

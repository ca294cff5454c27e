// A fake HTTP server for tests: listens on 127.0.0.1 at a port the system
// picks, answers each request by a script keyed by the request's path (the
// query left out), and records every request it read. Every connection is
// served by a thread of its own and closed after one answer. Its Python
// twin, fake_http.py, takes the same script for end-to-end runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;      // waits this long before answering
  bool chunked = false;  // the body in chunks (Transfer-Encoding: chunked)
  // Not 0: the body is this many bytes of 'x' in place of body, sent in
  // pieces so that a client that stops reading early is seen.
  std::size_t oversize = 0;
  bool close = false;   // closes the connection without answering
  bool silent = false;  // says nothing until the client leaves or the server stops
};

struct FakeRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::string path;                            // the target without its query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(FakeHttpServer const&) = delete;
  FakeHttpServer& operator=(FakeHttpServer const&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by path_and_query.
  std::string url(std::string const& path_and_query) const;
  // The answer for requests to path; a path without one gets 404 and an
  // empty body.
  void answer(std::string const& path, FakeAnswer const& a);
  // Answers for the next requests to path, one each in order; the last one
  // then answers every later request.
  void answer_sequence(std::string const& path, std::vector<FakeAnswer> const& answers);
  // The requests read so far, in the order they arrived.
  std::vector<FakeRequest> requests() const;
  // Waits until at least n requests were read or timeout_ms passed; true
  // when they were.
  bool wait_requests(std::size_t n, int timeout_ms) const;

 private:
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, std::vector<FakeAnswer>> script_;  // per path; the last repeats
  std::vector<FakeRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// Removes the proxy variables from this process's environment, so that
// requests to the fake servers go straight to 127.0.0.1.
void fake_http_unset_proxies();

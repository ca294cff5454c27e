/*
 * Runs a small scripted HTTP/1.1 server on loopback sockets. The constructor opens the listening
 * socket and starts serve(), which gives each accepted connection a thread running handle(). That
 * thread parses one request, records it, takes its answer from the script, sends it and closes the
 * socket. The mutex mu_ guards the script, the recorded requests, the open descriptors and the
 * stop flag; cv_ signals both new requests and stopping. The destructor wakes every blocked thread
 * and joins them all, so no thread outlives the object.
 */
#include "fake_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

char const* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// send may take only part of the buffer, so this loops until all is sent. MSG_NOSIGNAL turns a
// client that has hung up into a false return instead of a SIGPIPE that would kill the test
// process.
bool send_all(int fd, char const* p, size_t n) {
  while (n) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool send_all(int fd, std::string const& s) { return send_all(fd, s.data(), s.size()); }

std::string lower(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string const& s) {
  size_t a = s.find_first_not_of(" \t");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Reads one request: false when the client sent no whole one.
bool read_request(int fd, FakeRequest* req) {
  std::string in;
  char buf[4096];
  size_t end;
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
  }
  std::string head = in.substr(0, end);
  // The reads above may have gone past the blank line, so what follows it is already the start of
  // the body.
  std::string rest = in.substr(end + 4);
  size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  // The target lies between the first and the last space: in "GET /a?b=1 HTTP/1.1" these are at 3
  // and 10, giving "/a?b=1". A line with a single space has sp1 equal to sp2 and is rejected.
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return false;
  req->method = line.substr(0, sp1);
  req->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  req->path = req->target.substr(0, req->target.find('?'));
  size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    size_t next = head.find("\r\n", at);
    if (next == std::string::npos) next = head.size();
    std::string h = head.substr(at, next - at);
    size_t colon = h.find(':');
    // A line without a colon is skipped, and a repeated header keeps its last value.
    if (colon != std::string::npos) req->headers[lower(h.substr(0, colon))] = trim(h.substr(colon + 1));
    at = next + 2;
  }
  size_t length = 0;
  auto it = req->headers.find("content-length");
  if (it != req->headers.end()) length = std::strtoul(it->second.c_str(), nullptr, 10);
  while (rest.size() < length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.append(buf, static_cast<size_t>(n));
  }
  req->body = rest.substr(0, length);
  return true;
}

}  // namespace

FakeHttpServer::FakeHttpServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake HTTP server: no socket");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname below writes the chosen one back into a.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    close(listen_fd_);
    throw std::runtime_error("fake HTTP server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread(&FakeHttpServer::serve, this);
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Ends any recv or send a worker is blocked in. The workers still close the descriptors
    // themselves.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor is joined first because it alone adds to workers_. The joins run without mu_,
  // which the workers need in order to finish.
  acceptor_.join();
  close(listen_fd_);
  for (auto& t : workers_) t.join();
}

std::string FakeHttpServer::url(std::string const& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

void FakeHttpServer::answer(std::string const& path, FakeAnswer const& a) {
  std::lock_guard lock(mu_);
  script_[path] = {a};
}

// An empty list removes the path, so a stored list always has the front element that handle()
// reads.
void FakeHttpServer::answer_sequence(std::string const& path, std::vector<FakeAnswer> const& answers) {
  std::lock_guard lock(mu_);
  if (answers.empty())
    script_.erase(path);
  else
    script_[path] = answers;
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeHttpServer::wait_requests(std::size_t n, int timeout_ms) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

void FakeHttpServer::serve() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mu_);
    // A connection accepted after the destructor went through open_fds_ would never be shut down,
    // so it is dropped here.
    if (stopping_) {
      close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back(&FakeHttpServer::handle, this, fd);
  }
}

void FakeHttpServer::handle(int fd) {
  FakeRequest req;
  FakeAnswer a;
  a.status = 404;
  a.content_type = "text/plain";
  bool have = read_request(fd, &req);
  if (have) {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    auto it = script_.find(req.path);
    if (it != script_.end()) {
      a = it->second.front();
      // Answers are used up until one is left: with 503 then 200, the requests get 503, 200, 200
      // and so on.
      if (it->second.size() > 1) it->second.erase(it->second.begin());
    }
  }
  // Wakes wait_requests() before the answer goes out, so a test can see a request whose answer is
  // still delayed or silent.
  cv_.notify_all();
  auto stopping = [&] {
    std::lock_guard lock(mu_);
    return stopping_;
  };
  if (have && a.silent) {
    // until the client hangs up or the server stops
    char c;
    while (!stopping()) {
      pollfd p{fd, POLLIN, 0};
      // The 20 ms limit lets the loop recheck the stop flag; bytes the client still sends are read
      // and dropped.
      if (poll(&p, 1, 20) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) <= 0) break;
    }
  } else if (have && !a.close) {
    if (a.delay_ms > 0) {
      std::unique_lock lock(mu_);
      // Waiting releases mu_, so other connections go on meanwhile. Their notifications don't cut
      // the delay short, since only stopping_ satisfies the condition.
      cv_.wait_for(lock, std::chrono::milliseconds(a.delay_ms), [&] { return stopping_; });
    }
    size_t size = a.oversize ? a.oversize : a.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
    head += "Content-Type: " + a.content_type + "\r\nConnection: close\r\n";
    head += a.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                      : "Content-Length: " + std::to_string(size) + "\r\n";
    head += "\r\n";
    bool ok = send_all(fd, head);
    std::string piece;
    for (size_t at = 0; ok && at < size;) {
      // A chunked body of 2500 bytes goes out as 1000, 1000 and 500, with the hexadecimal sizes
      // 3e8, 3e8 and 1f4.
      size_t n = std::min<size_t>(a.chunked ? 1000 : 16384, size - at);
      piece = a.oversize ? std::string(n, 'x') : a.body.substr(at, n);
      if (a.chunked) {
        char len[32];
        std::snprintf(len, sizeof len, "%zx\r\n", n);
        ok = send_all(fd, len) && send_all(fd, piece) && send_all(fd, "\r\n", 2);
      } else {
        ok = send_all(fd, piece);
      }
      at += n;
    }
    if (ok && a.chunked) send_all(fd, "0\r\n\r\n", 5);
    shutdown(fd, SHUT_WR);
  }
  std::lock_guard lock(mu_);
  for (auto& f : open_fds_)
    if (f == fd) {
      f = open_fds_.back();
      open_fds_.pop_back();
      break;
    }
  // Closed while mu_ is held, together with the removal from the list: otherwise the system could
  // reuse the number and the destructor might shut down an unrelated descriptor.
  close(fd);
}

void fake_http_unset_proxies() {
  for (char const* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                        "no_proxy", "NO_PROXY"})
    unsetenv(v);
}

// The in-process twin of tests/fakes/fake_hub.py: a fake Hubwright that
// listens on an abstract Unix-domain socket of a random name, names it in
// HBW_SESSION, records what the client sends and sends what a test gives,
// whole, split or joined; it can stop reading or close the link.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace hub_twin {

inline std::string random_name() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return "stagehand-twin-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rd());
}

// Binds and listens on the abstract name; -1 on failure.
inline int listen_on(std::string const& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 4) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// "frame":N written as "frame":F, for lines compared whole.
inline std::string frameless(std::string const& line) {
  static std::string const key = "\"frame\":";
  std::string out = line;
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    size_t digits = at + key.size(), end = digits;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    if (end > digits) out.replace(digits, end - digits, "F");
  }
  return out;
}

struct Hub {
  std::string name = random_name();
  int listener = listen_on(name);
  int conn = -1;
  std::string got;  // bytes read and not yet taken as lines

  Hub() { setenv("HBW_SESSION", name.c_str(), 1); }
  ~Hub() {
    close_link();
    if (listener >= 0) close(listener);
    unsetenv("HBW_SESSION");
  }

  bool accept_link(int ms = 2000) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return conn >= 0;
  }

  // Reads what has arrived, waiting up to ms for the first bytes.
  void drain(int ms = 20) {
    if (conn < 0) return;
    pollfd p{conn, POLLIN, 0};
    int wait = ms;
    while (poll(&p, 1, wait) == 1) {
      char buf[65536];
      ssize_t n = recv(conn, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return;
      got.append(buf, static_cast<size_t>(n));
      wait = 0;
    }
  }

  // The complete lines received since the last call, without line feeds.
  std::vector<std::string> lines(int ms = 20) {
    drain(ms);
    std::vector<std::string> out;
    size_t at;
    while ((at = got.find('\n')) != std::string::npos) {
      out.push_back(got.substr(0, at));
      got.erase(0, at + 1);
    }
    return out;
  }

  std::vector<std::string> frameless_lines(int ms = 20) {
    std::vector<std::string> out = lines(ms);
    for (std::string& l : out) l = frameless(l);
    return out;
  }

  void send(std::string const& data) {
    size_t at = 0;
    while (at < data.size()) {
      ssize_t n = ::send(conn, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  // Sends data from another thread while pump runs here, for writes larger
  // than the socket holds; pump runs a few more times once all is written.
  void send_pumping(std::string const& data, std::function<void()> const& pump) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
      send(data);
      done = true;
    });
    while (!done) pump();
    writer.join();
    for (int k = 0; k < 4; ++k) pump();
  }

  void close_link() {
    if (conn >= 0) close(conn);
    conn = -1;
  }
};

}  // namespace hub_twin

// HTTP and HTTPS requests over libcurl (what WinHTTP gives on Windows), for
// worker threads: synchronous, a GET, or a POST of a body with one
// Content-Type header. Only http:// and https:// URLs are taken; redirects
// are followed (at most 5, never from https to http). Proxies come from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy), as curl reads
// them. No signal is raised or caught. Every wait is bounded. Nothing is
// logged: URLs and bodies carry tokens.
//
// Lives in its own library, nds_http, so that only the programs that speak
// HTTP link libcurl.
#pragma once

#include <cstddef>
#include <string>

struct HttpTimeouts {
  int connect_ms = 8000;  // name resolution and connection together
  int idle_ms = 8000;     // the longest wait for progress once connected (whole seconds, at least 1)
  int total_ms = 60000;   // the whole exchange
};

struct HttpRequest {
  std::string url;
  std::string body;                               // not empty: a POST of these bytes; empty: a GET
  std::string content_type = "application/json";  // the one header sent with a body; none without
  std::string user_agent = "ryx-native/1.3.5";
  // Reading stops as soon as the answer holds more than this many bytes
  // (checked before each piece that arrives, so the answer ends up at most
  // one piece, 16 KiB, longer).
  std::size_t answer_cap = 1048575;
  HttpTimeouts timeouts;
};

struct HttpAnswer {
  // The HTTP status; 0 when none arrived: a URL that does not parse or is
  // not http or https, no connection, a time-out or a closed connection
  // before the status line.
  int status = 0;
  // What arrived of the answer's body: empty without a status; cut short at
  // the cap, or where the transfer failed after the status.
  std::string body;
};

// Loads and starts the HTTP library (once; later calls return at once).
// Threads that speak HTTP call it before they are started, on the thread
// that starts them: the library's start must not run beside the process's
// end, which a detached worker starting late could otherwise meet.
void http_init();

// One exchange on a connection of its own.
HttpAnswer http_request(HttpRequest const& request);

// A client that keeps its connections open between requests (one for the
// process, as the achievements worker has). Used by one thread at a time.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(HttpSession const&) = delete;
  HttpSession& operator=(HttpSession const&) = delete;
  HttpAnswer request(HttpRequest const& request);

 private:
  void* curl_;
};

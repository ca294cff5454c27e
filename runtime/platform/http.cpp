/*
 * Runs one blocking curl transfer per call and returns what arrived; curl's own result code is not
 * passed on, so a status of 0 is the sign of failure. A session holds one easy handle: each
 * request resets its options, while its open connections stay for reuse. The body is gathered by a
 * callback that writes straight into the answer being built.
 */
#include "http.h"

#include <curl/curl.h>
#include <strings.h>

#include <mutex>

namespace {

struct Sink {
  std::string* body;
  std::size_t cap;
};

size_t on_data(char* p, size_t size, size_t n, void* user) {
  // Returning a count other than size * n makes curl stop the transfer. With a cap of 10 and
  // pieces of 8 bytes, the lengths checked are 0, 8 and 16: the third piece is refused and 16
  // bytes stay.
  auto* s = static_cast<Sink*>(user);
  // the check comes before each piece, as WinHTTP's reading loop has it
  if (s->body->size() > s->cap) return 0;
  s->body->append(p, size * n);
  return size * n;
}

bool starts_with_nocase(std::string const& s, char const* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

HttpAnswer perform(CURL* c, HttpRequest const& r) {
  HttpAnswer answer;
  bool https = starts_with_nocase(r.url, "https://");
  // curl would guess a scheme for "host/path"; such a URL does not parse
  if (!c || (!https && !starts_with_nocase(r.url, "http://"))) return answer;
  curl_easy_reset(c);
  Sink sink{&answer.body, r.answer_cap};
  // Rounds up to whole seconds: 8000 gives 8, 8001 gives 9. Zero would turn curl's speed check
  // off, so at least 1 is set below.
  long idle_s = (r.timeouts.idle_ms + 999) / 1000;
  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, r.user_agent.c_str());
  // Zero would select curl's default limit here, and no limit at all for the total time.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(r.timeouts.connect_ms > 0 ? r.timeouts.connect_ms : 1));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(r.timeouts.total_ms > 0 ? r.timeouts.total_ms : 1));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idle_s > 0 ? idle_s : 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_slist* headers = nullptr;
  if (!r.body.empty()) {
    headers = curl_slist_append(headers, ("Content-Type: " + r.content_type).c_str());
    // no "Expect: 100-continue" wait before large bodies
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The handle outlives this call, so it must let go of the list before the list is freed.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  answer.status = static_cast<int>(status);
  if (answer.status == 0) answer.body.clear();
  return answer;
}

}  // namespace

void http_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpSession::HttpSession() {
  http_init();
  curl_ = curl_easy_init();
}

HttpSession::~HttpSession() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

HttpAnswer HttpSession::request(HttpRequest const& r) { return perform(static_cast<CURL*>(curl_), r); }

HttpAnswer http_request(HttpRequest const& r) {
  HttpSession session;
  return session.request(r);
}

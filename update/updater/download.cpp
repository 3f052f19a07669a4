#include "update/updater/download.h"

#include <curl/curl.h>

// The whole of one download, and the least speed it may keep for long.
#ifndef VENNORICK_UPDATER_DOWNLOAD_LIMIT_MS
#define VENNORICK_UPDATER_DOWNLOAD_LIMIT_MS 300000
#endif
#ifndef VENNORICK_UPDATER_SLOW_SECONDS
#define VENNORICK_UPDATER_SLOW_SECONDS 30
#endif

namespace vennorick::updater {

namespace {

// A download ends when it takes longer than download_limit_ms as a whole
// (5 minutes: a program file of some MiB at a poor line), or when it moves
// fewer than min_bytes_per_second for slow_seconds on end (30 s), which
// also ends a stalled one. So a server trickling a byte now and then
// cannot keep the updater, and with it the old program's restart, waiting.
constexpr long download_limit_ms = VENNORICK_UPDATER_DOWNLOAD_LIMIT_MS;
constexpr long slow_seconds = VENNORICK_UPDATER_SLOW_SECONDS;
constexpr long min_bytes_per_second = 1024;

struct Sink {
  std::string* body;
  std::size_t max_bytes;
  bool too_large = false;
};

size_t append(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body->size() + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

bool download(const std::string& url, std::size_t max_bytes, std::string& body, std::string& error) {
  body.clear();
  CURL* easy = curl_easy_init();
  if (!easy) {
    error = "libcurl could not be initialised";
    return false;
  }
  Sink sink{&body, max_bytes};
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, download_limit_ms);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, min_bytes_per_second);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, slow_seconds);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (code == CURLE_OK) return true;
  body.clear();
  if (sink.too_large) {
    error = "more than " + std::to_string(max_bytes) + " bytes";
  } else {
    error = message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(code));
  }
  return false;
}

}  // namespace vennorick::updater

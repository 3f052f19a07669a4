/*
 * bench_seeds and anchor_requests build the request list once, and run_anchor replays it through
 * one libcurl multi handle over a fixed pool of slots. Each slot owns an easy handle, its header
 * list and a byte counter, and all of these are reused from one request to the next. When a
 * transfer completes, its slot is restarted with the next request, so at most `parallel` transfers
 * are in flight until the list runs out. The timer covers only the transfers, not building the
 * list or freeing the handles.
 */
#pragma once
// What the two collection benchmarks share: the seeds, and the anchor, the
// same requests a run makes sent by one plain libcurl multi loop with a
// fixed number of transfers in flight, against the same loopback services.

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "collect/source_catalogue.h"
#include "text/text_codec.h"

namespace vennorick::bench {

// Seed i is the fixed word with the decimal i appended, so bench_seeds(3) gives that word followed
// by 0, 1 and 2; n <= 0 gives an empty list.
inline std::vector<std::string> bench_seeds(int n) {
  std::vector<std::string> seeds;
  for (int i = 0; i < n; ++i) seeds.push_back("连衣裙" + std::to_string(i));
  return seeds;
}

// url keeps the source's path and query on the loopback base, host carries the source's own host
// for the Host header, and post selects a form POST of body instead of a GET.
struct AnchorRequest {
  std::string url;  // on the loopback server
  std::string host;
  std::string referer;
  std::string body;
  bool post = false;
};

// Every request of a run over seeds with every source ticked, once each,
// aimed at base_url the way the redirect seam aims them.
inline std::vector<AnchorRequest> anchor_requests(const std::vector<std::string>& seeds, const std::string& base_url) {
  std::vector<AnchorRequest> out;
  for (const std::string& seed : seeds) {
    // Both encodings of the keyword are built once per seed and handed to every source's request
    // builder.
    const Text text = gbk(seed);
    const Text kw_utf8 = url_encode(text, true);
    const Text kw_gbk = url_encode(text, false);
    for (const SuggestionSource& source : source_catalogue()) {
      const SourceRequest r = build_source_request(source, kw_utf8, kw_gbk);
      const std::size_t host_start = r.url.find("://") + 3;
      const std::size_t path_start = r.url.find('/', host_start);
      // The output holds seeds times sources entries, grouped by seed.
      out.push_back({base_url + r.url.substr(path_start), r.url.substr(host_start, path_start - host_start), r.referer,
                     r.body, r.method == HttpMethod::post});
    }
  }
  return out;
}

// The string grows by the byte count and keeps no data, so its size is the body length. Returning
// the full count tells libcurl that every byte was taken.
inline std::size_t discard_body(char*, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(size * count, '\0');
  return size * count;
}

// Seconds to make every request with `parallel` transfers in flight.
inline double run_anchor(const std::vector<AnchorRequest>& requests, int parallel, std::size_t* bytes = nullptr) {
  struct Slot {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
  };
  CURLM* multi = curl_multi_init();
  std::vector<Slot> transfers(static_cast<std::size_t>(parallel));
  const std::string user_agent(suggestion_user_agent);
  std::size_t next = 0, done = 0, received = 0;
  // A reused easy handle keeps every option set by earlier requests, so each option that differs
  // between requests is set again here.
  auto start = [&](Slot& slot) {
    const AnchorRequest& r = requests[next++];
    if (!slot.easy) slot.easy = curl_easy_init();
    // The old header list is freed only after its handle has left the multi handle. On first use
    // the list is null, and freeing it does nothing.
    curl_slist_free_all(slot.headers);
    slot.headers = curl_slist_append(nullptr, ("Host: " + r.host).c_str());
    // An empty Expect header keeps libcurl from sending "Expect: 100-continue" on POSTs.
    slot.headers = curl_slist_append(slot.headers, "Expect:");
    if (r.post) slot.headers = curl_slist_append(slot.headers, "Content-Type: application/x-www-form-urlencoded");
    slot.body.clear();
    curl_easy_setopt(slot.easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(slot.easy, CURLOPT_HTTPHEADER, slot.headers);
    curl_easy_setopt(slot.easy, CURLOPT_REFERER, r.referer.c_str());
    curl_easy_setopt(slot.easy, CURLOPT_USERAGENT, user_agent.c_str());
    // An empty string accepts every encoding libcurl supports.
    curl_easy_setopt(slot.easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(slot.easy, CURLOPT_WRITEFUNCTION, &discard_body);
    curl_easy_setopt(slot.easy, CURLOPT_WRITEDATA, &slot.body);
    // Lets the completion loop find the slot from the easy handle.
    curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
    if (r.post) {
      // The size is set before COPYPOSTFIELDS so that libcurl copies exactly that many bytes.
      curl_easy_setopt(slot.easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
      curl_easy_setopt(slot.easy, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
    } else {
      // Switches a handle whose last request was a POST back to GET.
      curl_easy_setopt(slot.easy, CURLOPT_HTTPGET, 1L);
    }
    curl_multi_add_handle(multi, slot.easy);
  };

  const auto began = std::chrono::steady_clock::now();
  // If there are fewer requests than slots, the extra slots stay without a handle.
  for (Slot& slot : transfers) {
    if (next < requests.size()) start(slot);
  }
  // Any CURLMSG_DONE counts as finished, whether the transfer succeeded or failed.
  while (done < requests.size()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Slot* slot = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
      // The handle must leave the multi handle before start adds it again.
      curl_multi_remove_handle(multi, slot->easy);
      received += slot->body.size();
      ++done;
      if (next < requests.size()) start(*slot);
    }
    // Waits up to 100 ms for socket activity. The wait is skipped once the last transfer is done,
    // so it never adds to the time.
    if (done < requests.size()) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (Slot& slot : transfers) {
    if (slot.easy) curl_easy_cleanup(slot.easy);
    curl_slist_free_all(slot.headers);
  }
  curl_multi_cleanup(multi);
  if (bytes) *bytes = received;
  return seconds;
}

}  // namespace vennorick::bench

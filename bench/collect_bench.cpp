// Collection speed: a run of 2,000 seeds with all 22 sources ticked against
// the loopback services answering at once, through the in-memory window,
// against the anchor: the same 44,000 requests by one plain libcurl multi
// loop with 30 transfers in flight against the same server. Prints wall
// times, requests per second and the ratio (goal: at most 1.5).

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/collect_anchor.h"
#include "collect/collection_run.h"
#include "concurrency/threads.h"
#include "net/http_request.h"
#include "shell/window_run_sink.h"
#include "tests/support/memory_window.h"
#include "tests/support/suggestion_fixture.h"
#include "tests/support/temp_keyword_store.h"
#include "text/text_codec.h"

using namespace vennorick;

int main(int argc, char** argv) {
  const int seeds_wanted = argc > 1 ? std::atoi(argv[1]) : 2000;
  http_global_init();
  test::SuggestionFixture services;
  services.set_keep_requests(false);

  const std::vector<std::string> seeds = bench::bench_seeds(seeds_wanted);
  const std::vector<bench::AnchorRequest> requests = bench::anchor_requests(seeds, services.base_url());

  // Warm-up: the server's threads and the loopback path.
  bench::run_anchor(std::vector<bench::AnchorRequest>(requests.begin(), requests.begin() + 600), 30);

  services.clear();
  std::size_t anchor_bytes = 0;
  const double anchor = bench::run_anchor(requests, 30, &anchor_bytes);
  const int anchor_requests = services.total_requests();

  services.clear();
  MemoryWindow window;
  test::TempKeywordStore store;
  const LockHandle lock = create_lock();
  for (const std::string& seed : seeds) window.list_append_numbered(ListId::超级列表框_关键字, {gbk(seed)}, true);
  for (int row = 1; row <= source_count; ++row) window.set_checked(source_box(row), true);

  WindowRunSink sink(window);
  const CollectionInput input{window.session().seeds, window.session().sources, store.table(), lock, sink, {}, {}};
  RunControl control;
  const auto began = std::chrono::steady_clock::now();
  run_collection(input, control);
  const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const int run_requests = services.total_requests();
  const int rows = window.list_row_count(ListId::超级列表框_长尾关键字);
  delete_lock(lock);

  std::printf("collection run, in-memory window: %d seeds x %d sources\n", seeds_wanted, source_count);
  std::printf("  run:    %8.3f s  %6d requests  %9.0f requests/s  %d result rows\n", run, run_requests,
              run_requests / run, rows);
  std::printf("  anchor: %8.3f s  %6d requests  %9.0f requests/s  (libcurl multi, 30 in flight, %zu bytes)\n", anchor,
              anchor_requests, anchor_requests / anchor, anchor_bytes);
  std::printf("  ratio run/anchor: %.2f (goal <= 1.5)\n", run / anchor);
  if (run_requests != static_cast<int>(requests.size()) || anchor_requests != static_cast<int>(requests.size())) {
    std::printf("  WARNING: expected %zu requests each\n", requests.size());
    return 1;
  }
  return 0;
}

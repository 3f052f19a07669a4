#include "cli/sources_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "collect/source_catalogue.h"
#include "collect/suggestion_extraction.h"
#include "net/http_request.h"
#include "text/text_codec.h"

namespace vennorick::cli {

namespace {

constexpr int check_workers = 8;

std::string status_of(const AttemptCounts& counts, const HttpOutcome& outcome, int suggestions) {
  if (counts.blocked > 0) return "blocked";
  switch (outcome.failure) {
    case HttpFailure::none:
      break;
    case HttpFailure::no_connection:
      return "failed:no-connection";
    case HttpFailure::timed_out:
      return "failed:timeout";
    case HttpFailure::too_large:
      return "failed:too-large";
    case HttpFailure::aborted:
    case HttpFailure::other:
      return "failed:error";
  }
  if (outcome.status >= 400) return "failed:http-" + std::to_string(outcome.status);
  if (suggestions > 0) return "ok";
  if (counts.usable == 0) return "failed:unusable";
  return "empty";
}

}  // namespace

std::string sources_listing(const SourceSet& chosen) {
  std::string out;
  for (const SuggestionSource& source : all_sources()) {
    const std::size_t index = static_cast<std::size_t>(source.order - 1);
    if (chosen.empty() ? !source.has_check_box() : index >= chosen.size() || !chosen[index]) continue;
    out += std::to_string(source.order);
    out += '\t';
    out += source.name;
    out += '\t';
    out += source.label;
    out += '\t';
    out += source.has_check_box() ? std::string(source_caption(source.order)) : std::string("-");
    out += '\t';
    out += source.method == HttpMethod::post ? "POST" : "GET";
    out += '\t';
    out += source.scheme;
    out += '\n';
  }
  return out;
}

std::vector<SourceCheck> check_sources(const SourceSet& chosen, const Text& seed, int timeout_ms) {
  std::vector<int> orders;
  for (const SuggestionSource& source : all_sources()) {
    const std::size_t index = static_cast<std::size_t>(source.order - 1);
    if (index < chosen.size() && chosen[index]) orders.push_back(source.order);
  }
  std::vector<SourceCheck> checks(orders.size());
  const Text kw_utf8 = url_encode(seed, true);
  const Text kw_gbk = url_encode(seed, false);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    HttpRequest request;
    if (timeout_ms > 0) request.set_timeouts(timeout_ms);
    for (std::size_t i = next++; i < orders.size(); i = next++) {
      const SuggestionSource& source = source_row(orders[i]);
      AttemptCounts counts;
      const auto asked = std::chrono::steady_clock::now();
      const Text answer = fetch_source_answer(source, kw_utf8, kw_gbk, request, nullptr, &counts, 1);
      const auto spent = std::chrono::steady_clock::now() - asked;
      const int found = static_cast<int>(suggestions_from_answer(source, answer).size());
      checks[i] = {source.order, status_of(counts, request.last_outcome(), found), found,
                   std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()};
    }
  };
  std::vector<std::thread> workers;
  const int count = std::min<int>(check_workers, static_cast<int>(orders.size()));
  for (int i = 0; i < count; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  return checks;
}

std::string check_listing(const std::vector<SourceCheck>& checks) {
  std::string out;
  for (const SourceCheck& check : checks) {
    const SuggestionSource& source = source_row(check.order);
    out += source.name + '\t' + source.label + '\t' + check.status + '\t' + std::to_string(check.suggestions) + '\t' +
           std::to_string(check.milliseconds) + '\n';
  }
  return out;
}

}  // namespace vennorick::cli

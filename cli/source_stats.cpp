/*
 * Renders a run's RunTotals for the sources that were asked, either as a fixed-width table or as
 * one JSON object, and renders the proxy totals as a table or as plain notes. Both source
 * renderings walk the same asked_indexes and read their counters through member pointers in the
 * columns and json_fields tables, so the table and the JSON show the same counters in the same
 * order. Adding a counter therefore needs an entry in both tables. Every function builds and
 * returns a string; nothing is printed here.
 */
#include "cli/source_stats.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "collect/source_catalogue.h"

namespace vennorick::cli {

namespace {

struct Column {
  const char* title;
  // A pointer to one SourceStats counter, read as stats.*count.
  long long SourceStats::*count;
};

// Each title's length is also its column's width in the table.
const Column columns[] = {
    {"requests", &SourceStats::requests},    {"answers", &SourceStats::answered},
    {"usable", &SourceStats::usable},        {"suggestions", &SourceStats::suggestions},
    {"new", &SourceStats::recorded},         {"no-conn", &SourceStats::no_connection},
    {"timeout", &SourceStats::timed_out},    {"http>=400", &SourceStats::http_errors},
    {"too-large", &SourceStats::too_large},  {"blocked", &SourceStats::blocked},
    {"pauses", &SourceStats::pauses},        {"skipped", &SourceStats::skipped},
    {"other", &SourceStats::other_failures}, {"ms", &SourceStats::milliseconds},
};

// JSON keys, which differ from the table titles for some counters.
const Column json_fields[] = {
    {"requests", &SourceStats::requests},
    {"answers", &SourceStats::answered},
    {"usable", &SourceStats::usable},
    {"suggestions", &SourceStats::suggestions},
    {"recorded", &SourceStats::recorded},
    {"no_connection", &SourceStats::no_connection},
    {"timed_out", &SourceStats::timed_out},
    {"http_errors", &SourceStats::http_errors},
    {"too_large", &SourceStats::too_large},
    {"blocked", &SourceStats::blocked},
    {"pauses", &SourceStats::pauses},
    {"skipped", &SourceStats::skipped},
    {"other_failures", &SourceStats::other_failures},
    {"milliseconds", &SourceStats::milliseconds},
};

// The bound on all three sizes keeps a set or totals of another length from indexing past either.
std::vector<std::size_t> asked_indexes(const RunTotals& totals, const SourceSet& asked) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < totals.sources.size() && i < asked.size() && i < all_sources().size(); ++i) {
    if (asked[i]) out.push_back(i);
  }
  return out;
}

// Text at least as wide as the width is returned whole, so a column grows rather than cutting a
// value.
std::string padded(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// "given-up" for a source blocked for the rest of the run, "paused" while
// its host rests after a refusal, "-" otherwise.
std::string state_word(const SourceStats& stats) {
  // given_up takes precedence over paused.
  if (stats.given_up) return "given-up";
  return stats.paused ? "paused" : "-";
}

}  // namespace

std::string source_stats_table(const RunTotals& totals, const SourceSet& asked) {
  const std::vector<std::size_t> rows = asked_indexes(totals, asked);
  // At least 6, the width of the "source" title.
  std::size_t name_width = 6;
  for (std::size_t i : rows) name_width = std::max(name_width, all_sources()[i].name.size());
  std::string out = padded("source", name_width, false);
  for (const Column& column : columns) out += "  " + std::string(column.title);
  // The status column is padded to 6, the width of its title; state, the last column, is not
  // padded.
  out += "  status  state\n";
  for (std::size_t i : rows) {
    const SourceStats& stats = totals.sources[i];
    out += padded(all_sources()[i].name, name_width, false);
    for (const Column& column : columns) {
      // Values are right-aligned to the title's width; a value wider than its title, such as 12345
      // under "ms", pushes the rest of that row to the right.
      out += "  " + padded(std::to_string(stats.*column.count), std::string_view(column.title).size(), true);
    }
    // A last_status of 0 or less is shown as "-".
    out += "  " + padded(stats.last_status > 0 ? std::to_string(stats.last_status) : "-", 6, true);
    out += "  " + state_word(stats) + "\n";
  }
  return out;
}

std::string source_stats_json(const RunTotals& totals, const SourceSet& asked) {
  // Whole-run counts come first, then one object per asked source.
  std::string out = "{\"seeds_done\":" + std::to_string(totals.seeds_done) +
                    ",\"seeds_all\":" + std::to_string(totals.seeds_all) +
                    ",\"found\":" + std::to_string(totals.found) + ",\"requests\":" + std::to_string(totals.requests) +
                    ",\"sources\":[";
  bool first = true;
  for (std::size_t i : asked_indexes(totals, asked)) {
    const SuggestionSource& source = all_sources()[i];
    const SourceStats& stats = totals.sources[i];
    // Each element goes on its own line; only the first has no leading comma.
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"name\":" + json_string(source.name) + ",\"label\":" + json_string(source.label);
    for (const Column& field : json_fields)
      out += ",\"" + std::string(field.title) + "\":" + std::to_string(stats.*field.count);
    // JSON gives last_status as it is, 0 included, where the table shows "-".
    out += ",\"last_status\":" + std::to_string(stats.last_status);
    out += std::string(",\"paused\":") + (stats.paused ? "true" : "false");
    out += std::string(",\"given_up\":") + (stats.given_up ? "true" : "false") + "}";
  }
  out += "\n]";
  // The proxies array and no_proxy_left appear only when the run had proxies.
  if (!totals.proxies.empty()) {
    out += ",\"proxies\":[";
    first = true;
    for (const ProxyStats& proxy : totals.proxies) {
      out += first ? "\n" : ",\n";
      first = false;
      out += "{\"proxy\":" + json_string(proxy.address) + ",\"requests\":" + std::to_string(proxy.requests) +
             ",\"failures\":" + std::to_string(proxy.failures) + ",\"set_aside\":" + std::to_string(proxy.set_aside) +
             ",\"aside\":" + (proxy.aside ? "true" : "false") + "}";
    }
    out += "\n],\"no_proxy_left\":" + std::to_string(totals.no_proxy_left);
  }
  out += "}\n";
  return out;
}

std::string proxy_stats_table(const RunTotals& totals) {
  // Without proxies there is no table, not even a header.
  if (totals.proxies.empty()) return {};
  std::size_t width = 5;
  for (const ProxyStats& proxy : totals.proxies) width = std::max(width, proxy.address.size());
  // The widths 8, 8 and 9 below match the header words requests, failures and set-aside.
  std::string out = padded("proxy", width, false) + "  requests  failures  set-aside  state\n";
  for (const ProxyStats& proxy : totals.proxies) {
    out += padded(proxy.address, width, false) + "  " + padded(std::to_string(proxy.requests), 8, true) + "  " +
           padded(std::to_string(proxy.failures), 8, true) + "  " + padded(std::to_string(proxy.set_aside), 9, true) +
           "  " + (proxy.aside ? "set aside" : "in turn") + "\n";
  }
  return out;
}

std::string proxy_notes(const RunTotals& totals) {
  std::string out;
  for (const ProxyStats& proxy : totals.proxies) {
    // Only proxies set aside at least once get a note.
    if (proxy.set_aside == 0) continue;
    // With set_aside 1, 3 failures and 10 requests this gives "proxy ADDRESS set aside 1 time (3
    // of 10 requests failed at the proxy)".
    out += "proxy " + proxy.address + " set aside " + std::to_string(proxy.set_aside) +
           (proxy.set_aside == 1 ? " time" : " times") + " (" + std::to_string(proxy.failures) + " of " +
           std::to_string(proxy.requests) + " requests failed at the proxy)" +
           (proxy.aside ? ", still set aside at the end" : "") + "\n";
  }
  if (totals.no_proxy_left > 0) {
    // Requests found no proxy to use because all of them were set aside.
    out += "every proxy was set aside: " + std::to_string(totals.no_proxy_left) +
           (totals.no_proxy_left == 1 ? " request was" : " requests were") + " not sent (counted as no connection)\n";
  }
  return out;
}

}  // namespace vennorick::cli

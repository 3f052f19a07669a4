/*
 * Builds the text the sources command prints: sources_listing writes a tab-separated row per
 * catalogue source the selection picks, check_sources turns the selection into catalogue order
 * numbers for the core check, and check_listing formats that check's results one line each.
 */
#include "cli/sources_command.h"

#include "collect/source_catalogue.h"

namespace vennorick::cli {

std::string sources_listing(const SourceSet& chosen) {
  std::string out;
  for (const SuggestionSource& source : all_sources()) {
    const std::size_t index = static_cast<std::size_t>(source.order - 1);
    // Order 1 is entry 0 of chosen. An empty selection keeps the rows with a check box; otherwise
    // a row stays only when its entry exists and is set, so order 5 against a three-entry
    // selection is dropped.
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
  SourceCheckOptions options;
  options.timeout_ms = timeout_ms;
  return vennorick::check_sources(orders, seed, options);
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

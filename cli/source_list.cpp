/*
 * Turns the -s arguments into a SourceSet, one flag for each catalogue row of all_sources().
 * select_sources walks one comma-separated list; each item marks a whole group or the single row
 * it names, and the walk stops at the first unknown item. select_source_lists applies several
 * lists in turn, each one adding to the set the previous ones built. row_named resolves a single
 * item by number, short name, label or check-box caption.
 */
#include "cli/source_list.h"

#include <charconv>

#include "cli/cli_text.h"
#include "collect/source_catalogue.h"
#include "port/window_form.h"
#include "text/text_codec.h"

namespace vennorick::cli {

namespace {

// Only spaces and tabs are trimmed.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only ASCII letters are folded; every other byte, GBK included, must match exactly.
bool same_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The catalogue row an item names, 0 when none.
int row_named(std::string_view item) {
  int number = 0;
  const char* end = item.data() + item.size();
  auto [at, error] = std::from_chars(item.data(), end, number);
  // Numbers are those of the 22 check-box rows; the other sources go by name.
  if (error == std::errc() && at == end) return number >= 1 && number <= source_count ? number : 0;

  // Labels and captions are compared as program text, while short names are compared with the raw
  // item.
  const Text name = argument_text(item);
  for (const SuggestionSource& source : all_sources()) {
    if (same_ascii_ignoring_case(item, source.name) || name == source_label(source) ||
        (source.has_check_box() && name == gbk(source_caption(source.order)))) {
      // order is 1-based, so the set index is order - 1.
      return source.order;
    }
  }
  return 0;
}

SourceSet empty_set() { return SourceSet(all_sources().size(), false); }

}  // namespace

SourceSet default_sources() {
  SourceSet set = empty_set();
  set[0] = true;
  return set;
}

std::string_view source_caption(int row) {
  // A row outside the catalogue, or one without a check box, gives "".
  if (row < 1 || row > static_cast<int>(all_sources().size()) || !source_row(row).has_check_box()) return {};
  return control_layout(source_box(row)).text;
}

SourcePick select_sources(std::string_view list, const SourceSet& into) {
  // An into of another size, including the default empty set, is replaced by an empty set, so a
  // set sized for a different catalogue is never extended.
  SourcePick selection{into.size() == all_sources().size() ? into : empty_set(), {}};
  std::size_t items = 0;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trimmed(list.substr(0, comma));
    // An empty item, as in "1,,2" or a trailing comma, is skipped and is not counted.
    if (!item.empty()) {
      ++items;
      const bool everything = same_ascii_ignoring_case(item, "everything");
      const bool group = everything || same_ascii_ignoring_case(item, "all") ||
                         same_ascii_ignoring_case(item, "pack") || same_ascii_ignoring_case(item, "user");
      if (group) {
        for (const SuggestionSource& source : all_sources()) {
          // "all", "pack" and "user" mark each source whose group matches, ignoring case;
          // "everything" marks every row.
          if (everything || same_ascii_ignoring_case(item, source.group)) selection.sources[source.order - 1] = true;
        }
      } else if (int row = row_named(item); row != 0) {
        selection.sources[row - 1] = true;
      } else {
        // The sources marked by earlier items stay in selection alongside the error.
        selection.error = "unknown source '" + std::string(item) + "' (vennorick-cli sources lists them)";
        return selection;
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // For example, "-s ' , '" names nothing.
  if (items == 0) selection.error = "no source named in -s";
  return selection;
}

SourcePick select_source_lists(const std::vector<std::string>& lists) {
  if (lists.empty()) return {default_sources(), {}};
  SourcePick pick{empty_set(), {}};
  for (const std::string& list : lists) {
    // pick.sources already has the catalogue's size, so each list adds to it: lists "1" and "2"
    // give rows 1 and 2.
    pick = select_sources(list, pick.sources);
    if (!pick.error.empty()) return pick;
  }
  return pick;
}

}  // namespace vennorick::cli

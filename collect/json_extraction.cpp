/*
 * Parses a dotted path into steps, finds the JSON body of an answer (plain or wrapped in a JSONP
 * call) and walks the parsed document to collect strings. json_strings_at ties these together: a
 * malformed path, no JSON found or a parse failure each give 0 with out empty. Nodes are held as
 * pointers into the one parsed document, which outlives the walk.
 */
#include "collect/json_extraction.h"

#include <nlohmann/json.hpp>

namespace vennorick {

namespace {

using Json = nlohmann::json;

bool fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Empty text is refused before nlohmann's accept, which only checks the syntax without building a
// document.
bool accepted(std::string_view text) { return !text.empty() && Json::accept(text.begin(), text.end()); }

void remove_all(std::string& text, const std::string& part) {
  if (part.empty()) return;
  // Each erase restarts the search at the same place, so with a part of "xx", "xxxx" loses both
  // occurrences.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

bool parse_json_path(std::string_view path, std::vector<JsonStep>& steps, std::string* error) {
  steps.clear();
  if (path.empty()) return fail(error, "the path is empty");
  std::size_t i = 0;
  // A path starting with '[' opens with brackets. Any other path opens with a member name that
  // runs up to the next '.', '[' or ']'. "g[].q" gives member g, each, member q, and "[1][]" gives
  // index 1, each.
  bool expect_member = path[0] != '[';
  while (i < path.size()) {
    if (expect_member) {
      std::size_t end = i;
      while (end < path.size() && path[end] != '.' && path[end] != '[' && path[end] != ']') ++end;
      if (end == i) return fail(error, "a member name is missing at character " + std::to_string(i + 1));
      steps.push_back({JsonStep::member, std::string(path.substr(i, end - i)), 0});
      i = end;
      expect_member = false;
      continue;
    }
    if (path[i] == '.') {
      // A trailing dot fails here, and "a..b" fails at the empty member name.
      if (i + 1 >= path.size()) return fail(error, "the path ends with '.'");
      ++i;
      expect_member = true;
      continue;
    }
    if (path[i] != '[') return fail(error, "'[' or '.' expected at character " + std::to_string(i + 1));
    const std::size_t close = path.find(']', i);
    if (close == std::string_view::npos) return fail(error, "a '[' is not closed");
    const std::string_view inside = path.substr(i + 1, close - i - 1);
    if (inside.empty()) {
      steps.push_back({JsonStep::each, {}, 0});
    } else {
      std::size_t place = 0;
      for (char c : inside) {
        // Refuses once the place has passed 100000 before another digit, so "[1234567]" is no
        // index.
        if (c < '0' || c > '9' || place > 100000) return fail(error, "'[" + std::string(inside) + "]' is no index");
        place = place * 10 + static_cast<std::size_t>(c - '0');
      }
      steps.push_back({JsonStep::index, {}, place});
    }
    i = close + 1;
  }
  return true;
}

std::string_view json_in_answer(std::string_view answer) {
  std::string_view text = trimmed(answer);
  // Drops a UTF-8 byte order mark and any blanks after it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text = trimmed(text.substr(3));
  if (text.empty()) return {};
  // An answer that starts like JSON and is accepted as it stands is returned whole.
  if ((text.front() == '{' || text.front() == '[' || text.front() == '"') && accepted(text)) return text;
  // JSONP: the argument of a call, from one of the first few "(" to the
  // last ")" ("if(typeof cb=='function') cb({...});" needs the second).
  std::size_t last = text.rfind(')');
  if (last == std::string_view::npos) return {};
  std::size_t open = text.find('(');
  // Tries up to four '(' from the left, each paired with the last ')'.
  for (int tries = 0; tries < 4 && open != std::string_view::npos && open < last; ++tries) {
    const std::string_view inside = trimmed(text.substr(open + 1, last - open - 1));
    if (!inside.empty() && (inside.front() == '{' || inside.front() == '[') && accepted(inside)) return inside;
    // A call with further arguments: "cb([...],-1)".
    if (!inside.empty() && (inside.front() == '{' || inside.front() == '[')) {
      const char closer = inside.front() == '{' ? '}' : ']';
      // Tries the inside cut off after each earlier closer from the right. For "[\"a\"],-1" the
      // last ']' gives "[\"a\"]". It stops once more than 64 characters would be cut.
      for (std::size_t end = inside.rfind(closer); end != std::string_view::npos && end > 0;
           end = inside.rfind(closer, end - 1)) {
        const std::string_view first = inside.substr(0, end + 1);
        if (accepted(first)) return first;
        if (inside.size() - end > 64) break;  // only short trailing arguments
      }
    }
    open = text.find('(', open + 1);
  }
  return {};
}

int json_strings_at(std::string_view path, std::string_view answer, const std::vector<std::string>& remove,
                    std::vector<std::string>& out, std::size_t limit) {
  out.clear();
  std::vector<JsonStep> steps;
  if (!parse_json_path(path, steps)) return 0;
  const std::string_view text = json_in_answer(answer);
  if (text.empty()) return 0;
  // Parsing with exceptions off yields a discarded value on failure instead of a throw.
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) return 0;

  // Each step maps every current node to its matches. A step that finds none ends the walk with 0.
  std::vector<const Json*> nodes{&document};
  std::vector<const Json*> next;
  for (const JsonStep& step : steps) {
    next.clear();
    for (const Json* node : nodes) {
      switch (step.kind) {
        case JsonStep::member:
          if (node->is_object()) {
            auto found = node->find(step.key);
            if (found != node->end()) next.push_back(&*found);
          }
          break;
        case JsonStep::each:
          if (node->is_array()) {
            for (const Json& element : *node) next.push_back(&element);
          }
          break;
        case JsonStep::index:
          // An index past the end of an array, or a node that is not an array, drops that node.
          if (node->is_array() && step.place < node->size()) next.push_back(&(*node)[step.place]);
          break;
      }
    }
    nodes.swap(next);
    if (nodes.empty()) return 0;
  }
  // Only strings are collected and counted toward limit; other nodes the path reaches are skipped.
  for (const Json* node : nodes) {
    if (out.size() >= limit) break;
    if (!node->is_string()) continue;
    std::string text_found = node->get<std::string>();
    for (const std::string& part : remove) remove_all(text_found, part);
    out.push_back(std::move(text_found));
  }
  return static_cast<int>(out.size());
}

}  // namespace vennorick

/*
 * Reads a TOML source file into the suggestion catalogue, either as the built-in pack or as a user
 * file that adds sources or changes existing ones by name. The text is first rewritten into an
 * ASCII-only form and parsed with toml++. Reader then checks each [[source]] table field by field
 * and keeps only the first fault, with its line and field, for one error message. The work is done
 * on a copy of the catalogue, which replaces the caller's only when the whole file reads without
 * fault. Addresses are edited as url and body templates holding {kw}, and are split into prefix
 * and suffix at the end.
 */
#include "collect/source_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

// Only parsing is used here, so toml++ is built header-only and without its output formatters.
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "collect/json_extraction.h"
#include "text/text_codec.h"

namespace vennorick {

namespace {

// The place of the seed in url and body templates.
constexpr std::string_view kw_mark = "{kw}";
// The bounds of a source's per-host figures.
constexpr int max_per_host = 1000;
// One hour in milliseconds; the top of interval_ms and jitter_ms.
constexpr int max_interval_ms = 3600 * 1000;

// Only A to Z are folded; every other byte must match exactly, so "Foo-1" and "fOO-1" are the same
// name.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// 1 to 40 ASCII letters, digits, '-' or '_'.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The request address and body of a source as templates ("{kw}" for the
// seed), so that a change of one part can be checked as a whole.
struct Templates {
  std::string url;
  std::string body;
};

Templates templates_of(const SuggestionSource& s) {
  Templates t;
  t.url = s.scheme + "://" + s.request_host + s.path_prefix;
  if (s.method == HttpMethod::get) t.url += kw_mark;
  t.url += s.path_suffix;
  if (s.method == HttpMethod::post) t.body = s.body_prefix + std::string(kw_mark) + s.body_suffix;
  return t;
}

// The file in a form that holds no character above U+007F, for toml++
// 3.3, whose test for non-ASCII blanks reaches undefined behaviour on many
// characters (é, 、, 。): in strings each becomes a \u or \U escape (a
// literal string turns into a basic one, so that it can hold them),
// elsewhere it becomes "?" (a comment loses nothing; outside a comment it
// was no TOML anyway and stays an error). Line breaks stay where they are,
// so every line number is the file's; bytes that are no UTF-8 are left for
// the reader to refuse.
std::string ascii_form(std::string_view text) {
  // Where the scanner stands: outside any string, in a comment, or in each kind of string.
  // Multiline strings need their own states because they close on three quotes and may hold line
  // breaks.
  enum class State { outside, comment, basic, ml_basic, literal, ml_literal };
  State state = State::outside;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  // Counts the run of quote characters starting at at, to tell a multiline delimiter from a single
  // quote.
  auto run_of = [&](std::size_t at, char quote) {
    std::size_t n = 0;
    while (at + n < text.size() && text[at + n] == quote) ++n;
    return n;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // One UTF-8 character, when it is one.
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      const std::string_view piece = text.substr(i, length);
      // A character cut off by the end of the text, or one that is no valid UTF-8, is copied byte
      // by byte.
      if (length == 1 || piece.size() != length || !is_valid_utf8(piece)) {
        out += text[i++];
        continue;
      }
      char32_t code = c & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(piece[k]) & 0x3F);
      i += length;
      if (state == State::outside || state == State::comment) {
        out += '?';
        continue;
      }
      char escape[16];
      // Code points above U+FFFF need the eight-digit \U form.
      std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(code));
      out += escape;
      continue;
    }
    const char ch = text[i];
    switch (state) {
      case State::outside:
        if (ch == '#') {
          state = State::comment;
        } else if (ch == '"') {
          if (run_of(i, '"') >= 3) {
            out += "\"\"\"";
            i += 3;
            state = State::ml_basic;
            continue;
          }
          state = State::basic;
        } else if (ch == '\'') {
          if (run_of(i, '\'') >= 3) {
            // A ''' literal opens a """ basic string, so escapes become possible inside it. Its
            // backslashes and quotes are escaped below.
            out += "\"\"\"";
            i += 3;
            state = State::ml_literal;
            continue;
          }
          // A ' literal becomes a " basic string for the same reason.
          out += '"';
          ++i;
          state = State::literal;
          continue;
        }
        break;
      case State::comment:
        if (ch == '\n') state = State::outside;
        break;
      case State::basic:
      case State::ml_basic:
        // An escape of an ASCII character is copied as a pair, so an escaped quote does not end
        // the string and an escaped backslash does not start a new escape.
        if (ch == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80) {
          out += text.substr(i, 2);  // an escape stays as written
          i += 2;
          continue;
        }
        // \? is no TOML escape either, so the parser still refuses the string. The bytes of the
        // character after the backslash are dropped.
        if (ch == '\\') {
          out += "\\?";  // a backslash before a non-ASCII character: no escape, as before
          i += 1;
          while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
          if (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
          }
          continue;
        }
        // A basic string ends at its quote, or at a line break, which the parser then reports as
        // an unclosed string.
        if (state == State::basic && (ch == '"' || ch == '\n')) state = State::outside;
        // Up to five quotes are copied together, because up to two quotes before the closing three
        // belong to the text.
        if (state == State::ml_basic && ch == '"' && run_of(i, '"') >= 3) {
          const std::size_t n = std::min<std::size_t>(run_of(i, '"'), 5);
          out += text.substr(i, n);
          i += n;
          state = State::outside;
          continue;
        }
        break;
      case State::literal:
      case State::ml_literal:
        if (ch == '\'' && (state == State::literal || run_of(i, '\'') >= 3)) {
          const std::size_t n = state == State::literal ? 1 : std::min<std::size_t>(run_of(i, '\''), 5);
          // Up to two quotes before the closing three belong to the text.
          for (std::size_t k = 0; k + 3 < n; ++k) out += '\'';
          out += state == State::literal ? "\"" : "\"\"\"";
          i += n;
          state = State::outside;
          continue;
        }
        if (ch == '\n' && state == State::literal) {
          state = State::outside;  // an unclosed literal string: the reader says so
          out += '"';
        } else if (ch == '\\' || ch == '"') {
          out += '\\';
        }
        break;
    }
    out += ch;
    ++i;
  }
  return out;
}

// A fault: where, which field, what is wrong.
struct Fault {
  int line = 0;
  std::string field;
  std::string what;
};

// Reads one file for read_source_file. Its helpers return false or nullopt on a fault, and every
// caller returns at once, so reading stops at the first fault.
class Reader {
 public:
  Reader(const std::string& file, bool builtin) : file_(file), builtin_(builtin) {}

  bool read(std::string_view text, std::vector<SuggestionSource>& catalogue, std::string& error);

 private:
  bool fault(const toml::node& node, std::string field, std::string what) {
    // toml++ gives each node the line where it begins in the parsed text, which ascii_form keeps
    // equal to the file's line.
    return fault_at(static_cast<int>(node.source().begin.line), std::move(field), std::move(what));
  }
  bool fault_at(int line, std::string field, std::string what) {
    // Only the first fault is kept. Returning false lets callers write "return fault(...)".
    if (!fault_) fault_ = Fault{line, std::move(field), std::move(what)};
    return false;
  }

  std::optional<std::string> text_of(const toml::node& node, const std::string& field) {
    if (const auto* s = node.as_string()) return s->get();
    fault(node, field, "must be a text in quotes");
    return std::nullopt;
  }
  // A whole number from low to high.
  std::optional<int> number_of(const toml::node& node, const std::string& field, int low, int high) {
    const auto* n = node.as_integer();
    if (!n || n->get() < low || n->get() > high) {
      fault(node, field, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
      return std::nullopt;
    }
    // The range check above keeps the cast within int.
    return static_cast<int>(n->get());
  }
  // out is cleared first, so a list in the file replaces the old one rather than adding to it.
  bool texts_of(const toml::node& node, const std::string& field, std::vector<std::string>& out) {
    const toml::array* array = node.as_array();
    if (!array) return fault(node, field, "must be a list of texts");
    out.clear();
    for (const toml::node& element : *array) {
      auto text = text_of(element, field);
      if (!text) return false;
      out.push_back(std::move(*text));
    }
    return true;
  }
  // One of the given words.
  std::optional<std::string> word_of(const toml::node& node, const std::string& field,
                                     std::initializer_list<std::string_view> words) {
    // Returns the spelling from the list, not the file's, so "get" yields "GET" and later tests
    // compare exact words.
    auto text = text_of(node, field);
    if (!text) return std::nullopt;
    for (std::string_view word : words) {
      if (same_ignoring_case(*text, word)) return std::string(word);
    }
    std::string list;
    for (std::string_view word : words) list += (list.empty() ? "\"" : ", \"") + std::string(word) + "\"";
    fault(node, field, "must be one of " + list + ", not \"" + *text + "\"");
    return std::nullopt;
  }

  bool read_source(const toml::table& table, std::vector<SuggestionSource>& catalogue);
  bool read_cleanup(const toml::node& node, const std::string& field, std::vector<CleanupStep>& steps);
  bool read_markers(const toml::table& table, ExtractionRule& rule, bool fresh, int line);
  bool read_json(const toml::table& table, ExtractionRule& rule, bool fresh, int line);
  bool apply_templates(const Templates& t, SuggestionSource& s, int line, const std::string& url_field,
                       const std::string& body_field);

  // A reference, so the caller's string must outlive the Reader.
  const std::string& file_;
  bool builtin_;
  std::optional<Fault> fault_;
  // Cleared before each source table, so an error names only the source being read.
  std::string source_name_;  // the source being read, for messages
};

// Each element is either a word step or a table with exactly one step key, plus "with" for
// replace. "with" is held apart until the whole table is read, so it may come before or after
// "replace".
bool Reader::read_cleanup(const toml::node& node, const std::string& field, std::vector<CleanupStep>& steps) {
  const toml::array* array = node.as_array();
  if (!array) return fault(node, field, "must be a list of steps");
  steps.clear();
  for (const toml::node& element : *array) {
    if (const auto* word = element.as_string()) {
      if (word->get() == "skip_empty") {
        steps.push_back({CleanupKind::skip_when_empty});
      } else if (word->get() == "unescape") {
        steps.push_back({CleanupKind::unescape_unicode});
      } else {
        return fault(element, field, "has an unknown step \"" + word->get() + "\" (skip_empty, unescape, or a table)");
      }
      continue;
    }
    const toml::table* step = element.as_table();
    if (!step || step->empty()) return fault(element, field, "steps are \"skip_empty\", \"unescape\" or a table");
    CleanupStep made;
    std::optional<std::string> with;
    for (auto&& [key, value] : *step) {
      const std::string name(key.str());
      const std::string sub = field + "." + name;
      auto text = text_of(value, sub);
      if (!text) return false;
      CleanupKind kind = CleanupKind::none;
      if (name == "remove")
        kind = CleanupKind::remove_all;
      else if (name == "replace")
        kind = CleanupKind::replace_all;
      else if (name == "keep_before")
        kind = CleanupKind::keep_before_first;
      else if (name == "keep_after")
        kind = CleanupKind::keep_after_last;
      else if (name == "with") {
        // "with" skips the emptiness test below, so replacing with nothing is allowed.
        with = gbk_from_utf8(*text);
        continue;
      } else {
        return fault(value, sub, "is unknown (remove, replace with, keep_before, keep_after)");
      }
      // {remove = "a", keep_before = "b"} is refused here, not read as two steps.
      if (made.kind != CleanupKind::none) return fault(value, sub, "is a second step in one table");
      if (text->empty()) return fault(value, sub, "must not be empty");
      made.kind = kind;
      made.literal = gbk_from_utf8(*text);
    }
    // A table holding only "with" has no step.
    if (made.kind == CleanupKind::none) return fault(element, field, "has a table without a step");
    if (made.kind == CleanupKind::replace_all) {
      if (!with) return fault(element, field + ".with", "is missing (replace needs it)");
      made.replacement = *with;
    } else if (with) {
      return fault(element, field + ".with", "belongs to replace only");
    }
    steps.push_back(std::move(made));
  }
  return true;
}

// When fresh is false, the old markers stay and only the keys given change, so a table holding
// just item_end keeps the other markers.
bool Reader::read_markers(const toml::table& table, ExtractionRule& rule, bool fresh, int line) {
  if (fresh) rule = ExtractionRule{};
  rule.kind = ExtractionKind::markers;
  for (auto&& [key, value] : table) {
    const std::string name(key.str());
    const std::string field = "markers." + name;
    if (name == "cleanup") {
      if (!read_cleanup(value, field, rule.cleanup)) return false;
      continue;
    }
    std::string* target = name == "narrow_start"       ? &rule.narrow_start
                          : name == "narrow_start_alt" ? &rule.narrow_start_alt
                          : name == "narrow_end"       ? &rule.narrow_end
                          : name == "item_start"       ? &rule.item_start
                          : name == "item_end"         ? &rule.item_end
                                                       : nullptr;
    if (!target) return fault(value, field, "is unknown");
    auto text = text_of(value, field);
    if (!text) return false;
    *target = gbk_from_utf8(*text);
  }
  // The sub-table's own line is used when it has one. Otherwise, when it reports 0, the line of
  // its source table is used.
  const int at = static_cast<int>(table.source().begin.line) > 0 ? static_cast<int>(table.source().begin.line) : line;
  // These rules are checked after all keys are read, so key order does not matter and old markers
  // count toward them.
  if (rule.item_start.empty()) return fault_at(at, "markers.item_start", "is missing or empty");
  if (rule.item_end.empty()) return fault_at(at, "markers.item_end", "is missing or empty");
  if (!rule.narrow_start.empty() && rule.narrow_end.empty())
    return fault_at(at, "markers.narrow_end", "is missing (narrow_start needs it)");
  if (rule.narrow_start.empty() && !rule.narrow_start_alt.empty())
    return fault_at(at, "markers.narrow_start", "is missing (narrow_start_alt needs it)");
  return true;
}

bool Reader::read_json(const toml::table& table, ExtractionRule& rule, bool fresh, int line) {
  if (fresh) rule = ExtractionRule{};
  rule.kind = ExtractionKind::json;
  for (auto&& [key, value] : table) {
    const std::string name(key.str());
    const std::string field = "json." + name;
    if (name == "path") {
      auto text = text_of(value, field);
      if (!text) return false;
      std::vector<JsonStep> steps;
      std::string why;
      // The path is parsed only to check it. The text itself is what is stored.
      if (!parse_json_path(*text, steps, &why)) return fault(value, field, "is no path: " + why);
      rule.json_path = *text;
    } else if (name == "remove") {
      if (!texts_of(value, field, rule.json_remove)) return false;
      for (const std::string& part : rule.json_remove) {
        if (part.empty()) return fault(value, field, "must not hold an empty text");
      }
    } else if (name == "cleanup") {
      if (!read_cleanup(value, field, rule.cleanup)) return false;
    } else {
      return fault(value, field, "is unknown");
    }
  }
  // The same line fallback as in read_markers.
  const int at = static_cast<int>(table.source().begin.line) > 0 ? static_cast<int>(table.source().begin.line) : line;
  if (rule.json_path.empty()) return fault_at(at, "json.path", "is missing");
  return true;
}

bool Reader::apply_templates(const Templates& t, SuggestionSource& s, int line, const std::string& url_field,
                             const std::string& body_field) {
  const std::size_t scheme_end = t.url.find("://");
  if (scheme_end == std::string::npos) return fault_at(line, url_field, "must start with http:// or https://");
  const std::string scheme = t.url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return fault_at(line, url_field, "must start with http:// or https://");
  const std::size_t host_start = scheme_end + 3;
  const std::size_t path_start = t.url.find('/', host_start);
  if (path_start == std::string::npos || path_start == host_start)
    return fault_at(line, url_field, "needs a host and a path starting with /");
  const std::string host = t.url.substr(host_start, path_start - host_start);
  if (host.find_first_of("?#{} ") != std::string::npos) return fault_at(line, url_field, "has no proper host");
  const std::string path = t.url.substr(path_start);
  const std::size_t kw = path.find(kw_mark);
  s.scheme = scheme;
  s.request_host = host;
  if (s.method == HttpMethod::get) {
    // Searching again from kw + 1 finds a second {kw}, which would leave no single place for the
    // seed.
    if (kw == std::string::npos || path.find(kw_mark, kw + 1) != std::string::npos)
      return fault_at(line, url_field, "must hold {kw} exactly once for GET");
    s.path_prefix = path.substr(0, kw);
    s.path_suffix = path.substr(kw + kw_mark.size());
    // A GET source carries no body, so any old body parts are dropped.
    s.body_prefix.clear();
    s.body_suffix.clear();
    return true;
  }
  if (kw != std::string::npos) return fault_at(line, url_field, "must not hold {kw} for POST (the body does)");
  const std::size_t bkw = t.body.find(kw_mark);
  if (bkw == std::string::npos || t.body.find(kw_mark, bkw + 1) != std::string::npos)
    return fault_at(line, body_field, "must hold {kw} exactly once for POST");
  s.path_prefix = path;
  s.path_suffix.clear();
  s.body_prefix = t.body.substr(0, bkw);
  s.body_suffix = t.body.substr(bkw + kw_mark.size());
  return true;
}

// A name already in the catalogue, matched ignoring case, edits that source; only the fields given
// change. Any other name adds a new source. A source is committed only after every field and every
// cross-field rule has passed.
bool Reader::read_source(const toml::table& table, std::vector<SuggestionSource>& catalogue) {
  const int line = static_cast<int>(table.source().begin.line);
  const toml::node* name_node = table.get("name");
  if (!name_node) return fault_at(line, "name", "is missing");
  auto name = text_of(*name_node, "name");
  if (!name) return false;
  source_name_ = *name;
  if (!valid_name(*name)) return fault(*name_node, "name", "must be letters, digits, '-' or '_'");

  SuggestionSource* existing = nullptr;
  for (SuggestionSource& s : catalogue) {
    if (same_ignoring_case(s.name, *name)) existing = &s;
  }
  // The built-in pack may not name a source twice. A user file may, each later table editing the
  // result of the earlier one.
  if (existing && builtin_) return fault(*name_node, "name", "is given twice");
  SuggestionSource s = existing ? *existing : SuggestionSource{};
  const bool fresh = !existing;
  if (fresh) {
    s.name = *name;
    // A new source's group follows who wrote it, unless a group field says otherwise.
    s.group = builtin_ ? "pack" : "user";
  }
  // An existing source gets its stored address back as templates, so url, host, body and method
  // can each change alone and be checked together.
  Templates t = fresh ? Templates{} : templates_of(s);
  bool address_changed = fresh;
  const toml::node* url_node = nullptr;
  // An existing source already has a rule, so its table may leave the rule out.
  bool has_rule = !fresh;

  for (auto&& [key, value] : table) {
    const std::string field(key.str());
    if (field == "name") continue;
    if (field == "label") {
      auto text = text_of(value, field);
      if (!text) return false;
      if (text->empty()) return fault(value, field, "must not be empty");
      s.label = *text;
    } else if (field == "group") {
      auto word = word_of(value, field, {"all", "pack", "user"});
      if (!word) return false;
      // A user file cannot make a row "all" unless it already is one, nor move a row out of "all".
      if (!builtin_ && *word == "all" && s.group != "all")
        return fault(value, field, "\"all\" holds only the 22 built-in rows");
      if (!builtin_ && *word != "all" && s.group == "all")
        return fault(value, field, "of a built-in row cannot change");
      s.group = *word;
    } else if (field == "method") {
      auto word = word_of(value, field, {"GET", "POST"});
      if (!word) return false;
      const HttpMethod method = *word == "GET" ? HttpMethod::get : HttpMethod::post;
      // If an existing source changes method and has no body template, the body becomes a bare
      // {kw}, so after a switch to POST the seed still has a place.
      if (method != s.method && !fresh && t.body.empty()) t.body = std::string(kw_mark);
      if (method == HttpMethod::get && s.method == HttpMethod::post && !fresh) {
        // The old target had no place for the seed; a new url must say where.
        if (!table.get("url")) return fault(value, field, "changed to GET needs a url with {kw}");
      }
      s.method = method;
      address_changed = true;
    } else if (field == "url") {
      auto text = text_of(value, field);
      if (!text) return false;
      t.url = *text;
      url_node = &value;
      address_changed = true;
    } else if (field == "host") {
      auto text = text_of(value, field);
      if (!text) return false;
      // The host must hold no path, query, fragment, brace or space. A ":port" is allowed.
      if (text->empty() || text->find_first_of("/?#{} ") != std::string::npos)
        return fault(value, field, "must be a host name (with a port when needed)");
      const std::size_t scheme_end = t.url.find("://");
      const std::size_t path_start =
          scheme_end == std::string::npos ? std::string::npos : t.url.find('/', scheme_end + 3);
      if (path_start == std::string::npos) return fault(value, field, "needs a url to go with it");
      // The new host is put between "://" and the first "/" after it. The scheme and path of the
      // current url template stay.
      t.url = t.url.substr(0, scheme_end + 3) + *text + t.url.substr(path_start);
      address_changed = true;
    } else if (field == "body") {
      auto text = text_of(value, field);
      if (!text) return false;
      t.body = *text;
      address_changed = true;
    } else if (field == "keyword") {
      auto word = word_of(value, field, {"utf-8", "gbk"});
      if (!word) return false;
      s.keyword_form = *word == "gbk" ? KeywordForm::gbk : KeywordForm::utf8;
    } else if (field == "referer") {
      auto text = text_of(value, field);
      if (!text) return false;
      // "" means no referer, "request" means the request's own url, and an http(s) address is sent
      // as given.
      if (text->empty()) {
        s.referer = RefererRule::none;
        s.referer_url.clear();
      } else if (*text == "request") {
        s.referer = RefererRule::request_url;
        s.referer_url.clear();
      } else if (text->rfind("http://", 0) == 0 || text->rfind("https://", 0) == 0) {
        s.referer = RefererRule::fixed;
        s.referer_url = *text;
      } else {
        return fault(value, field, "must be an http(s) address, \"request\" or \"\"");
      }
    } else if (field == "user_agent") {
      auto text = text_of(value, field);
      if (!text) return false;
      s.user_agent = *text;
    } else if (field == "headers") {
      const toml::table* headers = value.as_table();
      if (!headers) return fault(value, field, "must be a table of header names and values");
      for (auto&& [header_key, header_value] : *headers) {
        const std::string header(header_key.str());
        const std::string sub = "headers." + header;
        auto text = text_of(header_value, sub);
        if (!text) return false;
        // With no colon, CR, LF or space in the name and no CR or LF in the value, each header
        // stays one line.
        if (header.empty() || header.find_first_of(":\r\n ") != std::string::npos ||
            text->find_first_of("\r\n") != std::string::npos)
          return fault(header_value, sub, "is no proper header");
        bool replaced = false;
        // A header already set, matched ignoring case, gets the new value instead of a second
        // entry.
        for (auto& [n, v] : s.headers) {
          if (same_ignoring_case(n, header)) {
            v = *text;
            replaced = true;
          }
        }
        if (!replaced) s.headers.emplace_back(header, *text);
      }
    } else if (field == "decoding") {
      auto word = word_of(value, field, {"utf-8", "gbk"});
      if (!word) return false;
      // "gbk" maps to as_received and "utf-8" to utf8.
      s.decoding = *word == "gbk" ? AnswerDecoding::as_received : AnswerDecoding::utf8;
    } else if (field == "valid_marker") {
      auto text = text_of(value, field);
      if (!text) return false;
      s.validity_marker = gbk_from_utf8(*text);
    } else if (field == "blocked_urls") {
      if (!texts_of(value, field, s.blocked_urls)) return false;
    } else if (field == "blocked_bodies") {
      if (!texts_of(value, field, s.blocked_bodies)) return false;
    } else if (field == "per_host") {
      auto n = number_of(value, field, 1, max_per_host);
      if (!n) return false;
      s.per_host = *n;
    } else if (field == "interval_ms" || field == "jitter_ms") {
      auto n = number_of(value, field, 0, max_interval_ms);
      if (!n) return false;
      (field == "interval_ms" ? s.interval_ms : s.jitter_ms) = *n;
    } else if (field == "markers" || field == "json") {
      const toml::table* rule = value.as_table();
      if (!rule) return fault(value, field, "must be a table");
      // markers and json cannot both stand in one source table. The check is on the whole table,
      // so their order does not matter.
      if (table.get(field == "markers" ? "json" : "markers"))
        return fault(value, field, "cannot stand beside " + std::string(field == "markers" ? "json" : "markers"));
      const ExtractionKind kind = field == "markers" ? ExtractionKind::markers : ExtractionKind::json;
      // A rule of the same kind is edited in place. A change of kind starts from an empty rule, so
      // nothing of the old one is carried over.
      const bool new_rule = fresh || s.rule.kind != kind;
      const bool ok = kind == ExtractionKind::markers ? read_markers(*rule, s.rule, new_rule, line)
                                                      : read_json(*rule, s.rule, new_rule, line);
      if (!ok) return false;
      has_rule = true;
    } else {
      return fault(value, field, "is unknown");
    }
  }

  // These checks come after the loop, so they see the merged source whatever the key order. A new
  // source must give label, url and a rule.
  if (fresh && s.label.empty()) return fault_at(line, "label", "is missing");
  if (fresh && t.url.empty()) return fault_at(line, "url", "is missing");
  if (!has_rule) return fault_at(line, "markers", "or json is missing (a source needs a rule)");
  if (s.rule.kind == ExtractionKind::markers && s.validity_marker.empty())
    return fault_at(line, "valid_marker", "is missing (a markers source needs it)");
  // The templates are split again only when an address field was given, so other edits keep the
  // stored parts as they are.
  if (address_changed) {
    // When a url was given, address faults point to its line; otherwise to the source table's
    // line.
    const int at = url_node ? static_cast<int>(url_node->source().begin.line) : line;
    if (!apply_templates(t, s, at, "url", "body")) return false;
  }
  // An edited source keeps its place in the catalogue, and with it its order number.
  if (existing) {
    *existing = std::move(s);
  } else {
    catalogue.push_back(std::move(s));
  }
  return true;
}

bool Reader::read(std::string_view text, std::vector<SuggestionSource>& catalogue, std::string& error) {
  // All work is done on this copy. The caller's catalogue is replaced only at the end, so any
  // fault leaves it as it was.
  std::vector<SuggestionSource> result = catalogue;
  toml::table document;
  try {
    // The parse error's line is the file's own line, because ascii_form keeps every line break.
    document = toml::parse(ascii_form(text), file_);
  } catch (const toml::parse_error& e) {
    error = file_ + ":" + std::to_string(e.source().begin.line) + ": not TOML: " + std::string(e.description());
    return false;
  }
  bool ok = true;
  for (auto&& [key, value] : document) {
    const std::string field(key.str());
    // The only top-level key allowed is "source".
    if (field != "source") {
      ok = fault(value, field, "is unknown (a source file holds [[source]] tables)");
      break;
    }
    const toml::array* sources = value.as_array();
    if (!sources || !sources->is_array_of_tables()) {
      ok = fault(value, field, "must be written as [[source]] tables");
      break;
    }
    for (const toml::node& element : *sources) {
      source_name_.clear();
      // is_array_of_tables above ensures that every element is a table.
      if (!read_source(*element.as_table(), result)) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
  }
  // In the built-in pack, the "all" rows must be exactly the first source_count rows. With
  // source_count 2, groups all, all, user pass, while all, user, all fail at the second row.
  if (ok && builtin_) {
    int boxed = 0;
    for (const SuggestionSource& s : result) boxed += s.group == "all";
    for (std::size_t i = 0; i < result.size() && ok; ++i) {
      if ((i < static_cast<std::size_t>(source_count)) != (result[i].group == "all") || boxed != source_count)
        ok = fault_at(0, "group", "\"all\" must be the first " + std::to_string(source_count) + " sources");
    }
  }
  if (!ok) {
    const Fault& f = *fault_;
    error = file_ + ":" + std::to_string(f.line) + ": ";
    if (!source_name_.empty()) error += "source '" + source_name_ + "': ";
    error += "field '" + f.field + "' " + f.what;
    return false;
  }
  for (std::size_t i = 0; i < result.size(); ++i) {
    SuggestionSource& s = result[i];
    // Orders are given again from 1 after all edits and additions, so they always follow catalogue
    // position.
    s.order = static_cast<int>(i + 1);
    s.label_gbk = gbk_from_utf8(s.label);
    // Only the first source_count rows of group "all" get a box; every other row gets
    // Control::count_.
    s.check_box = s.group == "all" && s.order <= source_count ? source_box(s.order) : Control::count_;
    // Filled in last, so an empty user_agent in the file also falls back to the default.
    if (s.user_agent.empty()) s.user_agent = std::string(suggestion_user_agent);
  }
  catalogue = std::move(result);
  return true;
}

}  // namespace

// The builtin flag chooses the pack's rules (no repeated names, fixed "all" rows) over a user
// file's. catalogue changes only when true is returned; otherwise error holds one message with
// file, line and field.
bool read_source_file(std::string_view text, const std::string& file_name, std::vector<SuggestionSource>& catalogue,
                      bool builtin, std::string& error) {
  Reader reader(file_name, builtin);
  return reader.read(text, catalogue, error);
}

}  // namespace vennorick

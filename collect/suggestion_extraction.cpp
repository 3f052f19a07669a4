#include "collect/suggestion_extraction.h"

#include "collect/json_extraction.h"
#include "text/text_codec.h"
#include "text/text_cutter.h"

namespace vennorick {

namespace {

// Every occurrence of literal that starts on a character boundary, left to
// right, replaced by replacement. Walked by characters (text/text.h), so a
// "\" that is the second byte of a Chinese character, or a digit inside a
// four-byte character, never starts a match.
void replace_on_boundaries(Text& text, std::string_view literal, std::string_view replacement) {
  if (literal.empty() || text.size() < literal.size()) return;
  if (text.find(literal) == Text::npos) return;
  Text out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, literal.size(), literal) == 0) {
      out.append(replacement);
      i += literal.size();
      continue;
    }
    const std::size_t width = character_length(text, i);
    out.append(text, i, width);
    i += width;
  }
  text = std::move(out);
}

// A suggestion is one line of the result list: every control character
// (a byte below 0x20, and 0x7F) becomes a blank, and blanks at both ends go.
// No byte of a character after its first is below 0x30 or 0x7F, so only
// real control characters are touched.
void make_single_line(Text& text) {
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == Text::npos) {
    text.clear();
    return;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, first);
}

}  // namespace

int extract_suggestions(const ExtractionRule& rule, std::string_view answer, std::vector<Text>& candidates) {
  if (rule.kind == ExtractionKind::json) {
    std::vector<std::string> found;
    json_strings_at(rule.json_path, answer, rule.json_remove, found, most_candidates_per_answer);
    candidates.clear();
    candidates.reserve(found.size());
    for (const std::string& text : found) candidates.push_back(gbk_from_utf8(text));
    return static_cast<int>(candidates.size());
  }
  if (rule.narrow_start.empty()) {
    return cut_all_between(answer, rule.item_start, rule.item_end, candidates, most_candidates_per_answer);
  }
  std::string_view start = rule.narrow_start;
  if (!rule.narrow_start_alt.empty() && !text_contains(answer, start)) start = rule.narrow_start_alt;
  // A view: an answer may be megabytes, and every worker holds its own.
  const std::string_view narrowed = view_between(answer, start, rule.narrow_end);
  return cut_all_between(narrowed, rule.item_start, rule.item_end, candidates, most_candidates_per_answer);
}

bool clean_suggestion(const ExtractionRule& rule, Text& candidate) {
  for (const CleanupStep& step : rule.cleanup) {
    switch (step.kind) {
      case CleanupKind::none:
        break;
      case CleanupKind::remove_all:
        replace_on_boundaries(candidate, step.literal, {});
        break;
      case CleanupKind::replace_all:
        replace_on_boundaries(candidate, step.literal, step.replacement);
        break;
      case CleanupKind::keep_before_first:
        if (text_contains(candidate, step.literal)) candidate = cut_before_first(candidate, step.literal);
        break;
      case CleanupKind::keep_after_last:
        candidate = cut_after_last(candidate, step.literal);
        break;
      case CleanupKind::unescape_unicode:
        unescape_unicode(candidate);
        break;
      case CleanupKind::skip_when_empty:
        if (candidate.empty()) return false;
        break;
    }
  }
  // After the source's own steps, whatever they undid ("\u000a").
  make_single_line(candidate);
  return !candidate.empty();
}

std::vector<Text> suggestions_from_answer(const SuggestionSource& source, std::string_view answer) {
  std::vector<Text> candidates;
  extract_suggestions(source.rule, answer, candidates);
  std::vector<Text> out;
  out.reserve(candidates.size());
  for (Text& candidate : candidates) {
    if (clean_suggestion(source.rule, candidate) && !candidate.empty()) out.push_back(std::move(candidate));
  }
  return out;
}

}  // namespace vennorick

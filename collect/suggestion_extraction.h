#pragma once
// Cutting suggestions out of a service's answer and cleaning them. Pure:
// any thread may call them without a lock.

#include <cstddef>
#include <vector>

#include "collect/source_catalogue.h"
#include "text/text.h"

namespace vennorick {

// The most candidates taken from one answer. A service offers ten or so; a
// hostile or broken answer of many megabytes could otherwise hold a million
// short pieces, and every worker holds its answer's candidates at once.
inline constexpr std::size_t most_candidates_per_answer = 1000;

// Narrowing, then every piece between the item markers: fills candidates
// with the raw candidates in order of occurrence, the first
// most_candidates_per_answer of them, and returns their number. A JSON
// rule takes the answer as UTF-8 JSON or JSONP (see decode_answer) and gives
// the strings at its path as text (GB18030: every character kept, an emoji
// too), the rule's characters removed.
int extract_suggestions(const ExtractionRule& rule, std::string_view answer, std::vector<Text>& candidates);

// Runs the rule's clean-up steps on candidate in order, then makes it one
// line: control characters (bytes below 0x20, 0x7F) become blanks and
// blanks at both ends are removed. False when the emptiness test dropped it
// or nothing is left.
bool clean_suggestion(const ExtractionRule& rule, Text& candidate);

// The path from an answer text to the texts a task would record, in order:
// extraction, clean-up, and no empty text.
std::vector<Text> suggestions_from_answer(const SuggestionSource& source, std::string_view answer);

}  // namespace vennorick

#pragma once
// Cutting suggestions out of a service's answer and cleaning them. Pure:
// any thread may call them without a lock.

#include <vector>

#include "collect/source_catalogue.h"
#include "text/text.h"

namespace vennorick {

// Narrowing, then every piece between the item markers: fills candidates
// with the raw candidates in order of occurrence and returns their number.
int extract_suggestions(const ExtractionRule& rule, std::string_view answer, std::vector<Text>& candidates);

// Runs the rule's clean-up steps on candidate in order. False when the
// emptiness test dropped it.
bool clean_suggestion(const ExtractionRule& rule, Text& candidate);

// The path from an answer text to the texts a task would record, in order:
// extraction, clean-up, and no empty text.
std::vector<Text> suggestions_from_answer(const SuggestionSource& source, std::string_view answer);

}  // namespace vennorick

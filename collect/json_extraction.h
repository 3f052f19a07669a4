#pragma once
// Suggestions from JSON answers: a short path names where the suggestion
// strings stand, and a real JSON reader (nlohmann::json) finds them, so
// escaped quotes, "\u" escapes and surrogate pairs come out right. Pure:
// any thread may call these without a lock.
//
// Path syntax: members separated by dots; after a member (or at the start)
// any number of "[]" (every element of an array) and "[N]" (element N):
//   g[].q   result[][0]   [1][]   AS.Results[].Suggests[].Txt   [].key
// Only the strings the path reaches are taken; numbers, objects and the
// like are passed over.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vennorick {

struct JsonStep {
  enum Kind { member, each, index };
  Kind kind = member;
  std::string key;        // member
  std::size_t place = 0;  // index
};

// False (and the reason in error when given) for a malformed path.
bool parse_json_path(std::string_view path, std::vector<JsonStep>& steps, std::string* error = nullptr);

// The JSON text inside answer: the whole answer when it is JSON, or the
// argument of a JSONP callback ("cb({...});", "/**/ cb([...])",
// "window.x.y([...],-1);"). Empty when there is none. The answer is UTF-8.
std::string_view json_in_answer(std::string_view answer);

// The strings at path in the JSON or JSONP answer (UTF-8), in document
// order, at most limit of them; every character of remove (UTF-8, one
// character each) is taken out of each. Returns their number; nothing for
// a malformed path or an answer that is no JSON (a truncated one, say).
int json_strings_at(std::string_view path, std::string_view answer, const std::vector<std::string>& remove,
                    std::vector<std::string>& out, std::size_t limit);

}  // namespace vennorick

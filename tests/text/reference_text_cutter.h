#pragma once
// A deliberately plain cutter for comparison in tests and fuzz targets: it
// tries every position and decides each boundary by walking from the first
// byte, the slow and obviously right way. Quadratic; only for small inputs.
// Characters as GB18030 has them: lead, digit, lead, digit (a lead being
// 0x81 to 0xFE) is one character; any other byte of 0x81 or above takes the
// next byte with it.

#include <string>
#include <string_view>
#include <vector>

namespace vennorick::reference {

inline std::size_t character_bytes(std::string_view text, std::size_t i) {
  const auto lead = [text](std::size_t k) {
    return k < text.size() && static_cast<unsigned char>(text[k]) >= 0x81 &&
           static_cast<unsigned char>(text[k]) <= 0xFE;
  };
  const auto digit = [text](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (static_cast<unsigned char>(text[i]) < 0x81) return 1;
  if (lead(i) && digit(i + 1) && lead(i + 2) && digit(i + 3)) return 4;
  return 2;
}

inline bool on_boundary(std::string_view text, std::size_t pos) {
  std::size_t i = 0;
  while (i < pos) i += character_bytes(text, i);
  return i == pos;
}

inline long long locate_text(std::string_view text, std::string_view needle, long long start = 1) {
  if (text.empty() || needle.empty()) return -1;
  const long long s = start - 1 < 0 ? 0 : start - 1;
  if (static_cast<long long>(needle.size()) > static_cast<long long>(text.size()) - s) return -1;
  for (std::size_t c = static_cast<std::size_t>(s); c + needle.size() <= text.size(); ++c) {
    if (text.compare(c, needle.size(), needle) == 0 && on_boundary(text, c)) {
      return static_cast<long long>(c) + 1;
    }
  }
  return -1;
}

inline std::string cut_before_first(std::string_view text, std::string_view marker) {
  const long long p = locate_text(text, marker);
  return p == -1 ? std::string() : std::string(text.substr(0, static_cast<std::size_t>(p - 1)));
}

inline std::string cut_after_last(std::string_view text, std::string_view marker) {
  if (marker.empty()) return std::string(text);
  long long last = -1;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i, marker.size()) == marker) last = static_cast<long long>(i);
    i += character_bytes(text, i);
  }
  if (last == -1) return std::string();
  return std::string(text.substr(static_cast<std::size_t>(last) + marker.size()));
}

inline std::string cut_between(std::string_view text, std::string_view start_marker, std::string_view end_marker) {
  const long long p = locate_text(text, start_marker);
  if (p == -1) return std::string();
  const long long a = p + static_cast<long long>(start_marker.size());
  const long long q = locate_text(text, end_marker, a);
  if (q == -1) return std::string();
  return std::string(text.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(q - a)));
}

inline std::vector<std::string> cut_all_between(std::string_view text, std::string_view start_marker,
                                                std::string_view end_marker) {
  std::vector<std::string> pieces;
  const auto m = static_cast<long long>(start_marker.size());
  long long p = locate_text(text, start_marker);
  while (p != -1) {
    const long long q = locate_text(text, end_marker, p + m);
    if (q == -1) break;
    pieces.emplace_back(text.substr(static_cast<std::size_t>(p + m - 1), static_cast<std::size_t>(q - p - m)));
    p = locate_text(text, start_marker, q + static_cast<long long>(end_marker.size()));
  }
  return pieces;
}

}  // namespace vennorick::reference

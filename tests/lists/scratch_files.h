#pragma once
// File helpers of the list tests, beside the shared scratch folder.

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/scratch_dir.h"

namespace vennorick::test {

// The file's bytes, or nothing when it cannot be read.
inline std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vennorick::test

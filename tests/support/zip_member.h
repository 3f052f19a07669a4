#pragma once
// One member of a zip file (an XLSX workbook's sheet, say), as `unzip -p`
// prints it; "" when it cannot be read.

#include <cstdio>
#include <string>

namespace vennorick::test {

inline std::string unzipped(const std::string& zip, const std::string& member) {
  const std::string command = "unzip -p '" + zip + "' '" + member + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace vennorick::test

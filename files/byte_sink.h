#pragma once
// ByteSink: where a stream of output bytes goes (a file being written, a
// string in tests). A write that fails reports false; the writer stops there.

#include <string>
#include <string_view>

namespace vennorick {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(std::string_view bytes) = 0;
};

// Collects everything in memory.
class StringSink : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    data.append(bytes);
    return true;
  }
  std::string data;
};

}  // namespace vennorick

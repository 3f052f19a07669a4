// Feeds arbitrary file contents to the branding reader's layers and checks
// that scrambling undoes itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/branding_reader.h"

using namespace vennorick;

namespace {

// Aborting instead of returning makes the fuzzer report any broken property as a crash, together
// with the input that caused it.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// The whole input is treated as a branding file, and every check below must hold for any bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const Text name = official_name_from_branding(input);
  check(name.find('\0') == Text::npos && name.find('"') == Text::npos);

  const Text text = bytes_as_text(input);
  const Text unscrambled = unscramble_hex_rc4(text, "PLwand7");
  // The bound allows one output byte for every two input characters, plus one.
  check(unscrambled.find('\0') == Text::npos && unscrambled.size() <= text.size() / 2 + 1);
  const Text decoded = decode_base64_text(text);
  check(decoded.find('\0') == Text::npos && decoded.size() <= text.size() / 4 * 3 + 3);

  // Applying the key-stream XOR twice with the same key must give back the original bytes exactly.
  check(branding_key_stream_xor(branding_key_stream_xor(input, "PLwand4"), "PLwand4") == input);
  return 0;
}

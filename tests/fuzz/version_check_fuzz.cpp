// Feeds arbitrary update information files to the version check's entry
// cutting and number reading.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "text/text_cutter.h"
#include "update/version_check.h"

using namespace vennorick;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text file = bytes_as_text(std::string(reinterpret_cast<const char*>(data), size));

  const Text entry = cut_update_entry(file);
  check(entry.size() <= file.size());
  const std::optional<UpdateOffer> offer = read_update_offer(file);
  if (offer) {
    // On character boundaries: a "|" byte may end a two-byte character.
    check(text_contains(entry, "|"));
    check(!text_contains(offer->argument, "|"));
    check(offer->offered.size() + offer->argument.size() < entry.size());
    check(read_version_number(offer->offered) > 1.1);
  }

  const Text folded = fold_full_width(file);
  check(folded.size() <= file.size());
  const double number = read_leading_number(file);
  check(!std::isnan(number));
  check(read_version_number(file) == read_leading_number(folded));
  return 0;
}

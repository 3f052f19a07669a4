#pragma once
// The version of this program. The updater carried inside the program is
// built from the same sources, so it knows which version it would replace.

#include <string_view>

namespace vennorick {

// Digits separated by dots: update manifests compare against it part by part.
inline constexpr std::string_view current_version = "1.1";

}  // namespace vennorick

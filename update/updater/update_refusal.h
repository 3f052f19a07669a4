#pragma once
// How the updater tells the program it starts again why an update did not
// happen. After a failed update the old program is started as
//
//   <program> --update-failed <address> <reason>
//
// <address> is the address the updater was given (the offer that failed, so
// the program does not offer it again in that run) and <reason> one of the
// codes below. A program started without these arguments had no failure.

#include <optional>
#include <string_view>

namespace vennorick::updater {

inline constexpr std::string_view update_failed_option = "--update-failed";

enum class Refusal {
  no_key,      // the updater was built without a public key
  download,    // the manifest, its signature or the file could not be fetched
  unverified,  // bad signature or manifest, or the file differs from it
  not_newer,   // the manifest names a version that is not newer
  install,     // the program file could not be replaced
};

constexpr std::string_view refusal_code(Refusal refusal) {
  switch (refusal) {
    case Refusal::no_key:
      return "no-key";
    case Refusal::download:
      return "download";
    case Refusal::unverified:
      return "unverified";
    case Refusal::not_newer:
      return "not-newer";
    case Refusal::install:
      return "install";
  }
  return "";
}

constexpr std::optional<Refusal> refusal_from_code(std::string_view code) {
  for (Refusal r : {Refusal::no_key, Refusal::download, Refusal::unverified, Refusal::not_newer, Refusal::install}) {
    if (refusal_code(r) == code) return r;
  }
  return std::nullopt;
}

}  // namespace vennorick::updater

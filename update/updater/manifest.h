#pragma once
// The signed manifest of a release. Beside the new program file at
// <address> the update server keeps <address>.manifest, a small text of
// exactly four "key=value" lines (LF or CRLF, any order, each key once):
//
//   version=1.2
//   file=vennorick
//   sha256=<64 lowercase or uppercase hexadecimal digits>
//   size=<bytes, decimal>
//
// and <address>.manifest.sig, the 64-byte Ed25519 signature of the
// manifest's bytes. "file" is the last path segment of <address>; "version"
// is digits separated by dots.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vennorick::updater {

inline constexpr std::string_view manifest_suffix = ".manifest";
inline constexpr std::string_view manifest_signature_suffix = ".manifest.sig";

struct Manifest {
  std::string version;
  std::string file;
  std::string sha256;  // 64 lowercase hexadecimal digits
  std::uint64_t size = 0;
};

// nullopt (with the reason in error) for anything but the four lines above.
std::optional<Manifest> parse_manifest(std::string_view text, std::string& error);

// Compares two versions of digits and dots part by part as numbers, a
// missing part counting as 0 ("1.10" > "1.9", "1.1" == "1.1.0"). nullopt
// when either is not such a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The last path segment of an address, without query or fragment:
// "http://h/a/vennorick?x=1" gives "vennorick".
std::string file_name_of_address(std::string_view address);

// The SHA-256 of bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace vennorick::updater

/*
 * Parses and checks an update manifest, compares dotted versions, takes the file name from an
 * address and hashes bytes with SHA-256 through OpenSSL's EVP interface. parse_manifest collects
 * the lines into a map of the four known keys and then validates each value. It lowercases the
 * hash so that it compares directly with sha256_hex's output. The manifest check and
 * compare_versions share version_parts, and version numbers are compared as digit strings, so no
 * part can overflow.
 */
#include "update/updater/manifest.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace vennorick::updater {

namespace {

bool all_digits(std::string_view s) {
  // An empty part, as in "1..2", ".5" or "1.", fails here.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An empty string passes, so callers check the length first.
bool all_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The dot-separated parts, each digits only; nullopt otherwise.
std::optional<std::vector<std::string_view>> version_parts(std::string_view version) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    if (!all_digits(part)) return std::nullopt;
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    version.remove_prefix(dot + 1);
  }
}

// Two digit strings as numbers of any length.
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Leading zeros are dropped but one digit is kept, so "000" stays "0". A longer string is then
  // the larger number ("10" beats "9"), strings of equal length compare as text, and "07" equals
  // "7".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<Manifest> parse_manifest(std::string_view text, std::string& error) {
  if (text.size() > 4096) {
    error = "the manifest is longer than a manifest can be";
    return std::nullopt;
  }
  std::map<std::string, std::string, std::less<>> fields;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without "\n" is taken whole. A CRLF line loses its "\r" next, and blank lines
    // are skipped.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // Only the first "=" splits, so a value may itself hold "=". The key is not trimmed, so "
    // version" is an unknown key.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = "the manifest line \"" + std::string(line) + "\" is not key=value";
      return std::nullopt;
    }
    const std::string key(line.substr(0, equals));
    if (key != "version" && key != "file" && key != "sha256" && key != "size") {
      error = "the manifest has an unknown key \"" + key + "\"";
      return std::nullopt;
    }
    // emplace fails for a key that is already present, which is how a duplicate is caught.
    if (!fields.emplace(key, std::string(line.substr(equals + 1))).second) {
      error = "the manifest names " + key + " twice";
      return std::nullopt;
    }
  }
  for (const char* key : {"version", "file", "sha256", "size"}) {
    if (fields.find(key) == fields.end()) {
      error = std::string("the manifest names no ") + key;
      return std::nullopt;
    }
  }
  Manifest manifest;
  // Every key is known to be present here, so operator[] inserts nothing.
  manifest.version = fields["version"];
  manifest.file = fields["file"];
  manifest.sha256 = fields["sha256"];
  const std::string& size = fields["size"];
  if (!version_parts(manifest.version)) {
    error = "the manifest's version \"" + manifest.version + "\" is not digits separated by dots";
    return std::nullopt;
  }
  // Refusing "/", "." and ".." keeps the name a single path segment.
  if (manifest.file.empty() || manifest.file == "." || manifest.file == ".." ||
      manifest.file.find('/') != std::string::npos) {
    error = "the manifest's file \"" + manifest.file + "\" is not a file name";
    return std::nullopt;
  }
  if (manifest.sha256.size() != 64 || !all_hex(manifest.sha256)) {
    error = "the manifest's sha256 is not 64 hexadecimal digits";
    return std::nullopt;
  }
  for (char& c : manifest.sha256) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  // At most 15 digits keeps the value below 10^15, inside unsigned long long. Together with the
  // non-empty digit check, this means stoull cannot throw here.
  if (!all_digits(size) || size.size() > 15) {
    error = "the manifest's size \"" + size + "\" is not a number of bytes";
    return std::nullopt;
  }
  manifest.size = std::stoull(size);
  return manifest;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto left = version_parts(a);
  const auto right = version_parts(b);
  if (!left || !right) return std::nullopt;
  // The shorter version is padded with "0" parts: "1.1" against "1.1.0" compares "0" with "0" last
  // and gives 0.
  for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
    const std::string_view l = i < left->size() ? (*left)[i] : std::string_view("0");
    const std::string_view r = i < right->size() ? (*right)[i] : std::string_view("0");
    if (const int c = compare_numbers(l, r); c != 0) return c;
  }
  return 0;
}

std::string file_name_of_address(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const std::size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
    const std::size_t path = address.find('/');
    if (path == std::string_view::npos) return std::string();
    address.remove_prefix(path);
  }
  // The part after the last "/" is returned, or the whole address when there is no "/". An address
  // ending in "/" gives "".
  const std::size_t slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::string hex;
  // A failing digest gives "", which never equals a manifest's 64-digit hash.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return hex;
  constexpr char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two digits, high half first: 0xA5 becomes "a5".
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 15]);
  }
  return hex;
}

}  // namespace vennorick::updater

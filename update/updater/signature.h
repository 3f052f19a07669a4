#pragma once
// Ed25519 signatures of update files (OpenSSL).

#include <string>
#include <string_view>

namespace vennorick::updater {

// The 32-byte public key written as 64 hexadecimal digits; empty (with the
// reason in error) when key_hex is not such a key.
std::string public_key_from_hex(std::string_view key_hex, std::string& error);

// True when signature is the 64-byte Ed25519 signature of data under
// public_key (32 bytes).
bool signature_valid(std::string_view data, std::string_view signature, std::string_view public_key);

}  // namespace vennorick::updater

/*
 * Turns the hexadecimal key built into the updater into 32 raw bytes and checks Ed25519 signatures
 * with OpenSSL's EVP interface. The key is converted once, and the raw bytes are then passed to
 * signature_valid with each signed text.
 */
#include "update/updater/signature.h"

#include <memory>

#include <openssl/evp.h>

namespace vennorick::updater {

std::string public_key_from_hex(std::string_view key_hex, std::string& error) {
  if (key_hex.empty()) {
    error = "this updater was built without a public key, so it trusts no update";
    return std::string();
  }
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string key;
  // Stops at the first pair that is not two hex digits, and a lone last digit is dropped.
  for (std::size_t i = 0; i + 1 < key_hex.size(); i += 2) {
    const int high = value(key_hex[i]);
    const int low = value(key_hex[i + 1]);
    if (high < 0 || low < 0) break;
    key.push_back(static_cast<char>(high * 16 + low));
  }
  // Both checks are needed: 64 characters with a 'g' at index 10 stop decoding after 5 bytes.
  if (key_hex.size() != 64 || key.size() != 32) {
    error = "the public key built into this updater is not 64 hexadecimal digits";
    return std::string();
  }
  return key;
}

bool signature_valid(std::string_view data, std::string_view signature, std::string_view public_key) {
  // Wrong lengths are refused before OpenSSL builds a key.
  if (signature.size() != 64 || public_key.size() != 32) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest is null and verification is one-shot.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace vennorick::updater

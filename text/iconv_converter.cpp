#include "text/iconv_converter.h"

#include <cerrno>
#include <iconv.h>
#include <map>

namespace vennorick {

namespace {

// The calling thread's descriptors, by "to/from".
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [key, cd] : descriptors_) iconv_close(cd);
  }

  // (iconv_t)-1 when iconv does not know the pair.
  iconv_t get(const std::string& to, const std::string& from) {
    const std::string key = to + '/' + from;
    auto it = descriptors_.find(key);
    if (it == descriptors_.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
      it = descriptors_.emplace(key, cd).first;
    }
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return it->second;
  }

 private:
  std::map<std::string, iconv_t> descriptors_;
};

IconvCache& thread_cache() {
  thread_local IconvCache cache;
  return cache;
}

// How many input bytes one "?" replaces at an input position iconv refused.
using SkipRule = std::size_t (*)(std::string_view rest);

std::size_t skip_utf8(std::string_view rest) {
  const int length = utf8_sequence_length(rest);
  return static_cast<std::size_t>(length > 0 ? length : -length);
}

std::size_t skip_gbk(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead >= 0x81 && rest.size() >= 2 && static_cast<unsigned char>(rest[1]) >= 0x40) return 2;
  return 1;
}

std::size_t skip_one(std::string_view) { return 1; }

void run(iconv_t cd, std::string_view input, std::string& out, SkipRule skip, std::size_t growth) {
  out.clear();
  if (input.empty()) return;
  out.resize(input.size() * growth + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  std::size_t used = 0;
  while (true) {
    char* dst = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t result = iconv(cd, in_left ? &in : nullptr, in_left ? &in_left : nullptr, &dst, &out_left);
    const int error = errno;
    used = out.size() - out_left;
    if (result != static_cast<std::size_t>(-1)) {
      if (in_left == 0) {
        // Flush any shift state once, then stop.
        char* end = out.data() + used;
        std::size_t end_left = out.size() - used;
        if (iconv(cd, nullptr, nullptr, &end, &end_left) != static_cast<std::size_t>(-1)) {
          used = out.size() - end_left;
          break;
        }
        out.resize(out.size() * 2 + 16);
        continue;
      }
      continue;
    }
    if (error == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ (invalid or unconvertible) or EINVAL (cut off at the end).
    if (out.size() - used < 1) out.resize(out.size() * 2 + 16);
    out[used++] = '?';
    const std::size_t n = error == EINVAL ? in_left : std::min(in_left, skip(std::string_view(in, in_left)));
    in += n;
    in_left -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (in_left == 0) break;
  }
  out.resize(used);
}

bool all_ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

int utf8_sequence_length(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char lead = b[0];
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= n) return -i;
    const unsigned char c = b[i];
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return -i;
  }
  return length;
}

std::string convert_utf8_to_gbk(std::string_view utf8) {
  if (all_ascii(utf8)) return std::string(utf8);
  std::string out;
  run(thread_cache().get("CP936", "UTF-8"), utf8, out, skip_utf8, 1);
  return out;
}

std::string convert_gbk_to_utf8(std::string_view gbk) {
  if (all_ascii(gbk)) return std::string(gbk);
  std::string out;
  run(thread_cache().get("UTF-8", "CP936"), gbk, out, skip_gbk, 2);
  return out;
}

bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8) {
  iconv_t cd = thread_cache().get("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  run(cd, bytes, utf8, skip_one, 4);
  return true;
}

}  // namespace vennorick

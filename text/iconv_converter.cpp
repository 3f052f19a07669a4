#include "text/iconv_converter.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <iconv.h>

#include "text/text.h"

namespace vennorick {

namespace {

// A function, not a constant: conversions may run during static
// initialisation of other files (gbk("...") in a global).
bool is_open(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Whether this thread's cache is gone. Trivially destructible, so it can
// still be read after the cache (a conversion from a destructor that runs
// late at exit).
thread_local bool cache_destroyed = false;

// The calling thread's descriptors, by "to/from".
class IconvCache {
 public:
  IconvCache() = default;
  ~IconvCache() {
    cache_destroyed = true;
    for (auto& [key, cd] : descriptors_) iconv_close(cd);
  }
  IconvCache(const IconvCache&) = delete;
  IconvCache& operator=(const IconvCache&) = delete;

  // Not open (see is_open) when iconv does not know the pair.
  iconv_t get(const std::string& to, const std::string& from) {
    const std::string key = to + '/' + from;
    auto it = descriptors_.find(key);
    if (it == descriptors_.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      if (!is_open(cd)) return cd;
      it = descriptors_.emplace(key, cd).first;
    }
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return it->second;
  }

 private:
  std::map<std::string, iconv_t> descriptors_;
};

// A descriptor for one conversion: the thread's cached one, or a fresh one
// closed afterwards once the cache has been destroyed.
class Descriptor {
 public:
  Descriptor(const std::string& to, const std::string& from) {
    if (!cache_destroyed) {
      thread_local IconvCache cache;
      cd_ = cache.get(to, from);
    } else {
      cd_ = iconv_open(to.c_str(), from.c_str());
      owned_ = true;
    }
  }
  ~Descriptor() {
    if (owned_ && is_open(cd_)) iconv_close(cd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
  bool owned_ = false;
};

// How many input bytes one "?" replaces at an input position iconv refused
// (cut_off: iconv found a sequence cut off by the end of the input).
using SkipRule = std::size_t (*)(std::string_view rest, bool cut_off);

std::size_t skip_utf8(std::string_view rest, bool) {
  const int length = utf8_sequence_length(rest);
  return static_cast<std::size_t>(length > 0 ? length : -length);
}

std::size_t skip_gb18030(std::string_view rest, bool) {
  // A well-formed pair or four-byte sequence that names no character goes
  // as a whole; otherwise only the first byte, so an ASCII byte behind a
  // stray lead byte (a digit of a cut-off four-byte sequence too) survives.
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x81 || lead > 0xFE || rest.size() < 2) return 1;
  if (four_byte_character_at(rest, 0)) return 4;
  const auto second = static_cast<unsigned char>(rest[1]);
  return second >= 0x40 && second <= 0xFE && second != 0x7F ? 2 : 1;
}

std::size_t skip_one(std::string_view rest, bool cut_off) { return cut_off ? rest.size() : 1; }

void run(iconv_t cd, std::string_view input, std::string& out, SkipRule skip, std::size_t growth) {
  out.clear();
  if (input.empty()) return;
  out.resize(input.size() * growth + 16);
  const auto grow = [&out] { out.resize(out.size() * 2 + 16); };
  char* in = const_cast<char*>(input.data());  // iconv's signature; never written
  std::size_t in_left = input.size();
  std::size_t used = 0;
  while (in_left > 0) {
    char* dst = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t result = iconv(cd, &in, &in_left, &dst, &out_left);
    const int error = errno;
    used = out.size() - out_left;
    if (result != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) {
      grow();
      continue;
    }
    // Invalid or unconvertible (EILSEQ), or cut off at the end (EINVAL).
    if (used == out.size()) grow();
    out[used++] = '?';
    const std::size_t n = std::min(in_left, skip(std::string_view(in, in_left), error == EINVAL));
    in += n;
    in_left -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  while (true) {  // flush a pending shift sequence
    char* dst = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t result = iconv(cd, nullptr, nullptr, &dst, &out_left);
    const int error = errno;
    used = out.size() - out_left;
    if (result != static_cast<std::size_t>(-1) || error != E2BIG) break;
    grow();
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
  const Descriptor cd("GB18030", "UTF-8");
  if (is_open(cd.get())) run(cd.get(), utf8, out, skip_utf8, 1);
  return out;
}

std::string convert_gbk_to_utf8(std::string_view gbk) {
  if (all_ascii(gbk)) return std::string(gbk);
  std::string out;
  const Descriptor cd("UTF-8", "GB18030");
  if (is_open(cd.get())) run(cd.get(), gbk, out, skip_gb18030, 2);
  return out;
}

bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8) {
  const Descriptor cd("UTF-8", charset);
  if (!is_open(cd.get())) return false;
  run(cd.get(), bytes, utf8, skip_one, 4);
  return true;
}

}  // namespace vennorick

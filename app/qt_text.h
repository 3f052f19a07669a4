#pragma once
// Conversions between the program's texts (GB18030, which holds every
// character a QString can) and Qt strings. Only the Qt window converts;
// everything behind the window port stays GB18030.

#include <QString>

#include "text/text.h"
#include "text/text_codec.h"

namespace vennorick {

inline QString qstring_from_text(const Text& text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromStdString(utf8_from_gbk(text));
}

inline Text text_from_qstring(const QString& string) { return gbk_from_utf8(string.toStdString()); }

// A UTF-8 literal of the source (form captions, titles) as a Qt string.
inline QString qstring_from_utf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace vennorick

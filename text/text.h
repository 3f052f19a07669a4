#pragma once
// The program's two string kinds.
//
// Text: a GBK (code page 936) byte string without embedded zero bytes.
// Every literal, message and file name inside the program is a Text;
// positions in texts are 1-based byte positions.
//
// Bytes: a byte string that may hold zero bytes (request and response
// bodies, files read whole). Taking Bytes as text reads them up to the
// first zero byte, without conversion.

#include <string>
#include <string_view>

namespace vennorick {

using Text = std::string;
using Bytes = std::string;

// Bytes taken as text: everything in front of the first zero byte.
inline Text bytes_as_text(std::string_view bytes) { return Text(bytes.substr(0, bytes.find('\0'))); }

}  // namespace vennorick

#pragma once
// Output shown on a terminal: a control character in a suggestion (ESC
// starting a sequence that sets the window title, clears the screen or
// writes to the clipboard; a bell; a carriage return that hides what went
// before) is shown as \xNN instead of being acted on. Output that goes to a
// file or a pipe is written byte for byte and does not pass through here.

#include <string>
#include <string_view>

namespace vennorick::cli {

// Every byte below 0x20 and 0x7F as "\x" and two lower-case hex digits
// ("\x1b"); every other byte as it is. GBK and UTF-8 text pass unchanged
// apart from those: neither has such a byte inside a multi-byte character.
std::string terminal_safe_text(std::string_view bytes);

}  // namespace vennorick::cli

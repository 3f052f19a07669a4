#pragma once
// The sources command: one line per suggestion source, in catalogue order,
// fields separated by tabs: number, short name, label, check box caption,
// method, scheme (UTF-8).

#include <string>

namespace vennorick::cli {

std::string sources_listing();

}  // namespace vennorick::cli

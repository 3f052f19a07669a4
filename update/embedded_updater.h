#pragma once
// The updater program Vennorick carries inside itself: the bytes of the
// VXupdate executable, put into the library by the build (a generated
// source file), written to D + "/VXupdate.exe" when the user updates.

#include <string_view>

namespace vennorick {

std::string_view embedded_updater();

}  // namespace vennorick

#pragma once
// The one place where the Parts are put together: creates each Part's
// command objects and registers their handlers with the controller.

#include <memory>

#include "app/main_controller.h"

namespace vennorick {

struct AppParts;  // owns the Parts' command objects (defined in composition.cpp)

struct AppPartsDeleter {
  void operator()(AppParts* parts) const;
};
using AppPartsPtr = std::unique_ptr<AppParts, AppPartsDeleter>;

// Registers every Part's handlers with controller; the returned parts must
// outlive the window.
AppPartsPtr wire_parts(MainController& controller);

}  // namespace vennorick

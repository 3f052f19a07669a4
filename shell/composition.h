#pragma once
// The one place where the features are put together: creates each feature's
// command objects and registers their handlers with the controller.

#include <memory>

#include "shell/main_controller.h"

namespace vennorick {

struct AppFeatures;  // owns the features' command objects (defined in composition.cpp)

struct AppFeaturesDeleter {
  void operator()(AppFeatures* features) const;
};
using AppFeaturesPtr = std::unique_ptr<AppFeatures, AppFeaturesDeleter>;

// Registers every feature's handlers with controller; the returned features must
// outlive the window.
AppFeaturesPtr wire_features(MainController& controller);

}  // namespace vennorick

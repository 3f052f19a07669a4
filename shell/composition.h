#pragma once
// The one place where the features are put together: creates each feature's
// command objects and registers their handlers with the controller.

#include <memory>

#include "shell/main_controller.h"
#include "shell/window_run_sink.h"

namespace vennorick {

struct AppFeatures;  // owns the features' command objects (defined in composition.cpp)

struct AppFeaturesDeleter {
  void operator()(AppFeatures* features) const;
};
using AppFeaturesPtr = std::unique_ptr<AppFeatures, AppFeaturesDeleter>;

// Registers every feature's handlers with controller; the returned features must
// outlive the window.
AppFeaturesPtr wire_features(MainController& controller);

// Lets a page of the window follow the per-source counts of the window's
// runs (see WindowRunSink::SourcesView). Call on the window's thread before
// a run starts; the view must outlive the features or be replaced first.
void follow_source_counts(AppFeatures& features, WindowRunSink::SourcesView view);

}  // namespace vennorick

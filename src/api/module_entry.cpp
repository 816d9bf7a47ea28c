// The module entry point: at load, remember where this library lives, so the
// dialogs can find their window module beside it later. Nothing else runs.
#include "api/module_entry.h"

#include "platform/module_path.h"

namespace kvo::api {

namespace {

std::string& storedModulePath() {
  static std::string path;
  return path;
}

__attribute__((constructor)) void onLoad() {
  try {
    storedModulePath() = platform::modulePathOf(reinterpret_cast<const void*>(&onLoad));
  } catch (...) {
    // Without memory at load the dialogs cannot find their module; the core still works.
  }
}

}  // namespace

const std::string& modulePath() { return storedModulePath(); }

}  // namespace kvo::api

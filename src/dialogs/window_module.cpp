#include "dialogs/window_module.h"

#include <string>

#include "platform/environment.h"
#include "platform/loadable_module.h"
#include "platform/module_path.h"

namespace kvo::dialogs {

namespace {

// Any object of this library will do to find the file it was loaded from.
const char kAnchor = 0;

WindowModuleEntry findEntry() {
  const std::string symbol(kWindowModuleEntry);
  // An explicit choice of module file (a test build, another install).
  if (const auto chosen = platform::secureEnvironment("KVO_EMAIL_DIALOGS"))
    return reinterpret_cast<WindowModuleEntry>(platform::loadModuleFunction(chosen->c_str(), symbol.c_str()));
  const std::string self = platform::modulePathOf(&kAnchor);
  const size_t slash = self.rfind('/');
  // Only beside ourselves: never a module found through the search path.
  if (slash == std::string::npos) return nullptr;
  const std::string path = self.substr(0, slash + 1) + std::string(kWindowModuleFile);
  return reinterpret_cast<WindowModuleEntry>(platform::loadModuleFunction(path.c_str(), symbol.c_str()));
}

}  // namespace

WindowServices* loadWindowServices() {
  // Looked up once: a missing module stays missing for this process.
  static const WindowModuleEntry entry = findEntry();
  return entry != nullptr ? entry(WindowServices::kInterfaceVersion) : nullptr;
}

}  // namespace kvo::dialogs

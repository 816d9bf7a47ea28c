#pragma once
// Loading an optional module of our own at run time.

namespace kvo::platform {

using ModuleFunction = void (*)();

// Loads the module at path (never unloaded again) and returns its function
// named symbol; null when the file is missing, does not load, or lacks it.
ModuleFunction loadModuleFunction(const char* path, const char* symbol);

}  // namespace kvo::platform

// The module entry point of kvoemail.dll: on process attach it records the
// module instance handle, which the window code needs for its resources.
// Nothing else runs here; in particular the socket library is started per
// session, never at load.
#include <windows.h>

#include "platform/module_instance.h"

namespace kvo::platform {

namespace {
HINSTANCE storedInstance = nullptr;
}  // namespace

void* moduleInstance() { return storedInstance; }

}  // namespace kvo::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) kvo::platform::storedInstance = instance;
  return TRUE;
}

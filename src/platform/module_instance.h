#pragma once
// The instance handle that the Windows module entry point recorded at load.

namespace kvo::platform {

// An HINSTANCE; null before the entry point ran. Defined by the Windows
// module entry only: nothing on POSIX systems refers to it.
void* moduleInstance();

}  // namespace kvo::platform

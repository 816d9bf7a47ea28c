#pragma once
// Finding the window system. The window code is a separate module,
// libkvoemail-dialogs.so, installed beside libkvoemail.so, so that the core
// library and its callers need no GUI stack.
//
// The module exports one C entry point, kWindowModuleEntry:
//
//   extern "C" kvo::dialogs::WindowServices* kvo_dialogs_window_services(uint32_t interfaceVersion);
//
// It returns the module's process-wide WindowServices, which stays valid
// until the process ends, or null when interfaceVersion is not the
// WindowServices::kInterfaceVersion it was built with, or when no window can
// be shown (no display, an application object of the wrong kind, a call from
// a thread other than the first one). It must never abort the process.
#include <string_view>

#include "dialogs/window_services.h"

namespace kvo::dialogs {

inline constexpr std::string_view kWindowModuleFile = "libkvoemail-dialogs.so";
inline constexpr std::string_view kWindowModuleEntry = "kvo_dialogs_window_services";

// The signature of the entry point.
using WindowModuleEntry = WindowServices* (*)(uint32_t interfaceVersion);

// How a dialog function gets its window system: null means "no window
// system", and the dialog function then returns EMAIL_ERR_DIALOG_CREATE
// having changed nothing. Tests pass their own.
using WindowServicesLoader = WindowServices* (*)();

// The default loader: loads the module once and never unloads it, from the
// file that the environment variable KVO_EMAIL_DIALOGS names when it is set
// (ignored in privileged programs), else from beside this library; asks its
// entry point. Null when the module is missing, has no entry point, or
// declines.
WindowServices* loadWindowServices();

}  // namespace kvo::dialogs

// A stand-in for the window module, built beside the unit tests so that the
// loader can be tried: it notes the interface version it was asked for and
// offers a window system that can create no window.
#include <cstdlib>
#include <string>

#include "dialogs/window_services.h"

namespace {

class NoWindows final : public kvo::dialogs::WindowServices {
 public:
  std::unique_ptr<kvo::dialogs::DialogWindow> createDialog(const kvo::dialogs::DialogTemplate&,
                                                           kvo::dialogs::DialogEvents&, void*) override {
    return nullptr;
  }
  bool clipboardHasText() override { return false; }
  void openWithDesktop(const std::string&) override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) kvo::dialogs::WindowServices* kvo_dialogs_window_services(
    uint32_t interfaceVersion) {
  ::setenv("KVO_STUB_MODULE_ASKED", std::to_string(interfaceVersion).c_str(), 1);
  static NoWindows services;
  return interfaceVersion == kvo::dialogs::WindowServices::kInterfaceVersion ? &services : nullptr;
}

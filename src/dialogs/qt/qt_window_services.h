#pragma once
// The module's window services: the application object, the clipboard and
// the desktop's file opener.
#include "dialogs/window_services.h"

namespace kvo::dialogs::qt {

class QtWindowServices final : public WindowServices {
 public:
  std::unique_ptr<DialogWindow> createDialog(const DialogTemplate& dialog, DialogEvents& events,
                                             void* owner) override;
  bool clipboardHasText() override;
  // The file is opened from a copy that stays until the process exits: the
  // desktop's application reads it after we return, and the dialog deletes
  // its own file when the row goes.
  void openWithDesktop(const std::string& path) override;
};

// The process-wide services, or null when no window can be shown from this
// thread (see the module entry).
WindowServices* windowServices();

}  // namespace kvo::dialogs::qt

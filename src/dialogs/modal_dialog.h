#pragma once
// What the compose and view dialogs share: a window made from their template
// with the attachment list attached, run modally, and the clean-up and
// failure path around it. Each dialog supplies its template and its set-up.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dialogs/attachment_list.h"
#include "dialogs/guarded_events.h"
#include "dialogs/temp_files.h"
#include "dialogs/window_services.h"

namespace kvo::dialogs {

class ModalDialog : public DialogEvents {
 public:
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // Creates the window, fills it and runs it modally. The dialog's result,
  // or EMAIL_ERR_DIALOG_CREATE when the window could not be made and
  // EMAIL_ERR_DIALOG_FAILED when its loop could not run.
  int32_t run();

 protected:
  ModalDialog(WindowServices& services, const DialogTemplate& dialog, void* owner)
      : services_(services), template_(dialog), owner_(owner) {}
  // The derived dialog's destructor calls this, so that the window goes
  // while the dialog and what it shows are still whole.
  ~ModalDialog() override = default;
  void closeWindow();

  // Fills the new window; called once, before the loop runs.
  virtual void initialise() = 0;
  // The set-up both dialogs start theirs with: caption, icon and menu bar.
  void dressWindow(std::string_view caption, const MenuResource& menu);

  // The tooltip of an edit button both toolbars have (Undo, Cut, Copy,
  // Paste); empty for any other button.
  static std::string editButtonTooltip(int32_t button);

  // Stops the timer and deletes the rows' files; once.
  void cleanUp();
  // Cleans up, records the result and ends the loop.
  void end(int32_t result);
  // A handler threw: the dialog ends as failed.
  void abandon();

  WindowServices& services_;
  const DialogTemplate& template_;
  void* owner_;
  // Destroyed in reverse: the window, then the rows' files, then the directory.
  TempDirectoryLease temp_;
  AttachmentList list_;
  GuardedEvents guard_{*this, [this] { abandon(); }};  // what the window calls
  std::unique_ptr<DialogWindow> window_;
  bool cleanedUp_ = false;
  bool ended_ = false;
  int32_t result_ = 0;
};

}  // namespace kvo::dialogs

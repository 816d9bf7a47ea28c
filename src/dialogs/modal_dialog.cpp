/*
 * Runs a dialog from creation to result. run() creates the window, attaches the list, lets the
 * derived dialog fill it and enters the modal loop; a command handler ends that loop through
 * end(), a failed one through abandon(). Both go through cleanUp(), which works once, so the paths
 * may overlap.
 */
#include "dialogs/modal_dialog.h"

#include "dialogs/dialog_resources.h"
#include "kvo_email.h"

namespace kvo::dialogs {

int32_t ModalDialog::run() {
  window_ = services_.createDialog(template_, guard_, owner_);
  if (!window_) return EMAIL_ERR_DIALOG_CREATE;
  list_.attach(window_.get());
  initialise();
  window_->runModal();
  if (!ended_) {
    // The loop could not run, or ended without one of our commands.
    cleanUp();
    return EMAIL_ERR_DIALOG_FAILED;
  }
  return result_;
}

// cleanUp() needs the window alive to stop its timer, so the reset comes second.
void ModalDialog::closeWindow() {
  cleanUp();
  window_.reset();
}

void ModalDialog::dressWindow(std::string_view caption, const MenuResource& menu) {
  DialogWindow& w = *window_;
  w.setCaption(caption);
  w.setIcon(kMessageIcon);
  w.setMenu(menu);
}

std::string ModalDialog::editButtonTooltip(int32_t button) {
  switch (button) {
    case kCmdUndoButton:
      return std::string(stringResource(kStrUndo));
    case kCmdCutButton:
      return std::string(stringResource(kStrCut));
    case kCmdCopyButton:
      return std::string(stringResource(kStrCopy));
    case kCmdPasteButton:
      return std::string(stringResource(kStrPaste));
    default:
      return {};
  }
}

void ModalDialog::cleanUp() {
  if (cleanedUp_) return;
  cleanedUp_ = true;
  if (window_) window_->stopTimer(kTimerButtonStates);
  list_.cleanUp();
}

void ModalDialog::end(int32_t result) {
  cleanUp();
  // run() judges the outcome by ended_ and result_, so both are set before the loop is told to
  // stop.
  ended_ = true;
  result_ = result;
  window_->endDialog(result);
}

void ModalDialog::abandon() {
  cleanUp();
  if (ended_) return;  // a result already given stands
  ended_ = true;
  result_ = EMAIL_ERR_DIALOG_FAILED;
  window_->endDialog(result_);
}

}  // namespace kvo::dialogs

/*
 * Runs the compose dialog: fills its window from a message, reacts to commands, keys and menus,
 * and ends with a result code. The boxes, the attachment list and importance_ hold the user's
 * edits, and the message is changed only by send or by an update on Close. Edits set
 * record_.modified, which decides whether Close asks about an update. Toolbar buttons follow the
 * focus through a timer. The entry function at the end connects the session's progress callback,
 * runs the dialog and disconnects the callback again.
 */
#include "dialogs/compose_dialog.h"

#include <array>
#include <utility>

#include "core/utf8_text.h"
#include "dialogs/resize_rule.h"
#include "dialogs/view_dialog.h"
#include "parse/message_access.h"

namespace kvo::dialogs {

namespace {

// Shared by every compose dialog of the process: the Shift+Tab that leaves
// the body must not leave a tab character in it.
bool tabCharPending = false;

constexpr std::array<int32_t, 4> kLineBoxes = {kToBox, kCcBox, kBccBox, kSubjectBox};
constexpr std::array<int32_t, 6> kStretched = {kToBox,      kCcBox,   kBccBox,
                                               kSubjectBox, kBodyBox, kAttachmentList};

// This relies on the control ids being consecutive from To to body. send counts on To, Cc and Bcc
// following each other, and keyPressed on the body coming after the subject.
bool isBox(int32_t control) { return control >= kToBox && control <= kBodyBox; }

}  // namespace

ComposeDialog::ComposeDialog(WindowServices& services, const ComposeDialogRecord& record, void* owner)
    : ModalDialog(services, composeDialogTemplate(), owner), record_(record) {}

// The window is closed while the list and the other members still exist; they are destroyed only
// after this body has run.
ComposeDialog::~ComposeDialog() { closeWindow(); }

void ComposeDialog::initialise() {
  // The help menu appears only under the condition that helpRequested checks before it calls back,
  // so a menu with help has a callback to reach.
  const bool help = record_.helpFields != nullptr && record_.helpFields->helpCallback != nullptr;
  dressWindow(record_.title != nullptr ? record_.title : "", help ? composeMenuWithHelp() : composeMenu());
  DialogWindow& w = *window_;
  if ((record_.flags & COMPOSE_FLAG_TOPMOST) != 0) w.setTopmost();

  w.interceptKeys(kBodyBox, true);
  for (const int32_t box : kLineBoxes) w.interceptKeys(box, false);
  w.setFocus(kToBox);

  // Read before the toolbar is built, because the last button shows the icon of the current
  // importance.
  importance_ = readImportance(*record_.message);
  const ToolbarResource& table = composeToolbar();
  // A local copy of the image names, so that the last one can be replaced without touching the
  // resource table.
  std::vector<std::string_view> images(table.images.begin(), table.images.end());
  images.back() = importanceLook(importance_).icon;
  w.buildToolbar(ToolbarResource{table.buttons, images, table.deepColour});
  // Each tick ends up in updateButtons, which sets the edit buttons by focus, selection and
  // clipboard.
  w.startTimer(kTimerButtonStates, kTimerIntervalMs);

  w.prepareList(true);
  w.interceptKeys(kAttachmentList, true);

  const ComposedMessage& message = *record_.message;
  w.setText(kToBox, fillAddressBox(message, RECIPIENT_TO));
  w.setText(kCcBox, fillAddressBox(message, RECIPIENT_CC));
  w.setText(kBccBox, fillAddressBox(message, RECIPIENT_BCC));
  w.setText(kSubjectBox, fillSubjectBox(message));
  w.setText(kBodyBox, fillBodyBox(message));

  // The temporary directory is asked for only when there is something to put in it.
  if (!message.attachments.empty() || !message.encapsulated.empty()) {
    if (const auto directory = temp_.directory())
      for (NewRow& row : fillRows(message, *directory)) list_.append(std::move(row));
  }
  // Cleared last, so that filling the boxes and the list does not count as an edit by the user.
  record_.modified = 0;
}

ComposeContent ComposeDialog::content() const {
  const DialogWindow& w = *window_;
  // The texts are copies, but rows is a view of the list's own records. The result must be used
  // before the list changes, as send and close do by passing it straight to a write.
  return {w.text(kToBox),   w.text(kCcBox), w.text(kBccBox), w.text(kSubjectBox),
          w.text(kBodyBox), list_.items(),  importance_};
}

void ComposeDialog::command(int32_t id) {
  switch (id) {
    case kCmdSend:
    case kCmdSendButton:
      send();
      break;
    case kCmdClose:
    case kCmdCancel:
      close();
      break;
    case kCmdImportFile:
      importFile();
      break;
    case kCmdAttachButton:
      attachFiles();
      break;
    case kCmdUndo:
    case kCmdUndoButton:
    case kCmdCut:
    case kCmdCutButton:
    case kCmdCopy:
    case kCmdCopyButton:
    case kCmdPaste:
    case kCmdPasteButton:
      editCommand(id);
      break;
    case kCmdSelectAll:
      selectAll();
      break;
    case kCmdImportanceButton:
      // The button steps through the levels in a ring: normal (1) goes to high (2), high to low
      // (0), and low to normal.
      setImportance((importance_ + 1) % 3);
      break;
    case kCmdHelp:
      helpRequested(kCmdHelp);
      break;
    default:
      break;
  }
}

void ComposeDialog::boxChanged(int32_t control) {
  if (isBox(control)) record_.modified = 1;
}

void ComposeDialog::error(const std::string& text, MessageIcon icon) {
  window_->messageBox(text, "Error", icon, MessageButtons::Ok);
}

// The message is written first, and any failed check puts the focus on the control at fault, shows
// a message and leaves the dialog open. Once the write succeeds the window is hidden and the mail
// is sent; from there the dialog ends whether or not the send works.
void ComposeDialog::send() {
  DialogWindow& w = *window_;
  const WriteResult written = writeContentChecked(*record_.message, content());
  switch (written.failure) {
    case WriteResult::Failure::BoxNotSplit: {
      static constexpr std::array<std::string_view, 3> kBoxNames = {"To", "Cc", "Bcc"};
      // The recipient types start at 1, so type 3 gives kToBox + 2, the Bcc box.
      const int32_t box = kToBox + written.box - 1;
      w.setFocus(box);
      w.selectAllText(box);
      error(formatStringResource(kStrInvalidRecipient, kBoxNames[static_cast<size_t>(written.box - 1)]),
            MessageIcon::Warning);
      return;
    }
    case WriteResult::Failure::NoRecipient:
      w.setFocus(kToBox);
      w.selectAllText(kToBox);
      error(std::string(stringResource(kStrNoRecipient)), MessageIcon::Warning);
      return;
    case WriteResult::Failure::SubjectRefused:
      w.setFocus(kSubjectBox);
      w.selectAllText(kSubjectBox);
      error(std::string(stringResource(kStrInvalidSubject)), MessageIcon::Warning);
      return;
    case WriteResult::Failure::RowNotAttached: {
      w.setFocus(kAttachmentList);
      // Earlier selections are dropped so that the failed row alone stands out.
      for (int32_t i = 0; i < list_.count(); ++i) w.setRowSelected(i, false);
      w.setRowSelected(written.row, true);
      w.setRowFocused(written.row);
      const AttachmentItem& row = list_.at(written.row);
      error(formatStringResource(kStrCannotAttach, fileTitleOf(row.path.value_or(""))), MessageIcon::Warning);
      return;
    }
    case WriteResult::Failure::None:
      break;
  }
  w.hide();
  SmtpSession& session = *record_.session;
  const bool sent =
      session.dialogSend(*record_.message, session.userName().has_value(), true, record_.reportProgress == 1);
  // A failed send must not look like a success: the session's error is passed on only when it is
  // negative, and otherwise the general failure code is used.
  end(sent ? COMPOSE_RESULT_SENT : (session.lastError < 0 ? session.lastError : EMAIL_ERR_FAILED));
  w.focusOwner();
}

// The question comes only when something was edited and the caller asked for it with the flag. Yes
// writes the message and ends as updated, No ends as closed with the message unchanged, and any
// other answer keeps the dialog open.
void ComposeDialog::close() {
  if (record_.modified == 1 && (record_.flags & COMPOSE_FLAG_ASK_UPDATE) != 0) {
    const MessageAnswer answer = window_->messageBox(stringResource(kStrAskUpdate), "Message Update",
                                                     MessageIcon::Warning, MessageButtons::YesNoCancel);
    if (answer == MessageAnswer::Yes) {
      // The unchecked write is used here so that a half-typed address cannot keep the dialog from
      // closing.
      writeContentUnchecked(*record_.message, content());
      end(COMPOSE_RESULT_UPDATED);
      return;
    }
    if (answer != MessageAnswer::No) return;  // Cancel, or the box closed
  }
  end(COMPOSE_RESULT_CLOSED);
}

void ComposeDialog::importFile() {
  OpenFileRequest request{
      "Import File", {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*.*"}}, false};
  const std::vector<std::string> chosen = window_->chooseFilesToOpen(request);
  // Nothing was chosen, so the body and the modified flag stay as they are.
  if (chosen.empty()) return;
  if (const auto text = importTextFile(chosen.front().c_str())) {
    // The box holds UTF-8; a file in another charset is read as unlabelled
    // bytes are, so its letters are not lost on the way in.
    window_->setText(kBodyBox, unlabelledToUtf8(*text));
    record_.modified = 1;
  } else {
    error(std::string(stringResource(kStrCannotImport)), MessageIcon::Error);
  }
}

void ComposeDialog::attachFiles() {
  OpenFileRequest request{"Attach File", {{"All Files (*.*)", "*.*"}}, true};
  for (const std::string& path : window_->chooseFilesToOpen(request)) {
    const auto directory = temp_.directory();
    // A missing directory and a failed copy both end as no row, so one test below covers them.
    auto row = directory ? attachFile(path, *directory) : std::nullopt;
    if (!row) {
      // The file could not be read or copied: say so and go on with the others.
      error(formatStringResource(kStrCannotAttach, fileTitleOf(path)), MessageIcon::Warning);
      continue;
    }
    list_.append(std::move(*row));
    record_.modified = 1;
  }
}

// Only the dialog's own state and the button image change here. The header is written from
// importance_ when the message is, on send or update.
void ComposeDialog::setImportance(int32_t importance) {
  importance_ = importance;
  window_->setToolbarImage(6, importanceLook(importance).icon);
  record_.modified = 1;
}

void ComposeDialog::dropDown(int32_t button) {
  if (button != kCmdImportanceButton) return;
  // A copy, so the check mark set on the current level is not left in the resource for the next
  // time.
  MenuItem popup = importanceMenu().items.front();
  popup.find(importanceLook(importance_).command)->flags |= kMenuChecked;
  PopupAnchor anchor{PopupAnchor::Kind::BelowButton, {}, kCmdImportanceButton};
  const auto chosen = importanceOfCommand(window_->popupMenu(popup, anchor));
  // Picking the level already set changes nothing and does not mark the dialog as modified.
  if (chosen && *chosen != importance_) setImportance(*chosen);
}

bool ComposeDialog::focusInBox() const { return isBox(window_->focusedControl()); }

void ComposeDialog::editCommand(int32_t id) {
  const int32_t focus = window_->focusedControl();
  if (!isBox(focus)) return;
  switch (id) {
    case kCmdUndo:
    case kCmdUndoButton:
      window_->undo(focus);
      break;
    case kCmdCut:
    case kCmdCutButton:
      window_->cut(focus);
      break;
    case kCmdCopy:
    case kCmdCopyButton:
      window_->copy(focus);
      break;
    // Only paste is left for the default, since command passes on just the undo, cut, copy and
    // paste ids.
    default:
      window_->paste(focus);
      break;
  }
}

void ComposeDialog::selectAll() {
  const int32_t focus = window_->focusedControl();
  if (isBox(focus)) window_->selectAllText(focus);
  if (focus == kAttachmentList) list_.selectAll();
}

void ComposeDialog::updateButtons() {
  DialogWindow& w = *window_;
  const int32_t focus = w.focusedControl();
  const bool box = isBox(focus);
  // The focus is tested first, so that only an edit box is asked about a selection or undo.
  const bool selection = box && w.hasSelection(focus);
  const std::array<std::pair<int32_t, bool>, 4> states = {{
      {kCmdUndoButton, box && w.canUndo(focus)},
      {kCmdCutButton, selection},
      {kCmdCopyButton, selection},
      {kCmdPasteButton, box && services_.clipboardHasText()},
  }};
  // A button is set only when its state differs, so a tick without a change leaves the toolbar
  // alone.
  for (const auto& [button, enabled] : states)
    if (w.buttonEnabled(button) != enabled) w.setButtonEnabled(button, enabled);
}

void ComposeDialog::timer(int32_t timerId) {
  if (timerId == kTimerButtonStates) updateButtons();
}

void ComposeDialog::editMenuOpening() {
  DialogWindow& w = *window_;
  // Everything starts disabled and is enabled again below where the focused box allows it, so no
  // state from the last opening survives.
  w.setMenuItemEnabled(kCmdUndo, false);
  w.setMenuItemEnabled(kCmdCut, false);
  w.setMenuItemEnabled(kCmdCopy, false);
  const int32_t focus = w.focusedControl();
  if (!isBox(focus)) {
    w.setMenuItemEnabled(kCmdPaste, false);
    return;
  }
  w.setMenuItemEnabled(kCmdPaste, services_.clipboardHasText());
  if (w.hasSelection(focus)) {
    w.setMenuItemEnabled(kCmdCut, true);
    w.setMenuItemEnabled(kCmdCopy, true);
  }
  if (w.canUndo(focus)) w.setMenuItemEnabled(kCmdUndo, true);
}

bool ComposeDialog::keyPressed(const KeyPress& key) {
  DialogWindow& w = *window_;
  // One press can arrive twice, first as the key going down and then as the character it produces.
  // Shortcuts act on the first; the second matters only for the tab character.
  const bool down = !key.character;
  const bool ctrlA = down && key.key == Key::A && key.ctrl;
  if (key.control >= kToBox && key.control <= kSubjectBox) {
    if (!ctrlA) return false;
    w.selectAllText(key.control);
    return true;
  }
  if (key.control == kBodyBox) {
    if (ctrlA) {
      w.selectAllText(kBodyBox);
      return true;
    }
    if (down && key.key == Key::Tab && key.shift) {
      // Shift+Tab takes two steps: the key going down sets the flag and moves the focus, then the
      // tab character that follows for the body is swallowed and clears the flag.
      tabCharPending = true;
      w.setFocus(kSubjectBox);
      return true;
    }
    if (key.character && key.key == Key::Tab && tabCharPending) {
      tabCharPending = false;
      return true;
    }
    if (down && key.alt && key.key == Key::Backspace) {
      w.undo(kBodyBox);
      return true;
    }
    return false;
  }
  if (key.control == kAttachmentList && down) {
    switch (key.key) {
      case Key::A:
        if (!key.ctrl) return false;
        list_.selectAll();
        return true;
      case Key::Tab:
        // Tab wraps round from the list to the To box, and Shift+Tab goes back to the body.
        w.setFocus(key.shift ? kBodyBox : kToBox);
        return true;
      case Key::Enter:
        openSelectedRows();
        return true;
      case Key::Delete:
        removeSelectedRows();
        return true;
      default:
        return false;
    }
  }
  return false;
}

void ComposeDialog::openSelectedRows() {
  // The row numbers are collected before the first row is opened, so the loop does not depend on
  // the selection staying put.
  for (const int32_t row : list_.selectedRows()) openRow(row);
}

void ComposeDialog::removeSelectedRows() {
  for (int32_t row = 0; row < list_.count();) {
    if (!window_->rowSelected(row)) {
      ++row;
      continue;
    }
    // The row number is not advanced after a removal, because the next row moves up into its
    // place. With rows 1 and 2 of four selected, removing 1 brings the old row 2 to 1, where it is
    // found selected and removed too. Row numbers collected beforehand would be out of step after
    // the first removal.
    list_.remove(row);
    record_.modified = 1;
  }
}

void ComposeDialog::openRow(int32_t row) {
  if (row < 0 || row >= list_.count()) return;
  const AttachmentItem& item = list_.at(row);
  if (!item.path) return;
  if (item.kind == ITEM_KIND_FILE) {
    // This opens the temporary file behind the row, the same one a later write attaches.
    services_.openWithDesktop(*item.path);
    return;
  }
  // A message file that can no longer be read opens nothing.
  auto message = readMessageRow(item);
  if (message)
    runNestedViewDialog(services_, std::make_unique<ParsedMessage>(std::move(*message)), 0, owner_);
}

void ComposeDialog::listDoubleClick(int32_t row) {
  if (row >= 0) openRow(row);
}

void ComposeDialog::listContextMenu(Point point) {
  // Taken once before the popup opens, to decide which menu is shown and which items are grayed.
  const std::vector<int32_t> selected = list_.selectedRows();
  const ListMenuState state = list_.menuState(true, selected);
  const int32_t chosen =
      window_->popupMenu(listContextPopup(state), {PopupAnchor::Kind::ListPoint, point, 0});
  // Select All and the view modes are handled by the list itself; only the choices particular to
  // composing go on to the switch.
  if (list_.takeSharedChoice(chosen)) return;
  switch (chosen) {
    case kCmdListAttach:
      command(kCmdAttachButton);
      break;
    case kCmdListOpen:
      openSelectedRows();
      break;
    case kCmdListRemove:
      removeSelectedRows();
      break;
    default:
      break;
  }
}

void ComposeDialog::resized(int32_t width, int32_t height) {
  applyResizeRule(*window_, kStretched, kBodyBox, kAttachmentList, width, height);
}

void ComposeDialog::helpRequested(int32_t id) {
  const MessageHandle* fields = record_.helpFields;
  if (fields == nullptr || fields->helpCallback == nullptr) return;
  fields->helpCallback(fields->helpData1, id, fields->helpData2);
}

std::string ComposeDialog::tooltip(int32_t button) {
  switch (button) {
    case kCmdSendButton:
      return std::string(stringResource(kStrSend));
    case kCmdAttachButton:
      return std::string(stringResource(kStrAttachFile));
    case kCmdImportanceButton:
      // The text names the current level, so it changes with each click on the button.
      return std::string(stringResource(importanceLook(importance_).tooltip));
    default:
      return editButtonTooltip(button);
  }
}

int32_t runSendDialog(SmtpSession& session, ComposedMessage& message, const MessageHandle* helpFields,
                      void* parentWindow, const char* title, uint32_t flags, SendProgressCallback callback,
                      int32_t value, WindowServicesLoader loader) {
  // Without a window system nothing is touched, not even the session.
  WindowServices* services = loader != nullptr ? loader() : nullptr;
  if (services == nullptr) return EMAIL_ERR_DIALOG_CREATE;
  ComposeDialogRecord record{&session, &message, title, flags, 0, 0, helpFields};
  // The session's progress goes back to none however the dialog ends.
  struct ProgressReset {
    // Declared before the dialog and so destroyed after it: the callback stays connected until the
    // dialog is gone. The early return above comes before this object exists and leaves the
    // session alone.
    SmtpSession& session;
    ~ProgressReset() { session.setSendProgress(nullptr, 0); }
  } reset{session};
  if (callback != nullptr) {
    // This has to be set before the dialog is constructed from the record, since send reads it
    // there.
    record.reportProgress = 1;
    session.setSendProgress(callback, value);
  }
  ComposeDialog dialog(*services, record, parentWindow);
  const int32_t result = dialog.run();
  // -1 stands for the dialog call's own failure, so a send that ended with
  // -1 reaches the caller as the dialog's failure.
  return result == EMAIL_ERR_NO_MEMORY ? EMAIL_ERR_DIALOG_FAILED : result;
}

}  // namespace kvo::dialogs

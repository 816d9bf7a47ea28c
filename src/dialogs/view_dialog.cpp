/*
 * Shows a received message in a modal dialog: headers, plain text body and a list of its
 * attachments and enclosed messages. The run functions at the end build a ViewDialogRecord and run
 * a ViewDialog on it; initialise() fills the window, and the event methods then react to commands,
 * keys, the timer and the list. Reply and forward are not carried out here: they end the dialog
 * with a result code for the caller. Attachments are written to temporary files as the list is
 * filled, while enclosed messages and multipart entities open in a nested dialog of the same
 * class.
 */
#include "dialogs/view_dialog.h"

#include <array>
#include <utility>

#include "core/ascii.h"
#include "dialogs/resize_rule.h"
#include "kvo_email.h"
#include "parse/header_access.h"
#include "parse/message_access.h"
#include "parse/message_files.h"

namespace kvo::dialogs {

namespace {

constexpr std::array<int32_t, 6> kSelectAllBoxes = {kFromBox,     kViewToBox,      kViewCcBox,
                                                    kViewDateBox, kViewSubjectBox, kViewBodyBox};
constexpr std::array<int32_t, 7> kStretched = {kFromBox,        kViewToBox,   kViewCcBox,     kViewDateBox,
                                               kViewSubjectBox, kViewBodyBox, kAttachmentList};
constexpr size_t kLongestDefaultName = 259;

// Relies on the control ids from kViewToBox to kViewBodyBox forming one unbroken range of text
// boxes; the From box lies outside the test and is checked by itself.
bool isViewBox(int32_t control) {
  return (control >= kViewToBox && control <= kViewBodyBox) || control == kFromBox;
}

// Gives "Ann (address)" when there is a name and the bare address otherwise, with "; " before each
// entry except the first. A name that is present but empty still takes the bracketed form.
void appendMailbox(std::string& text, const AddressPair& mailbox) {
  if (!text.empty()) text += "; ";
  if (mailbox.name) {
    text += *mailbox.name;
    text += " (";
    text += mailbox.address.value_or("");
    text += ')';
  } else {
    text += mailbox.address.value_or("");
  }
}

// The message that views an entity as a message of its own.
std::unique_ptr<ParsedMessage> messageOfEntity(const MimeEntity& entity) {
  auto message = std::make_unique<ParsedMessage>();
  // The cast makes this assign just the MimeEntity part of the new message; parse() must come
  // after it, as it works on what was assigned.
  static_cast<MimeEntity&>(*message) = entity;
  message->parse(false);
  return message;
}

}  // namespace

// Lists the single mailboxes first and the groups after them, whatever their order in the header.
// A group with members adds those members without its name; an empty group adds only its name. For
// From, groups are left out.
std::string renderMailboxList(const ParsedMessage& message, AddressField field) {
  const AddressList& list = message.addressList(field);
  std::string text;
  for (const AddressPair& mailbox : list.mailboxes) appendMailbox(text, mailbox);
  if (field == ADDRESS_FROM) return text;
  for (const AddressGroup& group : list.groups) {
    if (group.members.empty()) {
      if (!text.empty()) text += "; ";
      text += group.name;
      continue;
    }
    for (const AddressPair& member : group.members) appendMailbox(text, member);
  }
  return text;
}

// Cuts first and then replaces one character by one, so the result stays within
// kLongestDefaultName bytes. "a/b?.txt" becomes "a_b_.txt".
std::string sanitiseFileName(std::string_view name) {
  std::string text(name.substr(0, kLongestDefaultName));
  constexpr std::string_view kReplaced = "\\/:*?\"<>|";
  for (char& c : text)
    if (kReplaced.find(c) != std::string_view::npos) c = '_';
  return text;
}

ViewDialog::ViewDialog(WindowServices& services, ViewDialogRecord record, void* owner)
    : ModalDialog(services, viewDialogTemplate(), owner), record_(std::move(record)) {}

// Closes the window while this class is still whole. In the base destructor record_ would be gone
// and virtual calls would no longer reach the overrides here.
ViewDialog::~ViewDialog() { closeWindow(); }

void ViewDialog::initialise() {
  dressWindow(record_.title.value_or(""), viewMenu());
  DialogWindow& w = *window_;
  const uint32_t flags = record_.flags;
  if ((flags & VIEW_FLAG_SAVE_AS) != 0) w.setMenuItemEnabled(kCmdSaveMessageAs, true);
  if ((flags & VIEW_FLAG_REPLY) != 0) w.setMenuItemEnabled(kCmdReply, true);
  if ((flags & VIEW_FLAG_REPLY_ALL) != 0) w.setMenuItemEnabled(kCmdReplyAll, true);
  if ((flags & VIEW_FLAG_FORWARD) != 0) w.setMenuItemEnabled(kCmdForward, true);

  for (const int32_t box : kSelectAllBoxes) w.interceptKeys(box, false);
  w.setFocus(kViewBodyBox);

  const ToolbarResource& table = viewToolbar();
  // The buttons are copied because the resource table is constant, while their enabled state
  // depends on this record's flags.
  std::vector<ToolbarButton> buttons(table.buttons.begin(), table.buttons.end());
  for (ToolbarButton& button : buttons) {
    if (button.command == kCmdReplyButton) button.enabled = (flags & VIEW_FLAG_REPLY) != 0;
    if (button.command == kCmdReplyAllButton) button.enabled = (flags & VIEW_FLAG_REPLY_ALL) != 0;
    if (button.command == kCmdForwardButton) button.enabled = (flags & VIEW_FLAG_FORWARD) != 0;
  }
  w.buildToolbar(ToolbarResource{buttons, table.images, table.deepColour});
  // timer() refreshes the Copy button at each tick, so it follows the focus and the selection.
  w.startTimer(kTimerButtonStates, kTimerIntervalMs);

  w.prepareList(false);
  w.interceptKeys(kAttachmentList, true);

  ParsedMessage& message = *record_.message;
  w.setText(kFromBox, renderMailboxList(message, ADDRESS_FROM));
  w.setText(kViewToBox, renderMailboxList(message, ADDRESS_TO));
  w.setText(kViewCcBox, renderMailboxList(message, ADDRESS_CC));
  OwnedString date;
  if (messageDateText(message, kWithSeconds | kWithZone, date) && date && !date->empty())
    w.setText(kViewDateBox, *date);
  if (const OwnedString subject = subjectText(message); subject && !subject->empty())
    w.setText(kViewSubjectBox, *subject);
  if (const MimeEntity* body = chosenBody(message, 0, nullptr)) {
    const OwnedString subtype = bodySubtype(*body);
    // Only a plain text body is shown. For another subtype, such as html, or when no body is
    // chosen, the box is not filled; a body that cannot be decoded gives an empty text.
    if (subtype && equalsIgnoringCase(*subtype, "plain")) {
      const auto text = decodedBodyText(*body);
      w.setText(kViewBodyBox, text.value_or(""));
      releaseDecodedBody(*body);
    }
  }
  fillList();
}

// Adds attachments first, then enclosed messages. Each item keeps its index in the message, which
// can differ from its row: if attachment 1 of 0 to 2 gets no file, attachment 2 stands in row 1.
// Leaving early when there is nothing to list avoids making a temporary directory.
void ViewDialog::fillList() {
  ParsedMessage& message = *record_.message;
  const int32_t attachments = message.attachmentCount();
  const int32_t enclosed = message.encapsulatedCount();
  if (attachments == 0 && enclosed == 0) return;
  const auto directory = temp_.directory();
  for (int32_t i = 0; i < attachments; ++i) {
    const MimeEntity& entity = *message.attachmentAt(i);
    const ContentClass kind = entity.contentClass();
    const bool multipart =
        kind == ContentClass::Multipart || kind == ContentClass::Alternative || kind == ContentClass::Digest;
    // These multiparts get a row without a file and are opened in a nested dialog. A multipart
    // with another encoding, such as base64, is treated as an ordinary attachment below.
    if (multipart &&
        (entity.hasEncoding("7bit") || entity.hasEncoding("8bit") || entity.hasEncoding("binary"))) {
      AttachmentItem item{ITEM_KIND_ENTITY, i, std::string("Multipart Entity"), std::nullopt};
      RowImage image = imageForItem(item);
      list_.append({std::move(item), std::move(image)});
      continue;
    }
    // Without a directory only the rows that need a file are dropped; multipart entities and
    // enclosed messages are still listed.
    if (!directory) continue;
    const OwnedString cleaned = attachmentFileName(entity);
    const TempNames names = cleaned && !cleaned->empty() ? namesFor(*cleaned) : attachmentNames();
    const auto path = makeUniqueTempFile(*directory, names, decodedBody(entity));
    // The decoded data is needed only until the file is written, so it is released before the
    // result is tested.
    releaseDecodedBody(entity);
    // An attachment whose file cannot be made gets no row.
    if (!path) continue;
    // The row shows the name the sender gave, not the one on disk: a second "report.pdf" is stored
    // as "report1.pdf" but still listed as "report.pdf".
    OwnedString name = dispositionParameter(entity, "filename");
    if (!name || name->empty()) name = fileTitleOf(*path);
    AttachmentItem item{ITEM_KIND_FILE, i, std::move(name), *path};
    RowImage image = imageForItem(item);
    list_.append({std::move(item), std::move(image)});
  }
  for (int32_t i = 0; i < enclosed; ++i) {
    const MimeEntity& entity = *message.encapsulatedAt(i);
    // The enclosed message's own headers are inside the entity's body, so that text is split as an
    // entity of its own to find the subject. The default name is used only when there is no
    // Subject header at all.
    MimeEntity headers(entity.bodyText);
    headers.splitRawText(true);
    const auto subject = headers.headerValue("Subject");
    AttachmentItem item{ITEM_KIND_MESSAGE, i, std::string(subject.value_or("Untitled Message")),
                        std::nullopt};
    RowImage image = imageForItem(item);
    list_.append({std::move(item), std::move(image)});
  }
}

// Menu items and toolbar buttons have separate ids for the same action. The flags are tested again
// here, so a command that arrives without its flag does nothing.
void ViewDialog::command(int32_t id) {
  const uint32_t flags = record_.flags;
  switch (id) {
    case kCmdReply:
    case kCmdReplyButton:
      if ((flags & VIEW_FLAG_REPLY) != 0) end(VIEW_RESULT_REPLY);
      break;
    case kCmdReplyAll:
    case kCmdReplyAllButton:
      if ((flags & VIEW_FLAG_REPLY_ALL) != 0) end(VIEW_RESULT_REPLY_ALL);
      break;
    case kCmdForward:
    case kCmdForwardButton:
      if ((flags & VIEW_FLAG_FORWARD) != 0) end(VIEW_RESULT_FORWARD);
      break;
    case kCmdClose:
    case kCmdCancel:
      end(VIEW_RESULT_CLOSED);
      break;
    case kCmdSaveMessageAs:
      if ((flags & VIEW_FLAG_SAVE_AS) != 0) saveMessageAs();
      break;
    case kCmdCopy:
    case kCmdCopyButton:
      // With the focus outside the text boxes, for example in the attachment list, there is
      // nothing to copy.
      if (const int32_t focus = window_->focusedControl(); isViewBox(focus)) window_->copy(focus);
      break;
    case kCmdSelectAll:
      selectAll();
      break;
    default:
      break;
  }
}

void ViewDialog::selectAll() {
  const int32_t focus = window_->focusedControl();
  if (isViewBox(focus)) window_->selectAllText(focus);
  if (focus == kAttachmentList) list_.selectAll();
}

bool ViewDialog::copyAllowed() const {
  const int32_t focus = window_->focusedControl();
  return isViewBox(focus) && window_->hasSelection(focus);
}

void ViewDialog::timer(int32_t timerId) {
  if (timerId != kTimerButtonStates) return;
  const bool enabled = copyAllowed();
  // Compares first, so a tick without a change leaves the button alone.
  if (window_->buttonEnabled(kCmdCopyButton) != enabled) window_->setButtonEnabled(kCmdCopyButton, enabled);
}

// Copy is switched off and then on again if allowed, so its state is decided afresh each time the
// menu opens.
void ViewDialog::editMenuOpening() {
  window_->setMenuItemEnabled(kCmdCopy, false);
  if (copyAllowed()) window_->setMenuItemEnabled(kCmdCopy, true);
}

// Returns true just for the keys it acted on: Ctrl+A in a text box or the list, and Enter in the
// list. Character input is passed over first.
bool ViewDialog::keyPressed(const KeyPress& key) {
  if (key.character) return false;
  if (isViewBox(key.control) && key.key == Key::A && key.ctrl) {
    window_->selectAllText(key.control);
    return true;
  }
  if (key.control != kAttachmentList) return false;
  if (key.key == Key::A && key.ctrl) {
    list_.selectAll();
    return true;
  }
  if (key.key == Key::Enter) {
    openSelectedRows();
    return true;
  }
  return false;
}

// The selection is read once, before the first row opens. Nested dialogs are modal, so the next
// row waits until the previous dialog has ended.
void ViewDialog::openSelectedRows() {
  for (const int32_t row : list_.selectedRows()) openRow(row);
}

// Rows out of range are ignored. A file goes to the desktop; the other kinds are looked up in the
// message by item.index, and if no message results, nothing opens.
void ViewDialog::openRow(int32_t row) {
  if (row < 0 || row >= list_.count()) return;
  const AttachmentItem& item = list_.at(row);
  ParsedMessage& message = *record_.message;
  std::unique_ptr<ParsedMessage> nested;
  switch (item.kind) {
    case ITEM_KIND_FILE:
      if (item.path) services_.openWithDesktop(*item.path);
      return;
    case ITEM_KIND_MESSAGE:
      nested = encapsulatedMessage(message, item.index);
      break;
    default:
      if (const MimeEntity* entity = message.attachmentAt(item.index)) nested = messageOfEntity(*entity);
      break;
  }
  // The nested result is dropped, so an action that ended that dialog would reach no caller; the
  // kViewActionFlags bits are therefore cleared. The nested dialog gets this dialog's owner, not
  // this window.
  if (nested) runNestedViewDialog(services_, std::move(nested), record_.flags & ~kViewActionFlags, owner_);
}

void ViewDialog::listDoubleClick(int32_t row) {
  if (row >= 0) openRow(row);
}

// The menu is built from the selection as it was before the popup. The list helper gets the choice
// first, and what it does not take is handled here: Open covers all selected rows, Save As just
// the first, and only if it is a file.
void ViewDialog::listContextMenu(Point point) {
  const std::vector<int32_t> selected = list_.selectedRows();
  const ListMenuState state = list_.menuState(false, selected);
  const int32_t chosen =
      window_->popupMenu(listContextPopup(state), {PopupAnchor::Kind::ListPoint, point, 0});
  if (list_.takeSharedChoice(chosen)) return;
  switch (chosen) {
    case kCmdListOpen:
      openSelectedRows();
      break;
    case kCmdListSaveAs:
      if (!selected.empty() && list_.at(selected.front()).kind == ITEM_KIND_FILE)
        saveAttachment(selected.front());
      break;
    default:
      break;
  }
}

// Saves the content held by the message, not the temporary file, so changes made to that file are
// not included. The caller has already checked that the row is a file.
void ViewDialog::saveAttachment(int32_t row) {
  const AttachmentItem& item = list_.at(row);
  SaveFileRequest request{
      "Save Attachment", {{"All Files (*.*)", "*.*"}}, sanitiseFileName(item.name.value_or("")), ""};
  const auto path = window_->chooseFileToSave(request);
  if (!path) return;
  // A failed save is not shown; the dialog stays as it was.
  if (auto entity = attachmentCopy(*record_.message, item.index))
    saveEntityContent(*entity, path->c_str(), true);
}

// The subject, made fit for a file name, is the suggested name; without a subject the suggestion
// is empty.
void ViewDialog::saveMessageAs() {
  const OwnedString subject = subjectText(*record_.message);
  SaveFileRequest request{"Save Message As",
                          {{"Email Message (*.eml)", "*.eml"}},
                          subject && !subject->empty() ? sanitiseFileName(*subject) : std::string(),
                          "eml"};
  const auto path = window_->chooseFileToSave(request);
  if (path) saveParsedMessage(*record_.message, path->c_str(), true);
}

void ViewDialog::resized(int32_t width, int32_t height) {
  applyResizeRule(*window_, kStretched, kViewBodyBox, kAttachmentList, width, height);
}

// Names the three buttons special to this dialog and leaves the others to editButtonTooltip.
std::string ViewDialog::tooltip(int32_t button) {
  switch (button) {
    case kCmdReplyButton:
      return std::string(stringResource(kStrReply));
    case kCmdReplyAllButton:
      return std::string(stringResource(kStrReplyAll));
    case kCmdForwardButton:
      return std::string(stringResource(kStrForward));
    default:
      return editButtonTooltip(button);
  }
}

// Runs a dialog that owns its message, titled with the subject, or "Untitled" when that is missing
// or empty.
int32_t runNestedViewDialog(WindowServices& services, std::unique_ptr<ParsedMessage> message, uint32_t flags,
                            void* owner) {
  OwnedString subject = subjectText(*message);
  ViewDialogRecord record;
  record.title = subject && !subject->empty() ? std::move(subject) : OwnedString("Untitled");
  record.flags = flags;
  // The plain pointer must be taken before the move below empties message. The object itself stays
  // where it is, so the pointer remains valid.
  record.message = message.get();
  record.ownsMessage = 1;
  record.ownedMessage = std::move(message);
  ViewDialog dialog(services, std::move(record), owner);
  return dialog.run();
}

// The message is only borrowed, so it must outlive this call. A null loader, or one that yields no
// services, gives EMAIL_ERR_DIALOG_CREATE before any dialog is made.
int32_t runViewDialog(ParsedMessage& message, void* parentWindow, const char* title, uint32_t flags,
                      WindowServicesLoader loader) {
  WindowServices* services = loader != nullptr ? loader() : nullptr;
  if (services == nullptr) return EMAIL_ERR_DIALOG_CREATE;
  ViewDialogRecord record;
  record.message = &message;
  record.title = ownedFrom(title);
  record.flags = flags;
  ViewDialog dialog(*services, std::move(record), parentWindow);
  return dialog.run();
}

// Works like runViewDialog, but first turns the entity into a message, which the record owns and
// which goes away with the dialog.
int32_t runEntityViewDialog(const MimeEntity& entity, void* parentWindow, const char* title, uint32_t flags,
                            WindowServicesLoader loader) {
  WindowServices* services = loader != nullptr ? loader() : nullptr;
  if (services == nullptr) return EMAIL_ERR_DIALOG_CREATE;
  ViewDialogRecord record;
  record.title = ownedFrom(title);
  record.flags = flags;
  record.ownedMessage = messageOfEntity(entity);
  record.message = record.ownedMessage.get();
  record.ownsMessage = 1;
  ViewDialog dialog(*services, std::move(record), parentWindow);
  return dialog.run();
}

}  // namespace kvo::dialogs

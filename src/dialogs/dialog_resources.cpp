/*
 * Holds the two dialogs' layouts, menus, toolbars, strings and icon names as constant data and
 * hands them out through lookup functions. The control, button, image, string and icon tables are
 * compile-time arrays, which the templates and toolbars expose as spans without copying. Menus
 * hold vectors, so small builder functions assemble them the first time their accessor is called.
 * What the accessors return is shared and const, so a state that changes while a dialog is open,
 * such as a grayed or checked item, has to be kept in the caller's own copy.
 */
#include "dialogs/dialog_resources.h"

#include <array>

namespace kvo::dialogs {

namespace {

constexpr uint32_t kLabelStyle = kStyleVisible | kStyleGroup | kStyleCentreVertically;
constexpr uint32_t kComposeBoxStyle = kStyleVisible | kStyleBorder | kStyleTabStop | kStyleAutoHScroll;
// Unlike the compose boxes these have no border, but they keep the tab stop so that their text can
// be reached by keyboard and copied.
constexpr uint32_t kViewBoxStyle = kStyleVisible | kStyleReadOnly | kStyleTabStop | kStyleAutoHScroll;
constexpr uint32_t kToolbarStyle = kStyleTooltips | kStyleFlatButtons | kStyleTextBesideImage;
constexpr uint32_t kListStyle =
    kStyleVisible | kStyleBorder | kStyleTabStop | kStyleClientEdge | kStyleIconView;

// Rows step by 16 units (20, 36, 52, 68, then the body at 84). Boxes end at 38 + 260 = 298, as do
// the body and the list at 7 + 291, which leaves a margin of 7 in the 305 wide template. The array
// size is written out: a count larger than the list would add zeroed controls with identifier 0.
constexpr std::array<ControlTemplate, 11> kComposeControls = {{
    {kToolbar, ControlKind::Toolbar, "", 0, 0, 6, 6, kToolbarStyle},
    {kToLabel, ControlKind::Label, "To:", 7, 20, 26, 13, kLabelStyle},
    {kToBox, ControlKind::Edit, "", 38, 20, 260, 13, kComposeBoxStyle},
    {kCcLabel, ControlKind::Label, "Cc:", 7, 36, 26, 13, kLabelStyle},
    {kCcBox, ControlKind::Edit, "", 38, 36, 260, 13, kComposeBoxStyle},
    {kBccLabel, ControlKind::Label, "Bcc:", 7, 52, 26, 13, kLabelStyle},
    {kBccBox, ControlKind::Edit, "", 38, 52, 260, 13, kComposeBoxStyle},
    {kSubjectLabel, ControlKind::Label, "Subject:", 7, 68, 26, 13, kLabelStyle},
    {kSubjectBox, ControlKind::Edit, "", 38, 68, 260, 13, kComposeBoxStyle},
    {kBodyBox, ControlKind::Edit, "", 7, 84, 291, 99,
     kStyleVisible | kStyleMultiLine | kStyleVScroll | kStyleBorder | kStyleTabStop},
    {kAttachmentList, ControlKind::ListView, "List1", 7, 186, 291, 40, kListStyle},
}};

// Header rows step by 11 units here, so the body starts at 79 instead of 84; with height 104 it
// still ends at 183, as in the compose table, and the list keeps the same place in both dialogs.
constexpr std::array<ControlTemplate, 13> kViewControls = {{
    {kToolbar, ControlKind::Toolbar, "", 0, 0, 6, 6, kToolbarStyle},
    {kFromLabel, ControlKind::Label, "From:", 7, 20, 26, 13, kLabelStyle},
    {kFromBox, ControlKind::Edit, "", 38, 23, 260, 12, kViewBoxStyle},
    {kToLabel, ControlKind::Label, "To:", 7, 31, 26, 13, kLabelStyle},
    {kViewToBox, ControlKind::Edit, "", 38, 34, 260, 12, kViewBoxStyle},
    {kCcLabel, ControlKind::Label, "Cc:", 7, 42, 26, 13, kLabelStyle},
    {kViewCcBox, ControlKind::Edit, "", 38, 45, 260, 12, kViewBoxStyle},
    {kViewDateLabel, ControlKind::Label, "Date:", 7, 53, 26, 13, kLabelStyle},
    {kViewDateBox, ControlKind::Edit, "", 38, 56, 260, 12, kViewBoxStyle},
    {kSubjectLabel, ControlKind::Label, "Subject:", 7, 64, 26, 13, kLabelStyle},
    {kViewSubjectBox, ControlKind::Edit, "", 38, 67, 260, 12, kViewBoxStyle},
    {kViewBodyBox, ControlKind::Edit, "", 7, 79, 291, 104,
     kStyleVisible | kStyleMultiLine | kStyleReadOnly | kStyleVScroll | kStyleBorder | kStyleTabStop |
         kStyleWindowColour},
    {kAttachmentList, ControlKind::ListView, "List1", 7, 186, 291, 40, kListStyle},
}};

// The text is held as a view, not copied, so it must outlive the menu; the string literals passed
// here do.
MenuItem item(std::string_view text, int32_t command, uint32_t flags = 0) {
  return MenuItem{text, command, flags, {}};
}
MenuItem separator() { return MenuItem{"", 0, kMenuSeparator, {}}; }
MenuItem popup(std::string_view text, std::vector<MenuItem> items) {
  return MenuItem{text, 0, kMenuPopup, std::move(items)};
}

MenuItem composeFilePopup() {
  return popup("&File", {item("S&end", kCmdSend), separator(), item("&Import File...", kCmdImportFile),
                         separator(), item("&Close\tAlt+F4", kCmdClose)});
}

// Cut, Copy and Paste start grayed in both dialogs; only the initial state of Undo differs, so the
// caller passes it.
MenuItem editPopup(uint32_t undoFlags) {
  return popup(
      "&Edit",
      {item("&Undo\tCtrl+Z", kCmdUndo, undoFlags), separator(), item("Cu&t\tCtrl+X", kCmdCut, kMenuGrayed),
       item("&Copy\tCtrl+C", kCmdCopy, kMenuGrayed), item("&Paste\tCtrl+V", kCmdPaste, kMenuGrayed),
       separator(), item("Select A&ll\tCtrl+A", kCmdSelectAll)});
}

MenuItem viewModePopup() {
  return popup("View", {item("Large Icons", kCmdViewLargeIcons), item("Small Icons", kCmdViewSmallIcons),
                        item("List", kCmdViewList)});
}

// The first number indexes kComposeImages, so the two tables must change together; separators take
// -1 and use up no image. Button commands differ from those of the matching menu items
// (kCmdSendButton is 1010, kCmdSend is 40002), so a handler has to accept both.
constexpr std::array<ToolbarButton, 10> kComposeButtons = {{
    {0, kCmdSendButton, kButtonAutoSize, true, "Send"},
    {-1, 0, kButtonSeparator, true, ""},
    {1, kCmdUndoButton, kButtonAutoSize, true, ""},
    {2, kCmdCutButton, kButtonAutoSize, true, ""},
    {3, kCmdCopyButton, kButtonAutoSize, true, ""},
    {4, kCmdPasteButton, kButtonAutoSize, true, ""},
    {-1, 0, kButtonSeparator, true, ""},
    {5, kCmdAttachButton, kButtonAutoSize, true, ""},
    {-1, 0, kButtonSeparator, true, ""},
    {6, kCmdImportanceButton, kButtonDropDown | kButtonAutoSize, true, ""},
}};
constexpr std::array<std::string_view, 7> kComposeImages = {
    "SendIcon", "UndoIcon", "CutIcon", "CopyIcon", "PasteIcon", "AttachIcon", "NormImpIcon"};

// Image numbers belong to kViewImages and not to the compose list: Undo is 3 here but 1 there.
// Copy is the one button that starts enabled.
constexpr std::array<ToolbarButton, 8> kViewButtons = {{
    {0, kCmdReplyButton, kButtonAutoSize, false, "Reply"},
    {1, kCmdReplyAllButton, kButtonAutoSize, false, "Reply to All"},
    {2, kCmdForwardButton, kButtonAutoSize, false, "Forward"},
    {-1, 0, kButtonSeparator, true, ""},
    {3, kCmdUndoButton, kButtonAutoSize, false, ""},
    {4, kCmdCutButton, kButtonAutoSize, false, ""},
    {5, kCmdCopyButton, kButtonAutoSize, true, ""},
    {6, kCmdPasteButton, kButtonAutoSize, false, ""},
}};
constexpr std::array<std::string_view, 7> kViewImages = {
    "ReplyIcon", "ReplyAllIcon", "ForwardIcon", "UndoIcon", "CutIcon", "CopyIcon", "PasteIcon"};

struct StringEntry {
  int32_t id;
  std::string_view text;
};
// Found by identifier, not by position, since the numbers have gaps (2 is followed by 5).
constexpr std::array<StringEntry, 18> kStrings = {{
    {kStrSend, "Send"},
    {kStrAttachFile, "Attach File"},
    {kStrNoRecipient, "There must be at least one valid address in the To, Cc, or Bcc box."},
    {kStrInvalidRecipient, "An invalid recipient address is specified in the %s box."},
    {kStrCannotAttach, "Unable to attach the file (%s)."},
    {kStrAskUpdate, "Do you want to update message?"},
    {kStrUndo, "Undo"},
    {kStrCut, "Cut"},
    {kStrCopy, "Copy"},
    {kStrPaste, "Paste"},
    {kStrImportanceHigh, "Importance: High"},
    {kStrImportanceNormal, "Importance: Normal"},
    {kStrImportanceLow, "Importance: Low"},
    {kStrCannotImport, "Unable to import file."},
    {kStrReply, "Reply"},
    {kStrReplyAll, "Reply to All"},
    {kStrForward, "Forward"},
    {kStrInvalidSubject, "The text in the Subject box cannot be sent."},
}};

// Holds the names used by both image lists, plus the dialog icon and the low and high importance
// icons, which are in neither list.
constexpr std::array<IconResource, 13> kIcons = {{
    {"MsgDlgIcon", 32, 16},
    {"SendIcon", 16, 16},
    {"UndoIcon", 16, 16},
    {"CutIcon", 16, 16},
    {"CopyIcon", 16, 16},
    {"PasteIcon", 16, 16},
    {"AttachIcon", 16, 16},
    {"LowImpIcon", 16, 16},
    {"NormImpIcon", 16, 16},
    {"HighImpIcon", 16, 16},
    {"ReplyIcon", 16, 16},
    {"ReplyAllIcon", 16, 16},
    {"ForwardIcon", 16, 16},
}};

}  // namespace

// Identifiers are unique only within one template: 1002 finds the Bcc box in the compose template
// and the Date box in the view template. The result points into the table itself, and is null when
// the identifier is absent.
const ControlTemplate* DialogTemplate::control(int32_t id) const {
  for (const ControlTemplate& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

const DialogTemplate& composeDialogTemplate() {
  static const DialogTemplate dialog{"CompDlg", 305, 233, "MS Sans Serif", 8, kComposeControls};
  return dialog;
}

const DialogTemplate& viewDialogTemplate() {
  static const DialogTemplate dialog{"ViewDlg", 305, 233, "MS Sans Serif", 8, kViewControls};
  return dialog;
}

// Depth first, the item itself before its children. Separators and popups both carry command 0, so
// the flag test keeps them from matching, while a popup's children are still searched. The first
// match wins: commands such as kCmdListSelectAll occur in all four list popups, so start from the
// popup that is meant.
MenuItem* MenuItem::find(int32_t id) {
  if (command == id && (flags & (kMenuSeparator | kMenuPopup)) == 0) return this;
  for (MenuItem& child : items)
    if (MenuItem* found = child.find(id)) return found;
  return nullptr;
}

// The shared search writes nothing, so casting const away alters no item, and the result is const
// again on return.
const MenuItem* MenuItem::find(int32_t id) const { return const_cast<MenuItem*>(this)->find(id); }

const MenuResource& composeMenu() {
  static const MenuResource menu{"CompDlgMenu", {composeFilePopup(), editPopup(0)}};
  return menu;
}

// Help is a plain top-level item, not a popup, so code walking the top level can't assume that
// each entry has children.
const MenuResource& composeMenuWithHelp() {
  static const MenuResource menu{"CompDlgMenu2", {composeFilePopup(), editPopup(0), item("&Help", kCmdHelp)}};
  return menu;
}

const MenuResource& importanceMenu() {
  static const MenuResource menu{
      "ImportanceMenu",
      {popup("Importance", {item("Low", kCmdImportanceLow), item("Normal", kCmdImportanceNormal),
                            item("High", kCmdImportanceHigh)})}};
  return menu;
}

// The popups are picked by position, so their order must match the kListPopup constants:
// kListPopupViewOnFile is 3, the last one here. Only the compose pair offers attaching and
// removing, and only the view pair's file popup offers Save As.
const MenuResource& listViewMenu() {
  static const MenuResource menu{
      "ListViewMenu",
      {popup("CompDlg_NotOnFile", {item("Attach File...", kCmdListAttach), separator(),
                                   item("Select All", kCmdListSelectAll), separator(), viewModePopup()}),
       popup("CompDlg_OnFile",
             {item("Open", kCmdListOpen), separator(), item("Attach File...", kCmdListAttach),
              item("Remove", kCmdListRemove), separator(), item("Select All", kCmdListSelectAll), separator(),
              viewModePopup()}),
       popup("ViewDlg_NotOnFile", {item("Select All", kCmdListSelectAll), separator(), viewModePopup()}),
       popup("ViewDlg_OnFile", {item("Open", kCmdListOpen), item("Save As...", kCmdListSaveAs), separator(),
                                item("Select All", kCmdListSelectAll), separator(), viewModePopup()})}};
  return menu;
}

// Only Close and Select All start enabled; the other commands are grayed until the dialog's copy
// of the menu says otherwise.
const MenuResource& viewMenu() {
  static const MenuResource menu{
      "ViewDlgMenu",
      {popup("&File", {item("Save As...", kCmdSaveMessageAs, kMenuGrayed), separator(),
                       item("&Close\tAlt+F4", kCmdClose)}),
       editPopup(kMenuGrayed),
       popup("&Actions", {item("&Reply\tCtrl+R", kCmdReply, kMenuGrayed),
                          item("Reply to A&ll\tCtrl+Shift+R", kCmdReplyAll, kMenuGrayed),
                          item("&Forward\tCtrl+F", kCmdForward, kMenuGrayed)})}};
  return menu;
}

const ToolbarResource& composeToolbar() {
  static const ToolbarResource toolbar{kComposeButtons, kComposeImages, true};
  return toolbar;
}

const ToolbarResource& viewToolbar() {
  static const ToolbarResource toolbar{kViewButtons, kViewImages, false};
  return toolbar;
}

// An unknown number gives an empty view whose data pointer is null, so use its size and don't pass
// it on as a C string.
std::string_view stringResource(int32_t id) {
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) return entry.text;
  return {};
}

// Replaces the first "%s" only, and the inserted text is not scanned again, so a file title
// containing "%s" stays as it is. For example, kStrInvalidRecipient with "Cc" ends in "specified
// in the Cc box." A string without the marker is returned unchanged, and an unknown number gives
// an empty string.
std::string formatStringResource(int32_t id, std::string_view argument) {
  std::string text(stringResource(id));
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

std::span<const IconResource> iconResources() { return kIcons; }

}  // namespace kvo::dialogs

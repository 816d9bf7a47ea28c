#pragma once
// The dialogs' resources as data: the two dialog templates, the menus, the
// toolbar button tables, the string table and the icon names. A window module
// draws from these and nothing else, so every text the user sees is here.
//
// Positions are dialog units (x, y, width, height); the window module maps
// them to pixels (a dialog unit is a quarter of the average character width
// horizontally and an eighth of the character height vertically, for the
// template's font).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::dialogs {

// ---- control identifiers -------------------------------------------------
// Compose dialog boxes; the view dialog reuses 1000 to 1004 for its own boxes
// (To, Cc, Date, Subject, body) and adds the From box 1013.
inline constexpr int32_t kToBox = 1000;
inline constexpr int32_t kCcBox = 1001;
inline constexpr int32_t kBccBox = 1002;  // view dialog: Date box
inline constexpr int32_t kSubjectBox = 1003;
inline constexpr int32_t kBodyBox = 1004;
inline constexpr int32_t kToLabel = 1005;  // its left edge is the resize margin
inline constexpr int32_t kCcLabel = 1006;
inline constexpr int32_t kBccLabel = 1007;
inline constexpr int32_t kSubjectLabel = 1008;
inline constexpr int32_t kToolbar = 1009;
inline constexpr int32_t kFromLabel = 1012;  // view dialog
inline constexpr int32_t kFromBox = 1013;    // view dialog
inline constexpr int32_t kAttachmentList = 1017;
// The view dialog's names for the boxes it shares with the compose numbering.
inline constexpr int32_t kViewToBox = 1000;
inline constexpr int32_t kViewCcBox = 1001;
inline constexpr int32_t kViewDateBox = 1002;
inline constexpr int32_t kViewSubjectBox = 1003;
inline constexpr int32_t kViewBodyBox = 1004;
inline constexpr int32_t kViewDateLabel = 1007;

// ---- command identifiers -------------------------------------------------
inline constexpr int32_t kCmdCancel = 2;  // Escape and the window's close box
// Toolbar buttons.
inline constexpr int32_t kCmdSendButton = 1010;
inline constexpr int32_t kCmdAttachButton = 1011;
inline constexpr int32_t kCmdUndoButton = 1012;
inline constexpr int32_t kCmdCutButton = 1013;
inline constexpr int32_t kCmdCopyButton = 1014;
inline constexpr int32_t kCmdPasteButton = 1015;
inline constexpr int32_t kCmdImportanceButton = 1016;
inline constexpr int32_t kCmdReplyButton = 1018;
inline constexpr int32_t kCmdReplyAllButton = 1019;
inline constexpr int32_t kCmdForwardButton = 1020;
// Menu items.
inline constexpr int32_t kCmdSend = 40002;
inline constexpr int32_t kCmdClose = 40004;
inline constexpr int32_t kCmdCut = 40005;
inline constexpr int32_t kCmdCopy = 40006;
inline constexpr int32_t kCmdPaste = 40007;
inline constexpr int32_t kCmdSelectAll = 40008;
inline constexpr int32_t kCmdUndo = 40009;
inline constexpr int32_t kCmdImportanceLow = 40010;
inline constexpr int32_t kCmdImportanceNormal = 40011;
inline constexpr int32_t kCmdImportanceHigh = 40012;
inline constexpr int32_t kCmdListAttach = 40013;
inline constexpr int32_t kCmdListSelectAll = 40014;
inline constexpr int32_t kCmdViewLargeIcons = 40015;
inline constexpr int32_t kCmdViewSmallIcons = 40016;
inline constexpr int32_t kCmdViewList = 40017;
inline constexpr int32_t kCmdListOpen = 40018;
inline constexpr int32_t kCmdListRemove = 40019;
inline constexpr int32_t kCmdImportFile = 40020;
inline constexpr int32_t kCmdListSaveAs = 40021;
inline constexpr int32_t kCmdReply = 40022;
inline constexpr int32_t kCmdReplyAll = 40023;
inline constexpr int32_t kCmdForward = 40024;
inline constexpr int32_t kCmdSaveMessageAs = 40025;
inline constexpr int32_t kCmdHelp = 40027;

inline constexpr int32_t kTimerButtonStates = 1;
inline constexpr int32_t kTimerIntervalMs = 100;

// ---- dialog templates ----------------------------------------------------
enum class ControlKind : int32_t { Toolbar, Label, Edit, ListView };

// Control styles (bits). What each means for the window module is in the
// comment; the template tables below combine them as the dialogs need.
inline constexpr uint32_t kStyleVisible = 0x1;             // shown at creation
inline constexpr uint32_t kStyleGroup = 0x2;               // starts a keyboard group
inline constexpr uint32_t kStyleCentreVertically = 0x4;    // label text centred vertically
inline constexpr uint32_t kStyleBorder = 0x8;              // thin border
inline constexpr uint32_t kStyleTabStop = 0x10;            // reached with Tab
inline constexpr uint32_t kStyleAutoHScroll = 0x20;        // one-line box scrolls sideways
inline constexpr uint32_t kStyleMultiLine = 0x40;          // several lines, Enter makes a new line
inline constexpr uint32_t kStyleVScroll = 0x80;            // vertical scroll bar
inline constexpr uint32_t kStyleReadOnly = 0x100;          // text can be selected and copied, not edited
inline constexpr uint32_t kStyleClientEdge = 0x200;        // sunken edge
inline constexpr uint32_t kStyleIconView = 0x400;          // list shows large icons
inline constexpr uint32_t kStyleTooltips = 0x800;          // toolbar asks for tooltips
inline constexpr uint32_t kStyleFlatButtons = 0x1000;      // toolbar buttons without a raised frame
inline constexpr uint32_t kStyleTextBesideImage = 0x2000;  // toolbar text right of the image
// A read-only box drawn with the window colour like an editable one (the view
// body); other read-only boxes keep the dialog's colour.
inline constexpr uint32_t kStyleWindowColour = 0x4000;

struct ControlTemplate {
  int32_t id;
  ControlKind kind;
  std::string_view text;
  int32_t x, y, width, height;  // dialog units
  uint32_t style;
};

// Dialog styles: caption, system menu, sizing border, minimize and maximize
// boxes. Both templates have all of them, an empty caption and no menu; the
// caption, the icon and the menu are set when the dialog opens.
struct DialogTemplate {
  std::string_view name;  // "CompDlg", "ViewDlg"
  int32_t width, height;  // dialog units
  std::string_view fontName;
  int32_t fontPoints;
  std::span<const ControlTemplate> controls;

  const ControlTemplate* control(int32_t id) const;
};

const DialogTemplate& composeDialogTemplate();
const DialogTemplate& viewDialogTemplate();

// ---- menus ---------------------------------------------------------------
inline constexpr uint32_t kMenuSeparator = 0x1;
inline constexpr uint32_t kMenuGrayed = 0x2;   // shown disabled
inline constexpr uint32_t kMenuPopup = 0x4;    // opens items
inline constexpr uint32_t kMenuChecked = 0x8;  // radio check mark

// "\t" in a text separates a key label, shown right-aligned; there is no
// accelerator behind it. "&" marks the mnemonic letter.
struct MenuItem {
  std::string_view text;  // empty for a separator
  int32_t command = 0;    // 0 for separators and popups
  uint32_t flags = 0;
  std::vector<MenuItem> items;  // a popup's items

  // The item with that command, here or below; null when none.
  MenuItem* find(int32_t id);
  const MenuItem* find(int32_t id) const;
};

struct MenuResource {
  std::string_view name;
  std::vector<MenuItem> items;  // top-level entries: popups, or plain items such as "&Help"
};

// "CompDlgMenu", "CompDlgMenu2" (with "&Help"), "ImportanceMenu",
// "ListViewMenu" (four popups by position) and "ViewDlgMenu".
const MenuResource& composeMenu();
const MenuResource& composeMenuWithHelp();
const MenuResource& importanceMenu();
const MenuResource& listViewMenu();
const MenuResource& viewMenu();

// Positions in "ListViewMenu".
inline constexpr int32_t kListPopupComposeNotOnFile = 0;
inline constexpr int32_t kListPopupComposeOnFile = 1;
inline constexpr int32_t kListPopupViewNotOnFile = 2;
inline constexpr int32_t kListPopupViewOnFile = 3;

// ---- toolbars ------------------------------------------------------------
inline constexpr uint32_t kButtonSeparator = 0x1;
inline constexpr uint32_t kButtonAutoSize = 0x2;  // as wide as its content
inline constexpr uint32_t kButtonDropDown = 0x4;  // with an arrow that opens a menu

struct ToolbarButton {
  int32_t image;  // index into the toolbar's image list; -1 for a separator
  int32_t command;
  uint32_t style;
  bool enabled;           // false: created disabled (grayed)
  std::string_view text;  // shown beside the image; empty for none
};

struct ToolbarResource {
  std::span<const ToolbarButton> buttons;
  // Icon names in image-list order (16 by 16, with a mask). The compose
  // toolbar's last image is the importance icon, chosen when it opens.
  std::span<const std::string_view> images;
  bool deepColour;  // 32-bit colour (compose) or the default depth (view)
};

const ToolbarResource& composeToolbar();
// The view toolbar as a table; the Reply, Reply to All and Forward buttons'
// enabled states follow the dialog's flags when it is built.
const ToolbarResource& viewToolbar();

// ---- string table and icons ----------------------------------------------
inline constexpr int32_t kStrSend = 1;
inline constexpr int32_t kStrAttachFile = 2;
inline constexpr int32_t kStrNoRecipient = 5;
inline constexpr int32_t kStrInvalidRecipient = 6;  // "%s": "To", "Cc" or "Bcc"
inline constexpr int32_t kStrCannotAttach = 7;      // "%s": the file title
inline constexpr int32_t kStrAskUpdate = 9;
inline constexpr int32_t kStrUndo = 10;
inline constexpr int32_t kStrCut = 11;
inline constexpr int32_t kStrCopy = 12;
inline constexpr int32_t kStrPaste = 13;
inline constexpr int32_t kStrImportanceHigh = 14;
inline constexpr int32_t kStrImportanceNormal = 15;
inline constexpr int32_t kStrImportanceLow = 16;
inline constexpr int32_t kStrCannotImport = 17;
inline constexpr int32_t kStrReply = 18;
inline constexpr int32_t kStrReplyAll = 19;
inline constexpr int32_t kStrForward = 20;
inline constexpr int32_t kStrInvalidSubject = 21;

// The string of that number; empty for a number the table does not hold.
std::string_view stringResource(int32_t id);
// The string with its one "%s" replaced by argument.
std::string formatStringResource(int32_t id, std::string_view argument);

struct IconResource {
  std::string_view name;
  int32_t size;     // 32 or 16 pixels square
  int32_t colours;  // 16
};
// "MsgDlgIcon" (32 by 32) and the 16 by 16 toolbar and importance icons.
std::span<const IconResource> iconResources();
inline constexpr std::string_view kMessageIcon = "MsgDlgIcon";

}  // namespace kvo::dialogs

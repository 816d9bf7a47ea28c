#pragma once
// What the dialog logic asks of a window system, and what a window system
// tells the logic back. The logic (compose and view dialogs) is written
// against these two interfaces only; the window module implements
// WindowServices and DialogWindow, and the tests implement them with a
// scripted fake.
//
// Threading: every call happens on the thread that called the dialog
// function, inside the modal loop. Calls from DialogWindow into DialogEvents
// are never re-entered for the same dialog, except through the nested modal
// loops the logic itself starts (a view dialog opened from a row).
//
// Identifiers are those of dialog_resources.h: control ids for boxes, the
// list and the toolbar; command ids for menu items and toolbar buttons.
//
// Texts cross these interfaces as bytes; the window module shows them as
// UTF-8 and hands back what the user typed as UTF-8.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/dialog_resources.h"

namespace kvo::dialogs {

inline constexpr int32_t kNoControl = -1;

struct Point {
  int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A control's rectangle in pixels, in the dialog's client coordinates.
struct Rect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t right() const { return left + width; }
  int32_t bottom() const { return top + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The image that a list row gets, in both the large and the small image list.
struct RowImage {
  enum class Source : int32_t {
    // The desktop's icon for a file of that name, by its extension only; the
    // file need not exist. When none can be had, any generic file icon.
    FileName,
    // One of the library's own icons (iconResources()), e.g. "MsgDlgIcon".
    Resource,
  };
  Source source = Source::FileName;
  std::string name;
  friend bool operator==(const RowImage&, const RowImage&) = default;
};

// List view modes (the numbers are those the view menu maps to).
enum class ListViewMode : int32_t { LargeIcons = 0, SmallIcons = 2, List = 3 };

enum class MessageIcon : int32_t { Warning, Error };
enum class MessageButtons : int32_t { Ok, YesNoCancel };
enum class MessageAnswer : int32_t { Ok, Yes, No, Cancel };

// A file-type filter of a file chooser: "Text Files (*.txt)" with "*.txt".
struct FileFilter {
  std::string_view label;
  std::string_view pattern;
};

struct OpenFileRequest {
  std::string_view title;
  std::vector<FileFilter> filters;  // the first one is selected
  bool multiple = false;            // several files may be chosen
  // Always: the chosen files must exist; no read-only check box.
};

struct SaveFileRequest {
  std::string_view title;
  std::vector<FileFilter> filters;    // the first one is selected
  std::string defaultName;            // proposed file name, may be empty
  std::string_view defaultExtension;  // added when the user types none ("eml"), may be empty
  // Always: the directory must exist; no read-only check box; confirm before
  // replacing an existing file (the logic then overwrites it).
};

// Where a popup menu opens.
struct PopupAnchor {
  enum class Kind : int32_t {
    ListPoint,    // at point, given in the attachment list's own coordinates
    BelowButton,  // below the toolbar button `button`, keeping its rectangle free
  };
  Kind kind = Kind::ListPoint;
  Point point;
  int32_t button = 0;
};

enum class Key : int32_t { A, Tab, Enter, Delete, Backspace, Other };

// A key as the control that has the focus receives it, before the control
// acts on it. `character` is false for the key going down and true for a
// typed character (only Tab characters need reporting).
struct KeyPress {
  int32_t control = kNoControl;
  Key key = Key::Other;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool character = false;
};

// Implemented by the logic; called by the window module. No call throws:
// the logic catches what its handlers throw and ends the dialog itself.
class DialogEvents {
 public:
  virtual ~DialogEvents() = default;
  // A menu item was chosen, a toolbar button (not a drop-down arrow) clicked,
  // Escape pressed or the close box clicked (kCmdCancel). The close box and
  // Escape never close the window by themselves: only endDialog does.
  virtual void command(int32_t id) = 0;
  // The user changed the text of a box (typing, cut, paste, undo).
  virtual void boxChanged(int32_t control) = 0;
  // The arrow of a drop-down toolbar button was clicked.
  virtual void dropDown(int32_t button) = 0;
  // A timer started with DialogWindow::startTimer fired.
  virtual void timer(int32_t timerId) = 0;
  // The "&Edit" popup of the menu bar is about to open: the logic sets its
  // items' enabled states now.
  virtual void editMenuOpening() = 0;
  // A key reached a control on which interceptKeys was called. True: the
  // logic consumed it and the control must not see it.
  virtual bool keyPressed(const KeyPress& key) = 0;
  // Double-click in the attachment list: on row `row`, or -1 on empty space.
  virtual void listDoubleClick(int32_t row) = 0;
  // Right-click (or the context-menu key) in the attachment list, at a point
  // in the list's coordinates.
  virtual void listContextMenu(Point point) = 0;
  // The client area got a new size (also once before the dialog is shown).
  virtual void resized(int32_t width, int32_t height) = 0;
  // F1, on the control (or menu item) with that identifier.
  virtual void helpRequested(int32_t id) = 0;
  // The tooltip of a toolbar button; asked each time it is shown.
  virtual std::string tooltip(int32_t button) = 0;
};

// One dialog window, made from a template. Created hidden; the logic sets it
// up, then calls runModal. Destroying the object destroys the window and
// whatever it holds (image lists, icons); the logic deletes files itself.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // ---- the window
  virtual void setCaption(std::string_view text) = 0;
  virtual void setIcon(std::string_view iconName) = 0;  // the large window icon
  // Replaces the menu bar. Items keep the flags given (kMenuGrayed).
  virtual void setMenu(const MenuResource& menu) = 0;
  virtual void setMenuItemEnabled(int32_t command, bool enabled) = 0;
  virtual void setTopmost() = 0;  // stays above other windows; not moved or sized
  // Runs the modal loop: shows the window (disabling its owner) and returns
  // the value given to endDialog. Returns kModalFailed when the loop could not
  // run at all.
  static constexpr int32_t kModalFailed = -1;
  virtual int32_t runModal() = 0;
  // Ends the modal loop once the current event has been handled.
  virtual void endDialog(int32_t result) = 0;
  virtual void hide() = 0;
  // Gives the keyboard focus to the window that owns the dialog (its parent),
  // when there is one.
  virtual void focusOwner() = 0;

  // ---- focus and boxes (edit controls)
  virtual void setFocus(int32_t control) = 0;
  // The control with the keyboard focus, or kNoControl.
  virtual int32_t focusedControl() const = 0;
  // Setting a text from the logic need not report boxChanged.
  virtual void setText(int32_t control, std::string_view text) = 0;
  virtual std::string text(int32_t control) const = 0;
  virtual void selectAllText(int32_t control) = 0;
  virtual bool hasSelection(int32_t control) const = 0;  // non-empty selection
  virtual bool canUndo(int32_t control) const = 0;
  virtual void undo(int32_t control) = 0;
  virtual void cut(int32_t control) = 0;
  virtual void copy(int32_t control) = 0;
  virtual void paste(int32_t control) = 0;
  // From now on keys for that control go to DialogEvents::keyPressed first.
  // With wantAllKeys, Tab and Enter are not used for focus moves or the
  // default button while the control has the focus: they reach the control
  // (and keyPressed).
  virtual void interceptKeys(int32_t control, bool wantAllKeys) = 0;

  // ---- geometry (pixels, client coordinates)
  virtual Rect controlRect(int32_t control) const = 0;
  virtual void setControlRect(int32_t control, Rect rect) = 0;

  // ---- toolbar (control kToolbar)
  // Builds the buttons and their image list (images in the order given; every
  // name is one of iconResources()), sizes the toolbar to its content, shows
  // drop-down arrows and shows the toolbar.
  virtual void buildToolbar(const ToolbarResource& toolbar) = 0;
  virtual void autosizeToolbar() = 0;
  virtual void setButtonEnabled(int32_t button, bool enabled) = 0;
  virtual bool buttonEnabled(int32_t button) const = 0;
  // Replaces image `image` of the toolbar's image list and redraws.
  virtual void setToolbarImage(int32_t image, std::string_view iconName) = 0;

  // ---- attachment list (control kAttachmentList)
  // Auto-arrange, empty large and small image lists (deepColour: 32-bit).
  virtual void prepareList(bool deepColour) = 0;
  // Adds one image to each image list and a row at the end showing text and
  // that image (image number = row number).
  virtual void appendRow(std::string_view text, const RowImage& image) = 0;
  // Removes the row and image `row` from both image lists; rows after it keep
  // their old image numbers until setRowImage.
  virtual void removeRow(int32_t row) = 0;
  virtual void setRowImage(int32_t row, int32_t image) = 0;
  virtual int32_t rowCount() const = 0;
  virtual bool rowSelected(int32_t row) const = 0;
  virtual void setRowSelected(int32_t row, bool selected) = 0;
  virtual void setRowFocused(int32_t row) = 0;  // the focus rectangle, not the keyboard focus
  virtual void setListViewMode(ListViewMode mode) = 0;

  // ---- popups and message boxes
  // Shows a popup with these items (flags as given: grayed, radio-checked),
  // waits, and returns the chosen command, 0 when dismissed. Nothing is sent
  // to DialogEvents::command.
  virtual int32_t popupMenu(const MenuItem& popup, const PopupAnchor& anchor) = 0;
  virtual MessageAnswer messageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                                   MessageButtons buttons) = 0;

  // ---- file choosers (owned by this window)
  // The full paths of the chosen files, in the order chosen; empty when
  // cancelled.
  virtual std::vector<std::string> chooseFilesToOpen(const OpenFileRequest& request) = 0;
  // The full path chosen, or none when cancelled.
  virtual std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) = 0;

  // ---- timer
  // timer(timerId) every intervalMs until stopTimer or the window goes.
  virtual void startTimer(int32_t timerId, int32_t intervalMs) = 0;
  virtual void stopTimer(int32_t timerId) = 0;
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // Bumped when these interfaces change, so that a stale window module is
  // refused rather than called wrongly.
  static constexpr uint32_t kInterfaceVersion = 1;

  // Creates the dialog window of that template, hidden, owned by `owner` (the
  // caller's native window, or null for the desktop). Events go to `events`,
  // which outlives the window. Null when the window cannot be created.
  virtual std::unique_ptr<DialogWindow> createDialog(const DialogTemplate& dialog, DialogEvents& events,
                                                     void* owner) = 0;
  virtual bool clipboardHasText() = 0;
  // Opens the file with the desktop's application for its type; does not
  // wait, and the outcome is not reported. The file came from a message: it
  // is a document to show, never a program to run (it is created without
  // execute permission; do not add it, and do not launch it as a program).
  virtual void openWithDesktop(const std::string& path) = 0;
};

}  // namespace kvo::dialogs

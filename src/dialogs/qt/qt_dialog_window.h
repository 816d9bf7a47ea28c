/*
 * Puts a Qt Widgets dialog behind the DialogWindow interface, so that dialog classes such as
 * ViewDialog work with integer control ids, row numbers and plain strings instead of widgets.
 * Calls come in through the overrides, and what the user does goes out through the DialogEvents
 * given to the constructor. The id maps serve both directions: control() leads from an id to its
 * widget, controlOf() from a Qt object back to an id. ViewDialog builds the toolbar and prepares
 * the list before it touches buttons or rows.
 */
#pragma once
// One dialog window drawn with Qt Widgets from a dialog template.
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "dialogs/window_services.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QWindow;

namespace kvo::dialogs::qt {

class DialogFrame;

// QObject is a private base: members can pass this object to Qt as an event filter, while outside
// code cannot treat the window as a QObject. Without Q_OBJECT the class can declare no signals or
// slots of its own.
class QtDialogWindow final : public DialogWindow, private QObject {
 public:
  QtDialogWindow(const DialogTemplate& dialog, DialogEvents& events, void* owner);
  ~QtDialogWindow() override;

  // For the tests and screenshots: the Qt dialog behind this window.
  QDialog* dialog() const;

  void setCaption(std::string_view text) override;
  void setIcon(std::string_view iconName) override;
  void setMenu(const MenuResource& menu) override;
  void setMenuItemEnabled(int32_t command, bool enabled) override;
  void setTopmost() override;
  int32_t runModal() override;
  void endDialog(int32_t result) override;
  void hide() override;
  void focusOwner() override;

  void setFocus(int32_t control) override;
  int32_t focusedControl() const override;
  void setText(int32_t control, std::string_view text) override;
  std::string text(int32_t control) const override;
  void selectAllText(int32_t control) override;
  bool hasSelection(int32_t control) const override;
  bool canUndo(int32_t control) const override;
  void undo(int32_t control) override;
  void cut(int32_t control) override;
  void copy(int32_t control) override;
  void paste(int32_t control) override;
  // Asks for key presses in a control to be reported. ViewDialog passes false for its text boxes,
  // where it handles Ctrl+A, and true for the attachment list, where it handles Enter as well.
  void interceptKeys(int32_t control, bool wantAllKeys) override;

  Rect controlRect(int32_t control) const override;
  void setControlRect(int32_t control, Rect rect) override;

  void buildToolbar(const ToolbarResource& toolbar) override;
  void autosizeToolbar() override;
  void setButtonEnabled(int32_t button, bool enabled) override;
  bool buttonEnabled(int32_t button) const override;
  void setToolbarImage(int32_t image, std::string_view iconName) override;

  void prepareList(bool deepColour) override;
  void appendRow(std::string_view text, const RowImage& image) override;
  void removeRow(int32_t row) override;
  void setRowImage(int32_t row, int32_t image) override;
  int32_t rowCount() const override;
  bool rowSelected(int32_t row) const override;
  void setRowSelected(int32_t row, bool selected) override;
  void setRowFocused(int32_t row) override;
  void setListViewMode(ListViewMode mode) override;

  int32_t popupMenu(const MenuItem& popup, const PopupAnchor& anchor) override;
  MessageAnswer messageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                           MessageButtons buttons) override;

  std::vector<std::string> chooseFilesToOpen(const OpenFileRequest& request) override;
  // ViewDialog takes an empty result as "no file chosen" and saves nothing.
  std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) override;

  void startTimer(int32_t timerId, int32_t intervalMs) override;
  void stopTimer(int32_t timerId) override;

 private:
  friend class DialogFrame;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void buildControls(const DialogTemplate& dialog);
  QWidget* makeControl(const ControlTemplate& c);
  QWidget* makeToolbar(const ControlTemplate& c);
  QWidget* makeLabel(const ControlTemplate& c);
  QWidget* makeEdit(const ControlTemplate& c);
  QWidget* makeList();
  QWidget* control(int32_t id) const;
  QLineEdit* lineBox(int32_t id) const;
  QPlainTextEdit* textBox(int32_t id) const;
  int32_t controlOf(const QObject* object) const;
  void addMenuItems(QMenu* menu, const std::vector<MenuItem>& items, bool bindKeys);
  bool keyEvent(int32_t control, QKeyEvent* event);
  void helpKey();
  void boxEdited(int32_t control);
  void applyRowImage(int32_t row, int32_t image);

  DialogEvents& events_;
  void* owner_;
  // DialogFrame is only declared in this header, and unique_ptr needs the full type to delete it,
  // so the destructor must be defined where DialogFrame is complete.
  std::unique_ptr<DialogFrame> frame_;
  QWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QListWidget* list_ = nullptr;
  std::map<int32_t, QWidget*> controls_;
  // A control stored with false is not the same as one that is absent. Look ids up with find:
  // operator[] would add a false entry for an unknown control.
  std::map<int32_t, bool> intercepted_;  // control -> wantAllKeys
  std::map<int32_t, QAction*> menuActions_;
  struct Button {
    int32_t command;
    int32_t image;
    QToolButton* widget;
    bool dropDown;
  };
  std::vector<Button> buttons_;
  std::vector<QIcon> toolbarImages_;
  std::vector<QIcon> rowImages_;
  std::map<int32_t, QTimer*> timers_;
  // A width of 100 units at the default 6 is 100 * 6 / 4 = 150 pixels; a height of 40 units at 13
  // is 40 * 13 / 8 = 65 pixels.
  int32_t dialogUnitX_ = 6;   // pixels per 4 horizontal dialog units
  int32_t dialogUnitY_ = 13;  // pixels per 8 vertical dialog units
  int32_t clientWidth_ = 0, clientHeight_ = 0;
  int32_t result_ = 0;
  bool ended_ = false;
  bool settingText_ = false;
};

// The icon shown for a file of that name, by its extension.
QIcon fileTypeIcon(const QString& name);
// One of the library's own icons.
QIcon resourceIcon(std::string_view name);

}  // namespace kvo::dialogs::qt

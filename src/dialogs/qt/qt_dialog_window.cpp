/*
 * Shows a dialog template as Qt widgets and passes what the user does to the dialog logic through
 * DialogEvents. The constructor builds the frame, the client area and the controls; the logic then
 * fills them by control id, and runModal() reports the size and enters the modal loop. Input
 * travels the other way: signals and the event filter turn Qt events into calls on events_, and
 * the logic answers by calling back into the window. endDialog() stores the result and stops the
 * loop, which lets runModal() return it. The control, button, menu and timer tables point to
 * objects that live under frame_, so their entries are valid only while it exists.
 */
#include "qt_dialog_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace kvo::dialogs::qt {

namespace {

// A string_view need not end in a zero byte, so the length goes along explicitly.
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// The top-level dialog: Escape and the close box become the cancel command,
// and only endDialog closes it.
class DialogFrame final : public QDialog {
 public:
  DialogFrame(QtDialogWindow& window, QWidget* parent) : QDialog(parent), window_(window) {}
  // QDialog calls this on Escape. The base version is left out, so the dialog stays open until the
  // logic calls endDialog(), whose done() does not come back through here.
  void reject() override { window_.events_.command(kCmdCancel); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // An accepted close event would hide the window before the logic has decided; ignoring it
    // leaves the decision to the cancel command.
    event->ignore();
    window_.events_.command(kCmdCancel);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Key presses that the focused control leaves unhandled travel up to the frame, so F1 works
    // from any control that does not use it.
    if (event->key() == Qt::Key_F1) {
      window_.helpKey();
      return;
    }
    QDialog::keyPressEvent(event);
  }

 private:
  QtDialogWindow& window_;
};

namespace {

// A toolbar button whose drop-down arrow reports to the logic instead of
// opening a menu of its own.
class ToolButton final : public QToolButton {
 public:
  ToolButton(DialogEvents& events, int32_t command, QWidget* parent)
      : QToolButton(parent), events_(events), command_(command) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (popupMode() == QToolButton::MenuButtonPopup && event->button() == Qt::LeftButton) {
      QStyleOptionToolButton option;
      // The style can only place the arrow when it knows the button's present size and features,
      // which initStyleOption() fills in.
      initStyleOption(&option);
      const QRect arrow =
          style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
      if (arrow.contains(event->position().toPoint())) {
        // Returning without the base call keeps Qt from opening the placeholder menu that
        // buildToolbar() attaches. A press beside the arrow goes on to the base class and ends as
        // an ordinary click.
        events_.dropDown(command_);
        return;
      }
    }
    QToolButton::mousePressEvent(event);
  }

 private:
  DialogEvents& events_;
  int32_t command_;
};

// Splits "&Close\tAlt+F4" into the text and its key.
struct MenuText {
  QString text;
  QKeySequence keys;
};

// For "&Close\tAlt+F4" the tab is at index 6: left(6) gives "&Close" and mid(7) gives "Alt+F4".
// Without a tab the whole text is the label and the key sequence stays empty, which addMenuItems()
// takes as no shortcut.
MenuText splitMenuText(std::string_view text) {
  const QString all = qs(text);
  const qsizetype tab = all.indexOf('\t');
  if (tab < 0) return {all, {}};
  return {all.left(tab), QKeySequence::fromString(all.mid(tab + 1), QKeySequence::PortableText)};
}

// Qt reports Shift+Tab as a key of its own, Backtab. It becomes Tab here, and keyEvent() puts the
// shift flag back.
Key keyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_A:
      return Key::A;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return Key::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Key::Enter;
    case Qt::Key_Delete:
      return Key::Delete;
    case Qt::Key_Backspace:
      return Key::Backspace;
    default:
      return Key::Other;
  }
}

// Name filters as Qt spells them: "Text Files (*.txt)", where "*.*" means
// every file, dotted or not.
QStringList nameFilters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const FileFilter& filter : filters) {
    QString label = qs(filter.label);
    // The label's own pattern list is cut off and rebuilt from the pattern field. "Text Files
    // (*.txt)" with the pattern "*.txt;*.log" becomes "Text Files (*.txt *.log)", since Qt
    // separates patterns with spaces and filters by what stands in the brackets.
    const qsizetype paren = label.indexOf(" (");
    if (paren >= 0) label = label.left(paren);
    QStringList patterns = qs(filter.pattern).split(';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == "*.*") pattern = "*";
    }
    out << label + " (" + patterns.join(' ') + ")";
  }
  return out;
}

}  // namespace

QIcon resourceIcon(std::string_view name) { return QIcon(":/kvo/" + qs(name)); }

QIcon fileTypeIcon(const QString& name) {
  // Matching by extension looks at the name alone, so the file need not exist or be readable.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  // The choice falls from the exact type's theme icon to the generic one, and to the built-in icon
  // when the theme has neither.
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = resourceIcon("FileIcon");
  return icon;
}

QtDialogWindow::QtDialogWindow(const DialogTemplate& dialog, DialogEvents& events, void* owner)
    : events_(events), owner_(owner) {
  // The parent stays null when there is no owner or when the id belongs to no widget of this
  // process; runModal() deals with the second case.
  QWidget* parent = nullptr;
  // A window of this very process (a Qt host) becomes the real parent.
  if (owner != nullptr) parent = QWidget::find(reinterpret_cast<WId>(owner));
  frame_ = std::make_unique<DialogFrame>(*this, parent);
  frame_->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  frame_->setObjectName(qs(dialog.name));
  frame_->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(frame_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(frame_.get());
  menuBar_->setVisible(false);
  layout->setMenuBar(menuBar_);
  client_ = new QWidget(frame_.get());
  client_->setObjectName("client");
  layout->addWidget(client_, 1);
  client_->installEventFilter(this);

  // Dialog units from the template font's metrics: a quarter of the
  // average character width, an eighth of the character height.
  QFont font = QApplication::font();
  if (dialog.fontPoints > 0) font.setPointSize(dialog.fontPoints + 1);
  frame_->setFont(font);
  const QFontMetrics metrics(font);
  const QString sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The sample has 52 letters, so dividing by 26 gives twice the average width, and adding 1
  // before halving rounds to the nearest pixel. An advance of 338 gives 13, then 14 / 2 = 7 for an
  // average of 6.5. A template width of 200 units then becomes 200 * 7 / 4 = 350 pixels.
  dialogUnitX_ = (metrics.horizontalAdvance(sample) / 26 + 1) / 2;
  dialogUnitY_ = metrics.height();
  clientWidth_ = dialog.width * dialogUnitX_ / 4;
  clientHeight_ = dialog.height * dialogUnitY_ / 8;
  // Comes last because placing the controls needs client_ and both dialog units.
  buildControls(dialog);
}

QtDialogWindow::~QtDialogWindow() {
  // Timers and the client's filter are silenced first, so that neither a late tick nor a resize
  // during teardown calls the logic. Resetting frame_ then deletes the child widgets and timers
  // with it.
  for (auto& [id, timer] : timers_) timer->stop();
  client_->removeEventFilter(this);
  frame_.reset();
}

QDialog* QtDialogWindow::dialog() const { return frame_.get(); }

QWidget* QtDialogWindow::makeToolbar(const ControlTemplate& c) {
  toolbar_ = new QToolBar(client_);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle((c.style & kStyleTextBesideImage) != 0 ? Qt::ToolButtonTextBesideIcon
                                                                      : Qt::ToolButtonIconOnly);
  return toolbar_;
}

QWidget* QtDialogWindow::makeLabel(const ControlTemplate& c) {
  auto* label = new QLabel(qs(c.text), client_);
  label->setAlignment(Qt::AlignLeft |
                      ((c.style & kStyleCentreVertically) != 0 ? Qt::AlignVCenter : Qt::AlignTop));
  return label;
}

QWidget* QtDialogWindow::makeEdit(const ControlTemplate& c) {
  const bool readOnly = (c.style & kStyleReadOnly) != 0;
  const int32_t id = c.id;
  QWidget* widget = nullptr;
  if ((c.style & kStyleMultiLine) != 0) {
    auto* box = new QPlainTextEdit(client_);
    box->setReadOnly(readOnly);
    // Tab leaves a multi-line box by default; interceptKeys() reverses this for boxes whose logic
    // wants every key.
    box->setTabChangesFocus(true);
    box->setVerticalScrollBarPolicy((c.style & kStyleVScroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAsNeeded);
    // The text stays selectable by mouse and keyboard, so a read-only box can still be copied
    // from.
    if (readOnly) box->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Qt emits this signal for program changes as well as typing; boxEdited() filters out those
    // made by setText().
    QObject::connect(box, &QPlainTextEdit::textChanged, this, [this, id] { boxEdited(id); });
    widget = box;
  } else {
    auto* box = new QLineEdit(client_);
    box->setReadOnly(readOnly);
    box->setFrame((c.style & (kStyleBorder | kStyleClientEdge)) != 0);
    QObject::connect(box, &QLineEdit::textChanged, this, [this, id] { boxEdited(id); });
    widget = box;
  }
  // A read-only box takes the window's background colour unless its template style asks for the
  // colour of an editable one.
  if (readOnly && (c.style & kStyleWindowColour) == 0) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    widget->setPalette(palette);
  }
  // A control without the tab stop style can still be focused by a click, but the keyboard walk
  // passes it by.
  widget->setFocusPolicy((c.style & kStyleTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
  return widget;
}

QWidget* QtDialogWindow::makeList() {
  list_ = new QListWidget(client_);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setMovement(QListView::Static);
  list_->setResizeMode(QListView::Adjust);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Tab moves on to the next control instead of stepping through the rows.
  list_->setTabKeyNavigation(false);
  QObject::connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The signal gives viewport coordinates. They are converted to the list's own, because
    // popupMenu() maps an anchor point to the screen from the list widget, not from its viewport.
    const QPoint inList = list_->viewport()->mapTo(list_, at);
    events_.listContextMenu({inList.x(), inList.y()});
  });
  // Mouse events of a scrolling view arrive at its viewport, so the double-click filter has to sit
  // there and not on the list.
  list_->viewport()->installEventFilter(this);
  return list_;
}

QWidget* QtDialogWindow::makeControl(const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::Toolbar:
      return makeToolbar(c);
    case ControlKind::Label:
      return makeLabel(c);
    case ControlKind::Edit:
      return makeEdit(c);
    case ControlKind::ListView:
      return makeList();
  }
  return nullptr;
}

void QtDialogWindow::buildControls(const DialogTemplate& dialog) {
  for (const ControlTemplate& c : dialog.controls) {
    const QRect place(c.x * dialogUnitX_ / 4, c.y * dialogUnitY_ / 8, c.width * dialogUnitX_ / 4,
                      c.height * dialogUnitY_ / 8);
    QWidget* widget = makeControl(c);
    if (widget == nullptr) continue;
    widget->setObjectName(QString::number(c.id));
    // A label keeps its whole text: this font may be wider for its size
    // than the one the template was measured with.
    QRect rect = place;
    if (c.kind == ControlKind::Label) rect.setWidth(std::max(rect.width(), widget->sizeHint().width()));
    widget->setGeometry(rect);
    widget->setVisible((c.style & kStyleVisible) != 0);
    // From here on the id is the key to the control: the text, focus and geometry calls look it up
    // in this table.
    controls_[c.id] = widget;
  }
  // Tab order follows the template order, as the keyboard walks controls.
  QWidget* previous = nullptr;
  for (const ControlTemplate& c : dialog.controls) {
    if ((c.style & kStyleTabStop) == 0) continue;
    // This is a second pass because setTabOrder() links two existing widgets. Each tab stop is
    // chained to the one before it, and controls that are no tab stop do not break the chain.
    QWidget* widget = control(c.id);
    if (widget == nullptr) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

QWidget* QtDialogWindow::control(int32_t id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

// The cast gives null both for an unknown id and for a control of another kind. Callers can
// therefore try lineBox() and textBox() in turn, and at most one of them matches.
QLineEdit* QtDialogWindow::lineBox(int32_t id) const { return qobject_cast<QLineEdit*>(control(id)); }

QPlainTextEdit* QtDialogWindow::textBox(int32_t id) const {
  return qobject_cast<QPlainTextEdit*>(control(id));
}

int32_t QtDialogWindow::controlOf(const QObject* object) const {
  // Focus and events may belong to an inner part of a control, such as the viewport of a text box,
  // so the search climbs through the parents until it meets a known control. It gives up at the
  // frame, and a null object yields kNoControl at once.
  for (; object != nullptr && object != frame_.get(); object = object->parent())
    for (const auto& [id, widget] : controls_)
      if (widget == object) return id;
  return kNoControl;
}

// ---- the window

void QtDialogWindow::setCaption(std::string_view text) { frame_->setWindowTitle(qs(text)); }

void QtDialogWindow::setIcon(std::string_view iconName) { frame_->setWindowIcon(resourceIcon(iconName)); }

// Fills a menu recursively, for the menu bar as well as for popups. bindKeys is false for popups:
// their actions live only as long as the popup, and a second action with the same shortcut in one
// window would make the key ambiguous.
void QtDialogWindow::addMenuItems(QMenu* menu, const std::vector<MenuItem>& items, bool bindKeys) {
  for (const MenuItem& item : items) {
    if ((item.flags & kMenuSeparator) != 0) {
      menu->addSeparator();
      continue;
    }
    const MenuText text = splitMenuText(item.text);
    if ((item.flags & kMenuPopup) != 0) {
      QMenu* sub = menu->addMenu(text.text);
      addMenuItems(sub, item.items, bindKeys);
      continue;
    }
    QAction* action = menu->addAction(text.text);
    // The command travels in the action's data, where setMenu(), popupMenu() and the F1 handling
    // read it back. Submenu entries carry none and so read as 0.
    action->setData(item.command);
    action->setEnabled((item.flags & kMenuGrayed) == 0);
    if ((item.flags & kMenuChecked) != 0) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (bindKeys && !text.keys.isEmpty()) {
      // The label is a promise: the key does what the item does.
      action->setShortcut(text.keys);
      action->setShortcutContext(Qt::WindowShortcut);
      // An action in a closed menu has to belong to the window as well for its shortcut to work
      // there.
      frame_->addAction(action);
    }
  }
  // The filter lets F1 on an open menu ask for help on the highlighted item. An open menu takes
  // the keyboard, so the frame's own key handler would not see it.
  menu->installEventFilter(this);
}

void QtDialogWindow::setMenu(const MenuResource& menu) {
  for (QAction* action : menuBar_->actions()) frame_->removeAction(action);
  menuBar_->clear();
  menuActions_.clear();
  for (const MenuItem& item : menu.items) {
    const MenuText text = splitMenuText(item.text);
    if ((item.flags & kMenuPopup) != 0) {
      QMenu* popup = menuBar_->addMenu(text.text);
      addMenuItems(popup, item.items, true);
      // The Edit menu is recognised by its full text including the ampersand, so a template that
      // changes this label also loses the editMenuOpening() call, the logic's notice that the menu
      // is about to show.
      if (item.text == "&Edit")
        QObject::connect(popup, &QMenu::aboutToShow, this, [this] { events_.editMenuOpening(); });
    } else {
      QAction* action = menuBar_->addAction(text.text);
      action->setData(item.command);
      action->setEnabled((item.flags & kMenuGrayed) == 0);
    }
  }
  // Every command item, however deep, by its command.
  const QList<QAction*> top = menuBar_->actions();
  // An explicit stack replaces recursion: a submenu is swapped for its children until only command
  // items are left. It works from the back, so when two items share a command, the one nearest the
  // start of the menu is visited last and stays in menuActions_. Both still report the command
  // when chosen.
  std::vector<QAction*> pending(top.begin(), top.end());
  while (!pending.empty()) {
    QAction* action = pending.back();
    pending.pop_back();
    if (QMenu* sub = action->menu()) {
      for (QAction* child : sub->actions()) pending.push_back(child);
      continue;
    }
    if (action->isSeparator()) continue;
    const int32_t command = action->data().toInt();
    menuActions_[command] = action;
    QObject::connect(action, &QAction::triggered, this, [this, command] { events_.command(command); });
  }
  menuBar_->setVisible(!menu.items.empty());
}

// Reaches menu bar items only; a popup's items take their state from the flags given to
// popupMenu(). Unknown commands are ignored.
void QtDialogWindow::setMenuItemEnabled(int32_t command, bool enabled) {
  const auto found = menuActions_.find(command);
  if (found != menuActions_.end()) found->second->setEnabled(enabled);
}

void QtDialogWindow::setTopmost() { frame_->setWindowFlag(Qt::WindowStaysOnTopHint, true); }

int32_t QtDialogWindow::runModal() {
  // Without an application object there is no event loop to run.
  if (QCoreApplication::instance() == nullptr) return kModalFailed;
  frame_->resize(clientWidth_, clientHeight_ + (menuBar_->isVisible() ? menuBar_->sizeHint().height() : 0));
  // Activating the layout gives client_ its real size now, before the window is shown, so the
  // logic arranges the controls for the size the user will first see.
  frame_->layout()->activate();
  events_.resized(client_->width(), client_->height());
  QWindow* foreign = nullptr;
  if (owner_ != nullptr && frame_->parentWidget() == nullptr) {
    // Another toolkit's window (an X window id): stay above it.
    foreign = QWindow::fromWinId(reinterpret_cast<WId>(owner_));
    if (foreign != nullptr) {
      // windowHandle() is null until the native window exists, and asking for winId() creates it.
      frame_->winId();
      if (QWindow* handle = frame_->windowHandle()) handle->setTransientParent(foreign);
    }
  }
  // Set-up or the resize call just made may already have ended the dialog. That done() came before
  // the loop, so it could not stop an exec() started now, and the dialog would appear after its
  // result was settled.
  if (ended_) {
    delete foreign;
    return result_;
  }
  frame_->setWindowModality(Qt::ApplicationModal);
  frame_->exec();
  delete foreign;
  // A loop that finishes without endDialog() has no result of its own, so this reports failure
  // instead of the initial value.
  return ended_ ? result_ : kModalFailed;
}

// The result is kept here and not in QDialog's return code, so done() gets the same value whatever
// the outcome. Both fields are set first, because runModal() reads them as soon as the loop
// returns.
void QtDialogWindow::endDialog(int32_t result) {
  result_ = result;
  ended_ = true;
  frame_->done(QDialog::Accepted);
}

void QtDialogWindow::hide() { frame_->setVisible(false); }

void QtDialogWindow::focusOwner() {
  // Only an owner from this process is a parent widget; for any other owner this does nothing.
  if (QWidget* parent = frame_->parentWidget()) parent->activateWindow();
}

// ---- focus and boxes

void QtDialogWindow::setFocus(int32_t id) {
  if (QWidget* widget = control(id)) widget->setFocus(Qt::OtherFocusReason);
}

int32_t QtDialogWindow::focusedControl() const {
  QWidget* focus = QApplication::focusWidget();
  // While another window or no window is active, the frame still remembers which child had its
  // focus, and that one counts.
  if (focus == nullptr || focus->window() != frame_.get()) focus = frame_->focusWidget();
  return controlOf(focus);
}

// Replaces the text without reporting it as a user's edit: Qt emits textChanged during the call,
// and boxEdited() drops it while settingText_ is set. For both kinds of edit box Qt also clears
// the undo history, so canUndo() is false afterwards.
void QtDialogWindow::setText(int32_t id, std::string_view text) {
  settingText_ = true;
  if (QLineEdit* line = lineBox(id))
    line->setText(qs(text));
  else if (QPlainTextEdit* box = textBox(id))
    box->setPlainText(qs(text));
  else if (auto* label = qobject_cast<QLabel*>(control(id)))
    label->setText(qs(text));
  settingText_ = false;
}

std::string QtDialogWindow::text(int32_t id) const {
  if (QLineEdit* line = lineBox(id)) return utf8(line->text());
  if (QPlainTextEdit* box = textBox(id)) return utf8(box->toPlainText());
  if (auto* label = qobject_cast<QLabel*>(control(id))) return utf8(label->text());
  // An unknown id, or a control without text such as the list, gives an empty string.
  return {};
}

void QtDialogWindow::boxEdited(int32_t id) {
  if (!settingText_) events_.boxChanged(id);
}

void QtDialogWindow::selectAllText(int32_t id) {
  if (QLineEdit* line = lineBox(id)) line->selectAll();
  if (QPlainTextEdit* box = textBox(id)) box->selectAll();
}

bool QtDialogWindow::hasSelection(int32_t id) const {
  if (QLineEdit* line = lineBox(id)) return line->hasSelectedText();
  if (QPlainTextEdit* box = textBox(id)) return box->textCursor().hasSelection();
  return false;
}

bool QtDialogWindow::canUndo(int32_t id) const {
  // A read-only box reports no undo whatever its history holds.
  if (QLineEdit* line = lineBox(id)) return !line->isReadOnly() && line->isUndoAvailable();
  if (QPlainTextEdit* box = textBox(id)) return !box->isReadOnly() && box->document()->isUndoAvailable();
  return false;
}

void QtDialogWindow::undo(int32_t id) {
  if (QLineEdit* line = lineBox(id)) line->undo();
  if (QPlainTextEdit* box = textBox(id)) box->undo();
}

void QtDialogWindow::cut(int32_t id) {
  if (QLineEdit* line = lineBox(id)) line->cut();
  if (QPlainTextEdit* box = textBox(id)) box->cut();
}

void QtDialogWindow::copy(int32_t id) {
  if (QLineEdit* line = lineBox(id)) line->copy();
  if (QPlainTextEdit* box = textBox(id)) box->copy();
}

void QtDialogWindow::paste(int32_t id) {
  if (QLineEdit* line = lineBox(id)) line->paste();
  if (QPlainTextEdit* box = textBox(id)) box->paste();
}

// Routes the control's key presses to keyPressed() before Qt handles them. The entry in
// intercepted_ marks the control as watched, even when its value is false; the value itself tells
// whether the logic wants Tab as well, in which case Tab must no longer move the focus out of a
// multi-line box.
void QtDialogWindow::interceptKeys(int32_t id, bool wantAllKeys) {
  QWidget* widget = control(id);
  if (widget == nullptr) return;
  intercepted_[id] = wantAllKeys;
  if (QPlainTextEdit* box = textBox(id)) box->setTabChangesFocus(!wantAllKeys);
  widget->installEventFilter(this);
}

bool QtDialogWindow::keyEvent(int32_t id, QKeyEvent* event) {
  KeyPress key;
  key.control = id;
  key.key = keyOf(event->key());
  const Qt::KeyboardModifiers mods = event->modifiers();
  key.ctrl = (mods & Qt::ControlModifier) != 0;
  // Backtab already implies Shift, so the flag is set even if the event does not carry the
  // modifier.
  key.shift = (mods & Qt::ShiftModifier) != 0 || event->key() == Qt::Key_Backtab;
  key.alt = (mods & Qt::AltModifier) != 0;
  bool consumed = events_.keyPressed(key);
  // A Tab also arrives as a typed character, as it would after translation.
  if (key.key == Key::Tab && intercepted_[id]) {
    key.character = true;
    // The call stands before the || so that the logic sees the second event even when it consumed
    // the first. The key counts as consumed if either call says so.
    consumed = events_.keyPressed(key) || consumed;
  }
  return consumed;
}

void QtDialogWindow::helpKey() {
  // With no control focused this passes kNoControl, and the logic decides what help to show.
  const int32_t focus = focusedControl();
  events_.helpRequested(focus);
}

bool QtDialogWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      if (watched == client_) events_.resized(client_->width(), client_->height());
      // The logic is only informed; returning false lets the client area handle its own resize
      // too.
      return false;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (auto* menu = qobject_cast<QMenu*>(watched)) {
        if (key->key() != Qt::Key_F1) return false;
        QAction* active = menu->activeAction();
        // With nothing highlighted the help id is 0. It is read before the menu closes, since
        // closing clears the active item.
        const int32_t id = active != nullptr ? active->data().toInt() : 0;
        menu->close();
        events_.helpRequested(id);
        return true;
      }
      const int32_t id = controlOf(watched);
      // Watching an object is not enough: the client area and the toolbar buttons share this
      // filter, so only controls registered through interceptKeys() go on to the logic.
      if (id == kNoControl || intercepted_.count(id) == 0) return false;
      return keyEvent(id, key);
    }
    case QEvent::ShortcutOverride: {
      // Tab-like and editing keys the logic handles itself must reach the
      // control, not a window shortcut.
      auto* key = static_cast<QKeyEvent*>(event);
      const int32_t id = controlOf(watched);
      if (id != kNoControl && intercepted_.count(id) != 0 && key->key() == Qt::Key_A &&
          key->modifiers() == Qt::ControlModifier) {
        // Accepting the override makes Qt deliver Ctrl+A as a normal key press, which comes back
        // through the KeyPress case above and reaches the logic. The modifiers must match exactly,
        // so Ctrl+Shift+A is left to the shortcuts.
        event->accept();
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonDblClick:
      if (list_ != nullptr && watched == list_->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // A double click on empty space is reported as row -1. Returning true keeps the list's own
        // double-click handling from running as well.
        events_.listDoubleClick(index.isValid() ? index.row() : -1);
        return true;
      }
      return false;
    case QEvent::ToolTip:
      for (const Button& button : buttons_)
        if (watched == button.widget) {
          auto* help = static_cast<QHelpEvent*>(event);
          // The text is asked for at the moment of showing, so it can follow the dialog's state.
          // An empty answer shows no tooltip.
          QToolTip::showText(help->globalPos(), qs(events_.tooltip(button.command)), button.widget);
          return true;
        }
      return false;
    default:
      return false;
  }
}

// ---- geometry

Rect QtDialogWindow::controlRect(int32_t id) const {
  QWidget* widget = control(id);
  if (widget == nullptr) return {};
  // Coordinates are relative to the client area, the parent of every control, as they are in
  // setControlRect().
  const QRect r = widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

void QtDialogWindow::setControlRect(int32_t id, Rect rect) {
  if (QWidget* widget = control(id)) widget->setGeometry(rect.left, rect.top, rect.width, rect.height);
}

// ---- toolbar

void QtDialogWindow::buildToolbar(const ToolbarResource& toolbar) {
  // Replaces the toolbar's content, and needs a template with a toolbar control. The three clears
  // belong together: buttons_ points at the old widgets, and each button's image number is an
  // index into toolbarImages_.
  toolbar_->clear();
  buttons_.clear();
  toolbarImages_.clear();
  for (const std::string_view name : toolbar.images) toolbarImages_.push_back(resourceIcon(name));
  for (const ToolbarButton& b : toolbar.buttons) {
    if ((b.style & kButtonSeparator) != 0) {
      toolbar_->addSeparator();
      continue;
    }
    auto* button = new ToolButton(events_, b.command, toolbar_);
    button->setObjectName(QString::number(b.command));
    button->setAutoRaise(true);
    // A button without text shows just its icon, even where the toolbar puts text beside the
    // image, so both kinds can stand in one toolbar.
    button->setToolButtonStyle(b.text.empty() ? Qt::ToolButtonIconOnly : toolbar_->toolButtonStyle());
    button->setText(qs(b.text));
    button->setEnabled(b.enabled);
    const bool dropDown = (b.style & kButtonDropDown) != 0;
    if (dropDown) {
      // The arrow needs a menu to be drawn; the logic shows the real one.
      button->setMenu(new QMenu(button));
      button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // A negative or too large image number leaves the button without an icon.
    if (b.image >= 0 && static_cast<size_t>(b.image) < toolbarImages_.size())
      button->setIcon(toolbarImages_[static_cast<size_t>(b.image)]);
    const int32_t command = b.command;
    QObject::connect(button, &QToolButton::clicked, this, [this, command] { events_.command(command); });
    button->installEventFilter(this);
    toolbar_->addWidget(button);
    buttons_.push_back({b.command, b.image, button, dropDown});
  }
  autosizeToolbar();
  toolbar_->show();
}

void QtDialogWindow::autosizeToolbar() {
  if (toolbar_ == nullptr) return;
  // Before the first layout the client area may still be narrower than the template says, so the
  // template width is the minimum: with 100 and 350 the toolbar gets 350.
  toolbar_->setGeometry(0, 0, std::max(client_->width(), clientWidth_), toolbar_->sizeHint().height());
}

void QtDialogWindow::setButtonEnabled(int32_t command, bool enabled) {
  // Every button with this command is switched, while buttonEnabled() answers from the first one
  // it finds and says false for an unknown command.
  for (const Button& button : buttons_)
    if (button.command == command) button.widget->setEnabled(enabled);
}

bool QtDialogWindow::buttonEnabled(int32_t command) const {
  for (const Button& button : buttons_)
    if (button.command == command) return button.widget->isEnabled();
  return false;
}

// Swaps the icon in one image slot and on each button that uses the slot. The slot is updated too,
// so it keeps matching what the buttons show.
void QtDialogWindow::setToolbarImage(int32_t image, std::string_view iconName) {
  if (image < 0 || static_cast<size_t>(image) >= toolbarImages_.size()) return;
  toolbarImages_[static_cast<size_t>(image)] = resourceIcon(iconName);
  for (const Button& button : buttons_)
    if (button.image == image) button.widget->setIcon(toolbarImages_[static_cast<size_t>(image)]);
}

// ---- attachment list

void QtDialogWindow::prepareList(bool) {
  // Rows and their images are emptied together, because a row's image is addressed by its position
  // in rowImages_.
  list_->clear();
  rowImages_.clear();
  setListViewMode(ListViewMode::LargeIcons);
}

void QtDialogWindow::appendRow(std::string_view text, const RowImage& image) {
  // One image is added per row, so a new row's image number equals its row number. A resource
  // image is named directly; otherwise the name is taken as a file name and its type picks the
  // icon.
  rowImages_.push_back(image.source == RowImage::Source::Resource ? resourceIcon(image.name)
                                                                  : fileTypeIcon(qs(image.name)));
  auto* item = new QListWidgetItem(rowImages_.back(), qs(text));
  list_->addItem(item);
}

void QtDialogWindow::removeRow(int32_t row) {
  if (row < 0 || row >= list_->count()) return;
  delete list_->takeItem(row);
  // Later images move down with their rows: after removing row 1 of three, the image that was
  // number 2 is number 1. The remaining items hold their own icons, so nothing has to be redrawn.
  if (static_cast<size_t>(row) < rowImages_.size()) rowImages_.erase(rowImages_.begin() + row);
}

void QtDialogWindow::applyRowImage(int32_t row, int32_t image) {
  // item() returns null for a row outside the list, so a stale row number is ignored here as in
  // rowSelected() and setRowSelected().
  QListWidgetItem* item = list_->item(row);
  if (item == nullptr || image < 0 || static_cast<size_t>(image) >= rowImages_.size()) return;
  item->setIcon(rowImages_[static_cast<size_t>(image)]);
}

void QtDialogWindow::setRowImage(int32_t row, int32_t image) { applyRowImage(row, image); }

int32_t QtDialogWindow::rowCount() const { return list_ != nullptr ? list_->count() : 0; }

bool QtDialogWindow::rowSelected(int32_t row) const {
  QListWidgetItem* item = list_->item(row);
  return item != nullptr && item->isSelected();
}

void QtDialogWindow::setRowSelected(int32_t row, bool selected) {
  if (QListWidgetItem* item = list_->item(row)) item->setSelected(selected);
}

// NoUpdate moves the focus mark alone. Without it, making a row current would also change the
// selection.
void QtDialogWindow::setRowFocused(int32_t row) { list_->setCurrentRow(row, QItemSelectionModel::NoUpdate); }

void QtDialogWindow::setListViewMode(ListViewMode mode) {
  if (mode == ListViewMode::LargeIcons) {
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(32, 32));
    list_->setFlow(QListView::LeftToRight);
    // A cell is 11 dialog units' base widths wide and holds the 32 pixel icon, two lines of text
    // and 8 pixels of space. With a base of 7 by 16 that is 77 by 32 + 32 + 8 = 72 pixels.
    list_->setGridSize(QSize(dialogUnitX_ * 11, 32 + dialogUnitY_ * 2 + 8));
  } else {
    list_->setViewMode(QListView::ListMode);
    list_->setIconSize(QSize(16, 16));
    // An empty size turns the grid off, so the cells made for large icons do not spread out the
    // small rows.
    list_->setGridSize(QSize());
    list_->setFlow(mode == ListViewMode::SmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
  }
  list_->setWrapping(true);
  list_->setMovement(QListView::Static);
  list_->setResizeMode(QListView::Adjust);
  list_->setWordWrap(mode == ListViewMode::LargeIcons);
}

// ---- popups and message boxes

int32_t QtDialogWindow::popupMenu(const MenuItem& popup, const PopupAnchor& anchor) {
  // The menu lives on the stack and exec() blocks until it closes. Its actions are not connected
  // to events_, so the choice reaches the logic only as the return value.
  QMenu menu(frame_.get());
  addMenuItems(&menu, popup.items, false);
  QPoint at;
  if (anchor.kind == PopupAnchor::Kind::BelowButton) {
    for (const Button& button : buttons_)
      if (button.command == anchor.button)
        at = button.widget->mapToGlobal(QPoint(0, button.widget->height()));
  } else {
    // The point is in list coordinates, the same ones listContextMenu() reports.
    at = list_->mapToGlobal(QPoint(anchor.point.x, anchor.point.y));
  }
  QAction* chosen = menu.exec(at);
  // 0 stands for a menu closed without a choice, so no command may use it as its id.
  return chosen != nullptr ? chosen->data().toInt() : 0;
}

MessageAnswer QtDialogWindow::messageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                                         MessageButtons buttons) {
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning, qs(caption),
                  qs(text), QMessageBox::NoButton, frame_.get());
  if (buttons == MessageButtons::YesNoCancel) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape and the close box of the question answer Cancel, so dismissing it is never taken for
    // Yes or No.
    box.setEscapeButton(QMessageBox::Cancel);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Cancel:
      return MessageAnswer::Cancel;
    // The OK box always ends here. For a question, anything that is none of the three buttons
    // counts as Cancel, the answer that commits to nothing.
    default:
      return buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
  }
}

// ---- file choosers

std::vector<std::string> QtDialogWindow::chooseFilesToOpen(const OpenFileRequest& request) {
  QFileDialog chooser(frame_.get(), qs(request.title));
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  chooser.setOption(QFileDialog::DontUseNativeDialog, true);
  chooser.setNameFilters(nameFilters(request.filters));
  std::vector<std::string> chosen;
  // A cancelled chooser gives an empty list, which is the caller's only sign of it.
  if (chooser.exec() != QDialog::Accepted) return chosen;
  // Paths are returned as bytes in the encoding of file names, ready for file calls, unlike the
  // UTF-8 used for texts.
  for (const QString& path : chooser.selectedFiles()) chosen.push_back(QFile::encodeName(path).toStdString());
  return chosen;
}

std::optional<std::string> QtDialogWindow::chooseFileToSave(const SaveFileRequest& request) {
  QFileDialog chooser(frame_.get(), qs(request.title));
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  chooser.setFileMode(QFileDialog::AnyFile);
  chooser.setOption(QFileDialog::DontUseNativeDialog, true);
  chooser.setNameFilters(nameFilters(request.filters));
  // Qt appends this suffix when the name the user typed has none.
  if (!request.defaultExtension.empty()) chooser.setDefaultSuffix(qs(request.defaultExtension));
  if (!request.defaultName.empty()) chooser.selectFile(QString::fromStdString(request.defaultName));
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
  return QFile::encodeName(chooser.selectedFiles().front()).toStdString();
}

// ---- timer

void QtDialogWindow::startTimer(int32_t timerId, int32_t intervalMs) {
  // The reference points into the map, so storing the new timer fills the entry. A timer is
  // created and connected once per id; connecting again at each start would report every tick
  // several times.
  QTimer*& timer = timers_[timerId];
  if (timer == nullptr) {
    timer = new QTimer(frame_.get());
    QObject::connect(timer, &QTimer::timeout, this, [this, timerId] { events_.timer(timerId); });
  }
  // Starting a running timer begins its interval anew. It repeats until stopTimer() is called.
  timer->start(intervalMs);
}

// The timer object stays in the map for the next start. An id that was never started is ignored,
// so clean-up can call this without keeping track.
void QtDialogWindow::stopTimer(int32_t timerId) {
  const auto found = timers_.find(timerId);
  if (found != timers_.end()) found->second->stop();
}

}  // namespace kvo::dialogs::qt

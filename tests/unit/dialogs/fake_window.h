/*
 * Stands in for the window system in dialog tests: calls from the dialog logic change plain fields
 * that a test can read, and scripted actions drive the logic back through its event sink. The
 * services object holds the script and the record, and each window keeps a reference to it, so it
 * must outlive the windows. A modal run takes actions from the front of one shared queue until the
 * dialog is ended, so an action that opens a nested dialog hands the following actions to it.
 * Message boxes, choosers and popups draw on queues of their own, with a fallback when these are
 * empty.
 */
#pragma once
// A window system that draws nothing: it records what the dialog logic asks
// of it and plays a script of the user's actions and answers. One script
// serves a dialog and the dialogs it opens, in the order they run.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/window_services.h"

namespace kvo::test {

using namespace kvo::dialogs;

// Declared ahead because the window holds a reference to it. The window's members that use its
// fields are defined after both classes, where the type is complete.
class FakeWindowServices;

struct FakeControl {
  std::string text;
  bool selection = false;  // a non-empty selection
  bool allSelected = false;
  bool undoable = false;
  // Set by interceptKeys and checked by key(), so a test cannot send a key to a control whose keys
  // the dialog never asked for.
  bool intercepted = false;
  bool wantsAllKeys = false;
  Rect rect;
};

struct FakeRow {
  std::string text;
  RowImage image;
  int32_t imageNumber = 0;
  bool selected = false;
  bool focused = false;
};

struct PopupShown {
  MenuItem popup;
  PopupAnchor anchor;
};

class FakeDialogWindow final : public DialogWindow {
 public:
  FakeDialogWindow(FakeWindowServices& owner, const DialogTemplate& made, DialogEvents& sink)
      : services_(owner), dialog(made), events(sink) {
    // Template coordinates are doubled to window coordinates, so {7, 20, 10, 5} becomes {14, 40,
    // 20, 10}. This also creates the map entries; later lookups with at() throw for a control that
    // is in neither the template nor added since.
    for (const ControlTemplate& control : made.controls)
      controls[control.id].rect = {control.x * 2, control.y * 2, control.width * 2, control.height * 2};
  }

  // ---- what the user does (for the script)
  void type(int32_t control, const std::string& text) {
    // Replaces the whole text and does not append. The text, undo state and focus are set before
    // the event goes out, because the handler may ask the window for them.
    controls[control].text = text;
    controls[control].undoable = true;
    focus = control;
    events.boxChanged(control);
  }
  void click(int32_t command) { events.command(command); }
  bool key(int32_t control, Key k, bool ctrl = false, bool shift = false, bool alt = false,
           bool character = false) {
    // The focus moves before the event, as it would for a real key press. The result is the
    // dialog's own answer from keyPressed.
    EXPECT_TRUE(controls[control].intercepted) << "keys of " << control << " are not intercepted";
    focus = control;
    return events.keyPressed({control, k, ctrl, shift, alt, character});
  }
  void selectRows(std::initializer_list<int32_t> selected) {
    // The given rows replace the earlier selection, and an empty list clears it. No event is sent,
    // so the dialog sees the change when it next asks.
    for (FakeRow& row : rows) row.selected = false;
    for (int32_t i : selected) rows.at(static_cast<size_t>(i)).selected = true;
  }
  std::vector<std::string> rowTexts() const {
    std::vector<std::string> texts;
    for (const FakeRow& row : rows) texts.push_back(row.text);
    return texts;
  }

  // ---- DialogWindow
  void setCaption(std::string_view text) override { caption = text; }
  void setIcon(std::string_view name) override { icon = name; }
  void setMenu(const MenuResource& m) override {
    // Keeps a pointer, so the resource must outlive the window. States set for the previous menu
    // are dropped, and the new menu starts from the states in its resource.
    menu = &m;
    menuEnabled.clear();
  }
  void setMenuItemEnabled(int32_t command, bool enabled) override { menuEnabled[command] = enabled; }
  // A menu item's state: as last set, else as the menu resource has it.
  bool menuItemEnabled(int32_t command) const {
    if (auto it = menuEnabled.find(command); it != menuEnabled.end()) return it->second;
    // The menu is null until setMenu has run, so a state that was never set can be asked for only
    // after that.
    for (const MenuItem& top : menu->items)
      if (const MenuItem* item = top.find(command)) return (item->flags & kMenuGrayed) == 0;
    ADD_FAILURE() << "no menu item " << command;
    return false;
  }
  void setTopmost() override { topmost = true; }
  int32_t runModal() override;
  // Only marks the dialog as ended. The action that caused it still runs to its end, and runModal
  // returns once that action is done. A second call fails the test.
  void endDialog(int32_t result) override {
    EXPECT_FALSE(ended) << "ended twice";
    ended = true;
    endResult = result;
  }
  void hide() override { hidden = true; }
  void focusOwner() override { ownerFocused = true; }

  void setFocus(int32_t control) override { focus = control; }
  int32_t focusedControl() const override { return focus; }
  void setText(int32_t control, std::string_view text) override {
    // Without this check, the map's operator[] would quietly create an unknown control and hide a
    // wrong id.
    EXPECT_TRUE(controls.count(control)) << control;
    controls[control].text = text;
  }
  std::string text(int32_t control) const override { return controls.at(control).text; }
  void selectAllText(int32_t control) override { controls[control].allSelected = true; }
  bool hasSelection(int32_t control) const override { return controls.at(control).selection; }
  bool canUndo(int32_t control) const override { return controls.at(control).undoable; }
  // The four edit commands leave the text alone and log a line such as "copy 1003", so a test can
  // check which box was addressed and in what order.
  void undo(int32_t control) override { edits.push_back("undo " + std::to_string(control)); }
  void cut(int32_t control) override { edits.push_back("cut " + std::to_string(control)); }
  void copy(int32_t control) override { edits.push_back("copy " + std::to_string(control)); }
  void paste(int32_t control) override { edits.push_back("paste " + std::to_string(control)); }
  void interceptKeys(int32_t control, bool wantAllKeys) override {
    controls[control].intercepted = true;
    controls[control].wantsAllKeys = wantAllKeys;
  }

  Rect controlRect(int32_t control) const override { return controls.at(control).rect; }
  void setControlRect(int32_t control, Rect rect) override { controls[control].rect = rect; }

  void buildToolbar(const ToolbarResource& toolbar) override {
    buttons.assign(toolbar.buttons.begin(), toolbar.buttons.end());
    toolbarImages.assign(toolbar.images.begin(), toolbar.images.end());
    // The initial states come from the resource. Buttons without a command get no entry, so
    // setButtonEnabled and buttonEnabled throw for an id the toolbar does not have.
    for (const ToolbarButton& button : buttons)
      if (button.command != 0) buttonStates[button.command] = button.enabled;
  }
  void autosizeToolbar() override { ++toolbarSizings; }
  void setButtonEnabled(int32_t button, bool enabled) override {
    buttonStates.at(button) = enabled;
    // Counts each call, also one that sets the state the button already has.
    ++buttonChanges;
  }
  bool buttonEnabled(int32_t button) const override { return buttonStates.at(button); }
  void setToolbarImage(int32_t image, std::string_view name) override {
    // Stores a view and not a copy, so the name must refer to text that outlives its use here.
    toolbarImages.at(static_cast<size_t>(image)) = name;
  }

  void prepareList(bool deep) override { listDeepColour = deep; }
  void appendRow(std::string_view text, const RowImage& image) override {
    listImages.push_back(image);
    // The image number starts as the row's own index, taken before the row is added: the first row
    // gets 0. It matches the image just added as long as rows and images grow together.
    rows.push_back({std::string(text), image, static_cast<int32_t>(rows.size()), false, false});
  }
  // Row and image go together, but the later rows keep their old image numbers. After removing row
  // 1 of three, the last row sits at index 1 and still has number 2, while the images now end at
  // 1. The dialog has to correct this through setRowImage.
  void removeRow(int32_t row) override {
    rows.erase(rows.begin() + row);
    listImages.erase(listImages.begin() + row);
  }
  void setRowImage(int32_t row, int32_t image) override {
    rows.at(static_cast<size_t>(row)).imageNumber = image;
  }
  int32_t rowCount() const override { return static_cast<int32_t>(rows.size()); }
  bool rowSelected(int32_t row) const override { return rows.at(static_cast<size_t>(row)).selected; }
  void setRowSelected(int32_t row, bool selected) override {
    rows.at(static_cast<size_t>(row)).selected = selected;
  }
  void setRowFocused(int32_t row) override {
    // At most one row has the focus, so the others lose it first. Selection is separate and stays
    // as it was.
    for (FakeRow& r : rows) r.focused = false;
    rows.at(static_cast<size_t>(row)).focused = true;
  }
  void setListViewMode(ListViewMode mode) override { viewMode = mode; }

  int32_t popupMenu(const MenuItem& popup, const PopupAnchor& anchor) override;
  MessageAnswer messageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                           MessageButtons buttons) override;
  std::vector<std::string> chooseFilesToOpen(const OpenFileRequest& request) override;
  std::optional<std::string> chooseFileToSave(const SaveFileRequest& request) override;
  // Records the interval and never fires. A test plays a tick by calling events.timer itself.
  void startTimer(int32_t id, int32_t ms) override { timers[id] = ms; }
  void stopTimer(int32_t id) override { timers.erase(id); }

  // ---- what was asked
  FakeWindowServices& services_;
  const DialogTemplate& dialog;
  DialogEvents& events;
  std::string caption, icon;
  const MenuResource* menu = nullptr;
  // Holds only what was set since the last setMenu; menuItemEnabled falls back to the resource for
  // the rest.
  std::map<int32_t, bool> menuEnabled;
  bool topmost = false, hidden = false, ownerFocused = false, ended = false, listDeepColour = false;
  int32_t endResult = 0;
  std::map<int32_t, FakeControl> controls;
  int32_t focus = kNoControl;
  std::vector<ToolbarButton> buttons;
  std::vector<std::string_view> toolbarImages;
  std::map<int32_t, bool> buttonStates;
  int32_t buttonChanges = 0, toolbarSizings = 0;
  std::vector<FakeRow> rows;
  std::vector<RowImage> listImages;
  ListViewMode viewMode = ListViewMode::LargeIcons;
  std::map<int32_t, int32_t> timers;
  std::vector<std::string> edits;
};

struct MessageBoxShown {
  std::string text, caption;
  MessageIcon icon;
  MessageButtons buttons;
};

class FakeWindowServices final : public WindowServices {
 public:
  using Action = std::function<void(FakeDialogWindow&)>;

  // ---- the script
  std::deque<Action> actions;                  // the user's actions, across dialogs
  std::deque<MessageAnswer> answers;           // to message boxes
  std::deque<std::vector<std::string>> opens;  // to open-file choosers
  // An entry of nullopt plays a user who cancels the chooser.
  std::deque<std::optional<std::string>> saves;
  // An entry of 0 plays a user who closes the popup without choosing.
  std::deque<int32_t> popupChoices;
  // Makes createDialog return null before it records anything, so created and owners stay as they
  // were.
  bool failCreate = false;
  bool clipboardText = false;

  // ---- the record
  std::vector<const DialogTemplate*> created;
  std::vector<std::string> captions;  // of every dialog, at its run
  std::vector<MessageBoxShown> boxes;
  std::vector<OpenFileRequest> openRequests;
  std::vector<SaveFileRequest> saveRequests;
  std::vector<PopupShown> popups;
  std::vector<std::string> opened;  // openWithDesktop
  std::vector<std::string> problems;
  // Runs parallel to created: entry i is the owner passed for dialog i.
  std::vector<void*> owners;

  std::unique_ptr<DialogWindow> createDialog(const DialogTemplate& dialog, DialogEvents& events,
                                             void* owner) override {
    if (failCreate) return nullptr;
    created.push_back(&dialog);
    owners.push_back(owner);
    // The window keeps references to this object, the template and the event sink, so all three
    // must live as long as it does.
    return std::make_unique<FakeDialogWindow>(*this, dialog, events);
  }
  bool clipboardHasText() override { return clipboardText; }
  void openWithDesktop(const std::string& path) override { opened.push_back(path); }

  // To be called after the run. Anything left in a queue means the dialog asked for less than the
  // test planned.
  void expectScriptUsed() const {
    EXPECT_TRUE(actions.empty()) << actions.size() << " actions left";
    EXPECT_TRUE(answers.empty()) << answers.size() << " answers left";
    EXPECT_TRUE(opens.empty());
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(popupChoices.empty());
    // front() is evaluated only when the check fails, that is, when there is at least one problem.
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
};

inline int32_t FakeDialogWindow::runModal() {
  services_.captions.push_back(caption);
  while (!ended) {
    // With no action left the dialog could never end, so the loop gives up with kModalFailed
    // instead of spinning. The noted problem is reported by expectScriptUsed.
    if (services_.actions.empty()) {
      services_.problems.push_back("the script ended with the dialog open");
      return kModalFailed;
    }
    // The action is taken off the queue before it runs, because it may open a nested dialog whose
    // own loop pops from the same queue. Left at the front, it would be run again by that loop.
    FakeWindowServices::Action action = std::move(services_.actions.front());
    services_.actions.pop_front();
    action(*this);
  }
  return endResult;
}

inline int32_t FakeDialogWindow::popupMenu(const MenuItem& popup, const PopupAnchor& anchor) {
  services_.popups.push_back({popup, anchor});
  if (services_.popupChoices.empty()) return 0;
  const int32_t chosen = services_.popupChoices.front();
  services_.popupChoices.pop_front();
  // A user can only choose an item that is there and not grayed.
  const MenuItem* item = chosen != 0 ? popup.find(chosen) : nullptr;
  // Picking a missing or grayed item is a mistake in the script. It is noted as a problem and the
  // popup then counts as dismissed, so the dialog does not act on it.
  if (chosen != 0 && (item == nullptr || (item->flags & kMenuGrayed) != 0)) {
    services_.problems.push_back("chose " + std::to_string(chosen) + ", which cannot be chosen");
    return 0;
  }
  return chosen;
}

inline MessageAnswer FakeDialogWindow::messageBox(std::string_view text, std::string_view caption_,
                                                  MessageIcon icon_, MessageButtons buttons_) {
  services_.boxes.push_back({std::string(text), std::string(caption_), icon_, buttons_});
  // Without a scripted answer the box is dismissed: Ok where that is the sole button, Cancel for
  // the other button sets. The box itself is recorded either way.
  if (services_.answers.empty())
    return buttons_ == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
  const MessageAnswer answer = services_.answers.front();
  services_.answers.pop_front();
  return answer;
}

inline std::vector<std::string> FakeDialogWindow::chooseFilesToOpen(const OpenFileRequest& request) {
  services_.openRequests.push_back(request);
  // No scripted choice means an empty list, as from a cancelled chooser; the request is still on
  // record.
  if (services_.opens.empty()) return {};
  auto chosen = std::move(services_.opens.front());
  services_.opens.pop_front();
  return chosen;
}

inline std::optional<std::string> FakeDialogWindow::chooseFileToSave(const SaveFileRequest& request) {
  services_.saveRequests.push_back(request);
  if (services_.saves.empty()) return std::nullopt;
  auto chosen = std::move(services_.saves.front());
  services_.saves.pop_front();
  return chosen;
}

// The window services a dialog under test loads: the fixture's fake while a
// test runs (set in its SetUp, cleared in its TearDown), or none at all.
inline FakeWindowServices* currentFake = nullptr;
inline WindowServices* fakeLoader() { return currentFake; }
inline WindowServices* noWindowSystem() { return nullptr; }

}  // namespace kvo::test

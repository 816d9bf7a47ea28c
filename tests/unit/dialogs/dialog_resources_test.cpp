// The resources hang together: what the toolbars and menus name exists, and
// the layout rule holds for any window size.
#include "dialogs/dialog_resources.h"

#include <gtest/gtest.h>

#include <set>

#include "dialogs/attachment_list.h"
#include "dialogs/resize_rule.h"

namespace kvo::test {
namespace {

using namespace kvo::dialogs;

bool isIcon(std::string_view name) {
  for (const IconResource& icon : iconResources())
    if (icon.name == name) return true;
  return false;
}

// Leaves out items whose command is 0, since several of those in one menu would otherwise look
// like one repeated command. The multiset keeps duplicates, which the uniqueness check below
// depends on; a plain set would hide them.
void collectCommands(const MenuItem& item, std::multiset<int32_t>& commands) {
  if (item.command != 0) commands.insert(item.command);
  for (const MenuItem& child : item.items) collectCommands(child, commands);
}

TEST(DialogResources, ToolbarsMenusAndStringsNameWhatExists) {
  for (const ToolbarResource* toolbar : {&composeToolbar(), &viewToolbar()}) {
    EXPECT_EQ(toolbar->images.size(), 7u);
    for (std::string_view image : toolbar->images) EXPECT_TRUE(isIcon(image)) << image;
    for (const ToolbarButton& button : toolbar->buttons) {
      // Separators are exempt from the index check. For the other buttons, the seven images give a
      // valid range of 0 to 6.
      if ((button.style & kButtonSeparator) != 0) continue;
      // A negative index stops the test here, before the cast in the next check turns it into a
      // huge size_t.
      ASSERT_GE(button.image, 0);
      EXPECT_LT(static_cast<size_t>(button.image), toolbar->images.size());
    }
  }
  for (const MenuResource* menu : {&composeMenu(), &composeMenuWithHelp(), &viewMenu()}) {
    std::multiset<int32_t> commands;
    for (const MenuItem& item : menu->items) collectCommands(item, commands);
    // Counted over the whole menu, submenus included, so one command must not sit in two places of
    // the same menu. Different menus may share commands, because the set starts afresh for each.
    for (int32_t command : commands) EXPECT_EQ(commands.count(command), 1u) << menu->name << " " << command;
    EXPECT_NE(menu->items.at(0).find(kCmdClose), nullptr) << menu->name;
  }
  EXPECT_NE(composeMenuWithHelp().items.back().command, 0);  // "&Help" is a top-level item
  for (int32_t id :
       {kStrSend, kStrAttachFile, kStrNoRecipient, kStrInvalidRecipient, kStrCannotAttach, kStrAskUpdate,
        kStrUndo, kStrCut, kStrCopy, kStrPaste, kStrImportanceHigh, kStrImportanceNormal, kStrImportanceLow,
        kStrCannotImport, kStrReply, kStrReplyAll, kStrForward, kStrInvalidSubject})
    EXPECT_FALSE(stringResource(id).empty()) << id;
  // An id without a string gives an empty result instead of an error, so the loop above can detect
  // a missing string by testing for emptiness.
  EXPECT_TRUE(stringResource(3).empty());
  // The file name holds a %s of its own, which must come out unchanged: the argument is inserted
  // as text and not read as a format in turn.
  EXPECT_EQ(formatStringResource(kStrCannotAttach, "a%sb.txt"), "Unable to attach the file (a%sb.txt).");
  for (const DialogTemplate* dialog : {&composeDialogTemplate(), &viewDialogTemplate()}) {
    for (int32_t id : {kToolbar, kToLabel, kToBox, kBodyBox, kAttachmentList})
      EXPECT_NE(dialog->control(id), nullptr) << dialog->name << " " << id;
  }
  EXPECT_NE(viewDialogTemplate().control(kFromBox)->style & kStyleReadOnly, 0u);
  EXPECT_EQ(composeDialogTemplate().control(kFromBox), nullptr);
}

// The cases pin three rules. The popup follows the selection, not the presence of rows: two rows
// with none selected still give the NotOnFile popup. Select All is grayed when the list has no
// rows. In the view dialog's OnFile popup, Save As is open for one selected file, and grayed for
// two files or for one entity.
TEST(ListContextPopup, PopupGraysAndCheckFollowTheListState) {
  const struct {
    ListMenuState state;
    std::string_view popup;
    bool selectAllGrayed;
    bool saveAsGrayed;
  } cases[] = {
      {{true, 0, 0, 0, ListViewMode::LargeIcons}, "CompDlg_NotOnFile", true, false},
      {{true, 2, 0, 0, ListViewMode::List}, "CompDlg_NotOnFile", false, false},
      {{true, 2, 2, ITEM_KIND_MESSAGE, ListViewMode::SmallIcons}, "CompDlg_OnFile", false, false},
      {{false, 0, 0, 0, ListViewMode::LargeIcons}, "ViewDlg_NotOnFile", true, false},
      {{false, 3, 1, ITEM_KIND_FILE, ListViewMode::LargeIcons}, "ViewDlg_OnFile", false, false},
      {{false, 3, 2, ITEM_KIND_FILE, ListViewMode::LargeIcons}, "ViewDlg_OnFile", false, true},
      {{false, 3, 1, ITEM_KIND_ENTITY, ListViewMode::List}, "ViewDlg_OnFile", false, true},
  };
  for (const auto& c : cases) {
    const MenuItem popup = listContextPopup(c.state);
    EXPECT_EQ(popup.text, c.popup);
    EXPECT_EQ((popup.find(kCmdListSelectAll)->flags & kMenuGrayed) != 0, c.selectAllGrayed) << c.popup;
    // A popup without a Save As item skips this check, and the saveAsGrayed value of its case then
    // has no effect.
    if (const MenuItem* saveAs = popup.find(kCmdListSaveAs)) {
      EXPECT_EQ((saveAs->flags & kMenuGrayed) != 0, c.saveAsGrayed) << c.popup;
    }
    // Ends as the last checked of the three commands, or stays 0 when none is checked.
    int32_t checked = 0;
    for (int32_t command : {kCmdViewLargeIcons, kCmdViewSmallIcons, kCmdViewList})
      if ((popup.find(command)->flags & kMenuChecked) != 0) checked = command;
    const int32_t expected = c.state.mode == ListViewMode::LargeIcons   ? kCmdViewLargeIcons
                             : c.state.mode == ListViewMode::SmallIcons ? kCmdViewSmallIcons
                                                                        : kCmdViewList;
    EXPECT_EQ(checked, expected);
  }
  // The resource itself is never changed by choosing a popup.
  EXPECT_EQ(listViewMenu().items[0].find(kCmdListSelectAll)->flags & kMenuGrayed, 0u);
}

// With margin 14 and a window of 800 by 600, the box is 800 - 76 - 14 = 710 wide, and the list
// keeps its height of 80 and moves to 600 - 80 - 14 = 506. The body keeps its gap of 6 above the
// list, so its height is 506 - 6 - 168 = 332. At 50 by 100 the same sums give a width of -40 and a
// height of -168, which are passed on as they are.
TEST(ResizeRule, StretchesToTheMarginAndIsNotClampedInATinyWindow) {
  const std::vector<ControlPlace> places = {
      {1000, {76, 40, 520, 26}}, {1004, {14, 168, 582, 198}}, {1017, {14, 372, 582, 80}}};
  const struct {
    int32_t width, height;
    Rect box, body, list;
  } cases[] = {
      {610, 466, {76, 40, 520, 26}, {14, 168, 582, 198}, {14, 372, 582, 80}},  // the original size
      {800, 600, {76, 40, 710, 26}, {14, 168, 772, 332}, {14, 506, 772, 80}},
      {50, 100, {76, 40, -40, 26}, {14, 168, 22, -168}, {14, 6, 22, 80}},
  };
  for (const auto& c : cases) {
    const auto placed = resizedLayout(14, places, 1004, 1017, c.width, c.height);
    // Guards the indexing below. The results are expected in the order of places.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].rect, c.box) << c.width;
    EXPECT_EQ(placed[1].rect, c.body) << c.width;
    EXPECT_EQ(placed[2].rect, c.list) << c.width;
  }
}

}  // namespace
}  // namespace kvo::test

/*
 * Holds a dialog's attachment rows as records and repeats appends, removals and view changes in
 * the list control when a window is attached. Row numbers index the records, so both sides must
 * keep the same order. The temporary file a record names lives as long as the row and is deleted
 * with it. The context menu is built from a snapshot of this state, and the choices shared by both
 * dialogs are carried out here.
 */
#include "dialogs/attachment_list.h"

#include "platform/file_io.h"

namespace kvo::dialogs {

void AttachmentList::append(NewRow row) {
  // Copied first, since the record is moved away on the next line.
  const std::string text = row.item.name.value_or("");
  items_.push_back(std::move(row.item));
  if (window_ != nullptr) window_->appendRow(text, row.image);
}

void AttachmentList::remove(int32_t row) {
  if (row < 0 || row >= count()) return;
  const auto at = items_.begin() + row;
  if (at->path) platform::removeFile(at->path->c_str());
  items_.erase(at);
  if (window_ == nullptr) return;
  window_->removeRow(row);
  // When row 1 of four goes, the rows now at 1 and 2 still carry images 2 and 3, and get 1 and 2
  // here.
  for (int32_t i = row; i < count(); ++i) window_->setRowImage(i, i);
}

void AttachmentList::selectAll() {
  if (window_ == nullptr) return;
  for (int32_t i = 0; i < count(); ++i) window_->setRowSelected(i, true);
}

std::vector<int32_t> AttachmentList::selectedRows() const {
  std::vector<int32_t> rows;
  if (window_ == nullptr) return rows;
  for (int32_t i = 0; i < count(); ++i)
    if (window_->rowSelected(i)) rows.push_back(i);
  return rows;
}

void AttachmentList::cleanUp() {
  for (const AttachmentItem& item : items_)
    if (item.path) platform::removeFile(item.path->c_str());
  // Emptied so that a second call, such as the destructor's, has nothing left to delete.
  items_.clear();
}

void AttachmentList::setViewMode(ListViewMode mode) {
  viewMode_ = mode;
  if (window_ != nullptr) window_->setListViewMode(mode);
}

bool AttachmentList::takeSharedChoice(int32_t command) {
  switch (command) {
    case kCmdListSelectAll:
      selectAll();
      return true;
    case kCmdViewLargeIcons:
      setViewMode(ListViewMode::LargeIcons);
      return true;
    case kCmdViewSmallIcons:
      setViewMode(ListViewMode::SmallIcons);
      return true;
    case kCmdViewList:
      setViewMode(ListViewMode::List);
      return true;
    default:
      return false;
  }
}

ListMenuState AttachmentList::menuState(bool compose, const std::vector<int32_t>& selected) const {
  return {compose, count(), static_cast<int32_t>(selected.size()),
          selected.empty() ? 0 : at(selected.front()).kind, viewMode_};
}

MenuItem listContextPopup(const ListMenuState& state) {
  const int32_t position = state.compose
                               ? (state.selected == 0 ? kListPopupComposeNotOnFile : kListPopupComposeOnFile)
                               : (state.selected == 0 ? kListPopupViewNotOnFile : kListPopupViewOnFile);
  // A copy, so the flags set below mark this popup alone.
  MenuItem popup = listViewMenu().items[static_cast<size_t>(position)];
  if (state.selected == 0 && state.rows == 0) popup.find(kCmdListSelectAll)->flags |= kMenuGrayed;
  // Save As needs exactly one selected row, and that row must be a file.
  if (position == kListPopupViewOnFile && (state.selected > 1 || state.firstSelectedKind != ITEM_KIND_FILE))
    popup.find(kCmdListSaveAs)->flags |= kMenuGrayed;
  const int32_t checked = state.mode == ListViewMode::LargeIcons   ? kCmdViewLargeIcons
                          : state.mode == ListViewMode::SmallIcons ? kCmdViewSmallIcons
                                                                   : kCmdViewList;
  popup.find(checked)->flags |= kMenuChecked;
  return popup;
}

}  // namespace kvo::dialogs

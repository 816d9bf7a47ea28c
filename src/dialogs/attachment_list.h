#pragma once
// The attachment list of both dialogs: the row records in row order, kept in
// step with the list control, so that row i always shows image i.
#include <cstdint>
#include <vector>

#include "dialogs/attachment_item.h"
#include "dialogs/window_services.h"

namespace kvo::dialogs {

// What the list's context menu depends on.
struct ListMenuState {
  bool compose = true;
  int32_t rows = 0;
  int32_t selected = 0;
  int32_t firstSelectedKind = 0;  // of the first selected row
  ListViewMode mode = ListViewMode::LargeIcons;
};

class AttachmentList {
 public:
  AttachmentList() = default;
  AttachmentList(const AttachmentList&) = delete;
  AttachmentList& operator=(const AttachmentList&) = delete;
  // Deletes what the rows still name, should a dialog end without clean-up.
  ~AttachmentList() { cleanUp(); }

  // The window whose list control the rows are shown in (may be null while
  // no window exists: the records are then kept alone).
  void attach(DialogWindow* window) { window_ = window; }

  void append(NewRow row);
  // Deletes the row's temporary file at once, drops the record and the row
  // with its images, and renumbers the images of the rows after it.
  void remove(int32_t row);
  void selectAll();
  std::vector<int32_t> selectedRows() const;
  // Every row's temporary file is deleted and every record dropped.
  void cleanUp();

  int32_t count() const { return static_cast<int32_t>(items_.size()); }
  const AttachmentItem& at(int32_t row) const { return items_[static_cast<size_t>(row)]; }
  const std::vector<AttachmentItem>& items() const { return items_; }

  ListViewMode viewMode() const { return viewMode_; }
  void setViewMode(ListViewMode mode);
  // Acts on the context-menu choices both dialogs share (Select All and the
  // view modes); false for any other command.
  bool takeSharedChoice(int32_t command);
  // What the context menu depends on; selected are the selected rows.
  ListMenuState menuState(bool compose, const std::vector<int32_t>& selected) const;

 private:
  DialogWindow* window_ = nullptr;
  std::vector<AttachmentItem> items_;
  ListViewMode viewMode_ = ListViewMode::LargeIcons;
};

// The context-menu popup for the list's state ("ListViewMenu" by position,
// with its grayed items and the view mode checked).
MenuItem listContextPopup(const ListMenuState& state);

}  // namespace kvo::dialogs

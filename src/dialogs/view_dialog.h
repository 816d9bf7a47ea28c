#pragma once
// The view dialog: a parsed message shown read-only, its attachments and
// enclosed messages as rows that open and save, and Reply, Reply to All and
// Forward as results for the caller to act on.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/owned_string.h"
#include "dialogs/modal_dialog.h"
#include "dialogs/window_module.h"
#include "dialogs/window_services.h"
#include "kvo_email.h"
#include "parse/parsed_message.h"

namespace kvo::dialogs {

// The view flags and results are those of the public header (VIEW_*).
// The bits a nested view drops: it can save but not reply or forward.
inline constexpr uint32_t kViewActionFlags = VIEW_FLAG_REPLY | VIEW_FLAG_REPLY_ALL | VIEW_FLAG_FORWARD;

struct ViewDialogRecord {
  ParsedMessage* message = nullptr;
  OwnedString title;
  uint32_t flags = 0;
  int32_t ownsMessage = 0;
  std::unique_ptr<ParsedMessage> ownedMessage;  // set when ownsMessage is 1
};

// The text of the From, To or Cc box: mailboxes as "name (address)" or the
// address alone, then (To and Cc) the groups' members or the empty groups'
// names, all joined by "; ".
std::string renderMailboxList(const ParsedMessage& message, AddressField field);

// A name made safe as a file name: at most 259 characters, and each of
// \ / : * ? " < > | turned into an underscore.
std::string sanitiseFileName(std::string_view name);

// run(): 5 to 8, or -102 / -103 (ModalDialog::run).
class ViewDialog final : public ModalDialog {
 public:
  ViewDialog(WindowServices& services, ViewDialogRecord record, void* owner);
  ~ViewDialog() override;

  void command(int32_t id) override;
  void boxChanged(int32_t) override {}
  void dropDown(int32_t) override {}
  void timer(int32_t timerId) override;
  void editMenuOpening() override;
  bool keyPressed(const KeyPress& key) override;
  void listDoubleClick(int32_t row) override;
  void listContextMenu(Point point) override;
  void resized(int32_t width, int32_t height) override;
  void helpRequested(int32_t) override {}
  std::string tooltip(int32_t button) override;

 private:
  void initialise() override;
  void fillList();
  void openSelectedRows();
  void openRow(int32_t row);
  void saveAttachment(int32_t row);
  void saveMessageAs();
  bool copyAllowed() const;
  void selectAll();

  ViewDialogRecord record_;
};

// Runs a view dialog on a message it owns (a row opened in either dialog);
// its result.
int32_t runNestedViewDialog(WindowServices& services, std::unique_ptr<ParsedMessage> message, uint32_t flags,
                            void* owner);

// What Kvo_EmailShowViewDialog does once its arguments are checked, for a
// parsed message (kind 2) and for an entity (kind 3, viewed as a message of
// its own): 5 to 8, or -102 with nothing changed when loader finds no window
// system, or -103.
int32_t runViewDialog(ParsedMessage& message, void* parentWindow, const char* title, uint32_t flags,
                      WindowServicesLoader loader = loadWindowServices);
int32_t runEntityViewDialog(const MimeEntity& entity, void* parentWindow, const char* title, uint32_t flags,
                            WindowServicesLoader loader = loadWindowServices);

}  // namespace kvo::dialogs

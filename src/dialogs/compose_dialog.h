#pragma once
// The compose-and-send dialog: its record, its commands and its results,
// drawn through the window services.
#include <cstdint>
#include <memory>

#include "compose/composed_message.h"
#include "dialogs/compose_content.h"
#include "dialogs/modal_dialog.h"
#include "dialogs/window_module.h"
#include "dialogs/window_services.h"
#include "kvo_email.h"
#include "transport/smtp_session.h"

namespace kvo::dialogs {

// The compose flags and results are those of the public header (COMPOSE_*).

struct ComposeDialogRecord {
  SmtpSession* session = nullptr;
  ComposedMessage* message = nullptr;  // the caller's, edited by Send and by an update on Close
  const char* title = nullptr;         // the caller's, not copied
  uint32_t flags = 0;
  int32_t reportProgress = 0;
  int32_t modified = 0;
  const MessageHandle* helpFields = nullptr;  // read when help is asked
};

// run(): the dialog's result, or -102 / -103 (ModalDialog::run).
class ComposeDialog final : public ModalDialog {
 public:
  ComposeDialog(WindowServices& services, const ComposeDialogRecord& record, void* owner);
  ~ComposeDialog() override;

  void command(int32_t id) override;
  void boxChanged(int32_t control) override;
  void dropDown(int32_t button) override;
  void timer(int32_t timerId) override;
  void editMenuOpening() override;
  bool keyPressed(const KeyPress& key) override;
  void listDoubleClick(int32_t row) override;
  void listContextMenu(Point point) override;
  void resized(int32_t width, int32_t height) override;
  void helpRequested(int32_t id) override;
  std::string tooltip(int32_t button) override;

  const ComposeDialogRecord& record() const { return record_; }
  int32_t importance() const { return importance_; }

 private:
  void initialise() override;
  ComposeContent content() const;
  void send();
  void close();
  void importFile();
  void attachFiles();
  void setImportance(int32_t importance);
  void editCommand(int32_t id);
  void selectAll();
  void updateButtons();
  void openSelectedRows();
  void removeSelectedRows();
  void openRow(int32_t row);
  bool focusInBox() const;
  void error(const std::string& text, MessageIcon icon);

  ComposeDialogRecord record_;
  int32_t importance_ = IMPORTANCE_NORMAL;
};

// What Kvo_EmailSmtpShowSendDialog does once its arguments are checked:
// the dialog's result (2, 3, 4 or the failed send's code, with -1 given as
// EMAIL_ERR_DIALOG_FAILED), or EMAIL_ERR_DIALOG_CREATE with nothing changed
// when loader finds no window system.
int32_t runSendDialog(SmtpSession& session, ComposedMessage& message, const MessageHandle* helpFields,
                      void* parentWindow, const char* title, uint32_t flags, SendProgressCallback callback,
                      int32_t value, WindowServicesLoader loader = loadWindowServices);

}  // namespace kvo::dialogs

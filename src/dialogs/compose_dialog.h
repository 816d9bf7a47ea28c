#pragma once
// The compose-and-send dialog: its record, its commands and its results,
// drawn through the window services.
#include <cstdint>
#include <memory>

#include "compose/composed_message.h"
#include "dialogs/attachment_list.h"
#include "dialogs/compose_content.h"
#include "dialogs/guarded_events.h"
#include "dialogs/temp_files.h"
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

class ComposeDialog final : public DialogEvents {
 public:
  ComposeDialog(WindowServices& services, const ComposeDialogRecord& record, void* owner);
  ~ComposeDialog() override;

  // Creates the window, fills it and runs it modally. The dialog's result,
  // or EMAIL_ERR_DIALOG_CREATE when the window could not be made and
  // EMAIL_ERR_DIALOG_FAILED when its loop could not run.
  int32_t run();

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
  void initialise();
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
  void cleanUp();
  void end(int32_t result);
  // A handler threw: the dialog ends as failed.
  void abandon();
  bool focusInBox() const;
  void error(const std::string& text, MessageIcon icon);

  WindowServices& services_;
  ComposeDialogRecord record_;
  void* owner_;
  // Destroyed in reverse: the window, then the rows' files, then the directory.
  TempDirectoryLease temp_;
  AttachmentList list_;
  GuardedEvents guard_{*this, [this] { abandon(); }};  // what the window calls
  std::unique_ptr<DialogWindow> window_;
  int32_t importance_ = IMPORTANCE_NORMAL;
  bool cleanedUp_ = false;
  bool ended_ = false;
  int32_t result_ = 0;
};

// What Kvo_EmailSmtpShowSendDialog does once its arguments are checked:
// the dialog's result (2, 3, 4 or the failed send's code, with -1 given as
// EMAIL_ERR_DIALOG_FAILED), or EMAIL_ERR_DIALOG_CREATE with nothing changed
// when loader finds no window system.
int32_t runSendDialog(SmtpSession& session, ComposedMessage& message, const MessageHandle* helpFields,
                      void* parentWindow, const char* title, uint32_t flags, SendProgressCallback callback,
                      int32_t value, WindowServicesLoader loader = loadWindowServices);

}  // namespace kvo::dialogs

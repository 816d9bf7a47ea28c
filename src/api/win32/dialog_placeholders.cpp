// The two dialog functions of a Windows build that has no window module:
// they check their handles as every function does and then report that the
// dialog could not be created. The build leaves this file out as soon as
// the library defines the dialog functions itself.
#include "api/exception_firewall.h"
#include "api/handle_record.h"
#include "kvo_email.h"

int32_t Kvo_EmailSmtpShowSendDialog(SessionHandle session, MessageHandle* message, void* parentWindow,
                                    const char* title, uint32_t flags, SendProgressCallback callback,
                                    int32_t value) {
  (void)parentWindow;
  (void)title;
  (void)flags;
  (void)callback;
  (void)value;
  if (session == nullptr || message == nullptr || message->kind != HANDLE_KIND_COMPOSED) {
    return EMAIL_ERR_INVALID_HANDLE;
  }
  return EMAIL_ERR_DIALOG_CREATE;
}

int32_t Kvo_EmailShowViewDialog(MessageHandle* message, void* parentWindow, const char* title, uint32_t flags) {
  (void)parentWindow;
  (void)title;
  (void)flags;
  if (message == nullptr || (message->kind != HANDLE_KIND_PARSED && message->kind != HANDLE_KIND_ENTITY)) {
    return EMAIL_ERR_INVALID_HANDLE;
  }
  return EMAIL_ERR_DIALOG_CREATE;
}

/* The frame functions from a C caller: check order on null arguments, the help
 * fields of a handle record, and release of every kind of handle. */
#define _POSIX_C_SOURCE 200809L
#include "check.h"
#include "kvo_email.h"
#include "temp_files.h"

static int32_t help_calls = 0;

static int32_t KVO_EMAIL_CALL help(int32_t data1, int32_t id, int32_t data2) {
  (void)data1;
  (void)id;
  (void)data2;
  return ++help_calls;
}

/* Sets the help fields, then switches help off again; the record keeps what
 * was passed, whatever its kind. */
static void check_help_fields(MessageHandle* message) {
  EXPECT_TRUE(message->helpCallback == NULL);
  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(message, 7, help, -9), EMAIL_SUCCESS);
  EXPECT_EQ(message->helpData1, 7);
  EXPECT_TRUE(message->helpCallback == help);
  EXPECT_EQ(message->helpData2, -9);
  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(message, 0, NULL, 0), EMAIL_SUCCESS);
  EXPECT_TRUE(message->helpCallback == NULL);
}

/* Frees the handle, then frees it again through the variable now null. */
static void check_release(MessageHandle** message) {
  EXPECT_EQ(Kvo_EmailFreeMessage(message), EMAIL_SUCCESS);
  EXPECT_TRUE(*message == NULL);
  EXPECT_EQ(Kvo_EmailFreeMessage(message), EMAIL_ERR_INVALID_HANDLE);
}

static const char kMessage[] =
    "From: a@b.example\r\n"
    "Subject: frame\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "body\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename=\"x.bin\"\r\n"
    "\r\n"
    "data\r\n"
    "--b1--\r\n";

int main(void) {
  MessageHandle* none = NULL;
  MessageHandle* composed = NULL;
  MessageHandle* parsed = NULL;
  MessageHandle* attachment = NULL;
  path_buffer path;
  char name[32];
  int32_t length = (int32_t)sizeof name;

  /* Every code has its header name; anything else is UNKNOWN. */
  EXPECT_STREQ(Kvo_EmailResultCodeName(EMAIL_SUCCESS), "EMAIL_SUCCESS");
  EXPECT_STREQ(Kvo_EmailResultCodeName(EMAIL_ERR_TIMEOUT), "EMAIL_ERR_TIMEOUT");
  EXPECT_STREQ(Kvo_EmailResultCodeName(EMAIL_ERR_DIALOG_CREATE), "EMAIL_ERR_DIALOG_CREATE");
  EXPECT_STREQ(Kvo_EmailResultCodeName(0), "UNKNOWN");
  EXPECT_STREQ(Kvo_EmailResultCodeName(-99), "UNKNOWN");

  EXPECT_EQ(Kvo_EmailFreeMessage(NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailFreeMessage(&none), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(NULL, 1, NULL, 2), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(NULL, 1, help, 2), EMAIL_ERR_INVALID_HANDLE);

  EXPECT_EQ(Kvo_EmailAllocateMessage(&composed), EMAIL_SUCCESS);
  if (composed != NULL) {
    EXPECT_EQ(composed->kind, HANDLE_KIND_COMPOSED);
    check_help_fields(composed);
    check_release(&composed);
  }

  if (make_temp_directory("kvo-frame") != 0) return EXIT_FAILURE;
  path = temp_path("frame.eml");
  write_file(path.text, kMessage);
  EXPECT_EQ(Kvo_EmailLoadMessage(&parsed, path.text), EMAIL_SUCCESS);
  remove(path.text);
  remove(temp_directory);
  if (parsed != NULL) {
    EXPECT_EQ(parsed->kind, HANDLE_KIND_PARSED);
    check_help_fields(parsed);
    EXPECT_EQ(Kvo_EmailGetAttachment(parsed, &attachment, 0), EMAIL_SUCCESS);
    /* The entity handle owns its own copy: it outlives the message it came from. */
    check_release(&parsed);
  }
  if (attachment != NULL) {
    EXPECT_EQ(attachment->kind, HANDLE_KIND_ENTITY);
    check_help_fields(attachment);
    EXPECT_EQ(Kvo_EmailGetAttachmentFilename(attachment, name, &length), EMAIL_SUCCESS);
    EXPECT_STREQ(name, "x.bin");
    check_release(&attachment);
  }
  EXPECT_EQ(help_calls, 0);
  return check_finish("frame_test");
}

/* The two dialog functions from C: their argument checks, and with no window
 * system (no display) -102 with nothing changed and no file left behind. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include "check.h"
#include "kvo_email.h"
#include "temp_files.h"

/* Entries of the test's directory other than "." and "..". */
static int entries_in_directory(void) {
  int count = 0;
  struct dirent* entry;
  DIR* dir = opendir(temp_directory);
  /* An unopenable directory yields -1, which cannot equal the count main expects, so the failure
     shows instead of passing as an empty directory. */
  if (dir == NULL) return -1;
  while ((entry = readdir(dir)) != NULL)
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) count++;
  closedir(dir);
  return count;
}

/* Makes the refused calls on one message, then saves and reloads it to compare. It leaves
   attached.txt and saved.eml on disk for main to count and remove. */
static void send_dialog(void) {
  SessionHandle session = NULL;
  MessageHandle* composed = NULL;
  MessageHandle* parsed = NULL;
  AddressPair to = {"a@example.com", NULL};
  path_buffer file = temp_path("attached.txt");
  path_buffer saved = temp_path("saved.eml");
  char subject[64];
  int32_t length = (int32_t)sizeof subject;
  /* Starts at -1 so that a call which succeeds without storing a count is noticed. */
  int32_t count = -1;

  write_file(file.text, "attached bytes");
  EXPECT_EQ(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAllocateMessage(&composed), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(composed, &to, RECIPIENT_TO), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSubject(composed, "Kept as it was"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddAttachment(composed, file.text, ENCODING_BASE64, NULL, NULL), EMAIL_SUCCESS);

  /* Each call has just one null handle, so the code can only come from that argument. */
  EXPECT_EQ(Kvo_EmailSmtpShowSendDialog(NULL, composed, NULL, "t", 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSmtpShowSendDialog(session, NULL, NULL, "t", 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  /* With both handles valid the call gets as far as the window and fails there. The 3 and the null
     fourth argument do not change the result. */
  EXPECT_EQ(Kvo_EmailSmtpShowSendDialog(session, composed, NULL, "t", 3, NULL, 0), EMAIL_ERR_DIALOG_CREATE);
  EXPECT_EQ(Kvo_EmailSmtpShowSendDialog(session, composed, NULL, NULL, 0, NULL, 0), EMAIL_ERR_DIALOG_CREATE);

  /* The message still reads back whole: subject, recipient and attachment. */
  EXPECT_EQ(Kvo_EmailSaveMessage(composed, saved.text, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailLoadMessage(&parsed, saved.text), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetSubject(parsed, subject, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(subject, "Kept as it was");
  EXPECT_EQ(Kvo_EmailGetAttachmentsCount(parsed, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 1);
  /* A parsed message gets the handle code, not the dialog code, so its kind is checked before a
     window is attempted. */
  EXPECT_EQ(Kvo_EmailSmtpShowSendDialog(session, parsed, NULL, "t", 0, NULL, 0), EMAIL_ERR_INVALID_HANDLE);

  EXPECT_EQ(Kvo_EmailFreeMessage(&parsed), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&composed), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailDestroySmtpSession(&session), EMAIL_SUCCESS);
}

static void view_dialog(void) {
  MessageHandle* parsed = NULL;
  MessageHandle* entity = NULL;
  MessageHandle* composed = NULL;
  path_buffer file = temp_path("viewed.eml");
  /* Two parts between the "b" boundaries: a plain body and an attachment. Only the second is an
     attachment, so index 0 below finds x.bin. */
  write_file(
      file.text,
      "Subject: v\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\nbody\r\n--b\r\n"
      "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=x.bin\r\n\r\n"
      "data\r\n--b--\r\n");
  EXPECT_EQ(Kvo_EmailLoadMessage(&parsed, file.text), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetAttachment(parsed, &entity, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAllocateMessage(&composed), EMAIL_SUCCESS);

  EXPECT_EQ(Kvo_EmailShowViewDialog(NULL, NULL, "t", 0), EMAIL_ERR_INVALID_HANDLE);
  /* The reverse of the send dialog: here a composed message is the wrong kind, while parsed
     messages and entities pass the handle check. */
  EXPECT_EQ(Kvo_EmailShowViewDialog(composed, NULL, "t", 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailShowViewDialog(parsed, NULL, "t", 15), EMAIL_ERR_DIALOG_CREATE);
  EXPECT_EQ(Kvo_EmailShowViewDialog(entity, NULL, NULL, 0), EMAIL_ERR_DIALOG_CREATE);

  EXPECT_EQ(Kvo_EmailFreeMessage(&composed), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&entity), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&parsed), EMAIL_SUCCESS);
}

int main(void) {
  if (make_temp_directory("kvo-dialogs") != 0) return EXIT_FAILURE;
  /* The dialogs' own files would go here; no display means no window. */
  kvo_set_environment("TMPDIR", temp_directory);
#ifdef _WIN32
  /* Windows looks for its temporary directory in these two variables, not in TMPDIR. */
  kvo_set_environment("TMP", temp_directory);
  kvo_set_environment("TEMP", temp_directory);
#endif
  kvo_unset_environment("DISPLAY");
  kvo_unset_environment("WAYLAND_DISPLAY");
  /* A platform set here, such as offscreen, could let Qt start without a display, so it is cleared
     before the dialogs are tried. */
  kvo_unset_environment("QT_QPA_PLATFORM");
  send_dialog();
  view_dialog();
  /* Only the files this test wrote itself. */
  EXPECT_EQ(entries_in_directory(), 3);
  remove(temp_path("attached.txt").text);
  remove(temp_path("saved.eml").text);
  remove(temp_path("viewed.eml").text);
  /* rmdir only takes an empty directory, hence the three removals first. */
  rmdir(temp_directory);
  return check_finish("dialog_exports");
}

/* Saving composed messages from a C caller, and reading them back: the saved
 * text byte for byte, the X-Unsent mark, the file flags, and the round trip
 * through loading, enclosing and saving again. */
#define _POSIX_C_SOURCE 200809L
#include <unistd.h>

#include "access_support.h"
#include "temp_files.h"

/* Composes messages, saves them into a temporary directory and compares the files with the
   expected text. The boundaries differ from run to run, so without_boundary_digits() evens them
   out before whole texts are compared. report_message() builds the message that is both compared
   as text and sent through the round trip, where expect_report() checks it after loading and again
   after enclosing. Saving changes the message, because each attempt adds an X-Unsent line, so the
   number and order of saves decide what the files contain. main() creates the directory before the
   tests run and removes the files and the directory after them. */
#define COMPOSE_DATA KVO_TEST_DATA "/compose/"

/* The text with the digits of every boundary replaced by one N, since they
 * come from the tick counter. */
static char* without_boundary_digits(const char* text) {
  /* sizeof counts the terminator too, hence the - 1 wherever the prefix is compared, copied or
     skipped. */
  static const char prefix[] = "_____BodyPart_=_";
  char* out = malloc(strlen(text) + 1);
  char* o = out;
  if (out == NULL) exit(EXIT_FAILURE);
  while (*text != '\0') {
    if (strncmp(text, prefix, sizeof prefix - 1) == 0) {
      memcpy(o, prefix, sizeof prefix - 1);
      o += sizeof prefix - 1;
      text += sizeof prefix - 1;
      *o++ = 'N';
      while (*text >= '0' && *text <= '9') text++;
    } else {
      *o++ = *text++;
    }
  }
  *o = '\0';
  /* The caller frees the result. */
  return out;
}

/* The search resumes one character after the start of a match, so matches may overlap.
   saved_text() needs this: two X-Unsent lines in a row share the CRLF between them, and skipping a
   whole match would count 1 instead of 2. */
static size_t count_of(const char* text, const char* part) {
  size_t n = 0;
  for (text = strstr(text, part); text != NULL; text = strstr(text + 1, part)) n++;
  return n;
}

/* The caller frees the message. Its subject, author, body and attachment are repeated in
   saved_report and in expect_report(), so a change here has to be made in both places. */
static MessageHandle* report_message(void) {
  MessageHandle* m = NULL;
  AddressPair author = {"sales@example.com", "Sales Desk"};
  AddressPair recipient = {"r@example.org", NULL};
  if (Kvo_EmailAllocateMessage(&m) != EMAIL_SUCCESS) exit(EXIT_FAILURE);
  EXPECT_EQ(Kvo_EmailAddAuthor(m, &author), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(m, &recipient, RECIPIENT_TO), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSubject(m, "Report"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetBody(m, "Hello", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO), EMAIL_SUCCESS);
  /* encoding 1 is no attachment encoding: it is written in base64 */
  EXPECT_EQ(Kvo_EmailAddAttachment(m, COMPOSE_DATA "report.txt", ENCODING_7BIT, NULL, NULL), EMAIL_SUCCESS);
  return m;
}

/* The expected file, with N for the boundary digits. YWJj is the base64 form of the three bytes
   abc in report.txt. The empty line after it arises because the encoded data ends with its own
   CRLF and the boundary line brings another one before it; the plain body Hello has only the
   latter. */
static const char saved_report[] =
    "From: \"Sales Desk\" <sales@example.com>\r\n"
    "To: <r@example.org>\r\n"
    "Subject: Report\r\n"
    "X-Unsent: 1\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"_____BodyPart_=_N\"\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n"
    "\r\n"
    "--_____BodyPart_=_N\r\n"
    "Content-Type: text/plain; charset=US-ASCII\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "Hello\r\n"
    "--_____BodyPart_=_N\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=report.txt\r\n"
    "\r\n"
    "YWJj\r\n"
    "\r\n"
    "--_____BodyPart_=_N--\r\n";

static void saved_text(void) {
  MessageHandle* m = report_message();
  path_buffer first = temp_path("first.eml");
  path_buffer second = temp_path("second.eml");
  char* text;
  char* normalised;

  /* Without the overwrite flag a save fails when the file exists, so this name must not be used by
     an earlier test. */
  EXPECT_EQ(Kvo_EmailSaveMessage(m, first.text, 0), EMAIL_SUCCESS);
  text = read_file(first.text, NULL);
  EXPECT_TRUE(text != NULL);
  if (text != NULL) {
    /* The normalised copy serves the whole comparison, while the header searches below use the
       text as it was read. */
    normalised = without_boundary_digits(text);
    EXPECT_STREQ(normalised, saved_report);
    /* A saved message has neither Date nor Message-ID. */
    EXPECT_TRUE(strstr(text, "\r\nDate:") == NULL);
    EXPECT_TRUE(strstr(text, "Message-ID:") == NULL);
    free(normalised);
    free(text);
  }
  /* Every save marks the message once more. */
  EXPECT_EQ(Kvo_EmailSaveMessage(m, second.text, 0), EMAIL_SUCCESS);
  text = read_file(second.text, NULL);
  /* One mark comes from the first save and one from this save. The NULL test comes first because
     count_of() needs a string. */
  EXPECT_TRUE(text != NULL && count_of(text, "\r\nX-Unsent: 1\r\n") == 2);
  free(text);
  EXPECT_EQ(Kvo_EmailFreeMessage(&m), EMAIL_SUCCESS);
}

static void file_flags_and_checks(void) {
  MessageHandle* m = NULL;
  /* A handle of another kind, with no object behind it. It only has to be recognised by its kind. */
  MessageHandle entity_kind = {NULL, HANDLE_KIND_ENTITY, 0, NULL, 0};
  AddressPair author = {"a@b", NULL};
  path_buffer path = temp_path("taken.eml");
  char* text;
  if (Kvo_EmailAllocateMessage(&m) != EMAIL_SUCCESS) exit(EXIT_FAILURE);
  EXPECT_EQ(Kvo_EmailAddAuthor(m, &author), EMAIL_SUCCESS);

  EXPECT_EQ(Kvo_EmailSaveMessage(NULL, path.text, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSaveMessage(NULL, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSaveMessage(m, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  /* Saving tests a null handle first, then the path, then the kind. So the entity handle with a
     null path gives the parameter error, and only with a real path, in the next call, the handle
     error. The composing functions test the kind before their arguments. */
  EXPECT_EQ(Kvo_EmailSaveMessage(&entity_kind, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSaveMessage(&entity_kind, path.text, 0), EMAIL_ERR_INVALID_HANDLE);

  write_file(path.text, "old");
  EXPECT_EQ(Kvo_EmailSaveMessage(m, path.text, 0), EMAIL_ERR_FAILED);
  /* The value 2 does not include the overwrite flag, so the existing file is refused just as with
     0. */
  EXPECT_EQ(Kvo_EmailSaveMessage(m, path.text, 2), EMAIL_ERR_FAILED);
  text = read_file(path.text, NULL);
  /* A refused save must leave the existing file as it was. */
  EXPECT_STREQ(text, "old");
  free(text);
  EXPECT_EQ(Kvo_EmailSaveMessage(m, path.text, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  text = read_file(path.text, NULL);
  /* the two refused saves marked the message too */
  EXPECT_STREQ(text, "From: <a@b>\r\nX-Unsent: 1\r\nX-Unsent: 1\r\nX-Unsent: 1\r\n\r\n");
  free(text);
  EXPECT_EQ(Kvo_EmailFreeMessage(&m), EMAIL_SUCCESS);
}

/* What the exported function makes of the body's format and encoding codes,
 * as the saved text shows it. */
static void body_codes(void) {
  /* Each row is one body: format code, custom subtype, encoding code, length of its single line,
     and a piece of the header that the saved file must contain. The rows with 79 and 78 characters
     stand on both sides of the 7bit limit: with an unknown encoding code the first is written in
     base64, the second in 7bit. */
  struct {
    int32_t format;
    const char* custom;
    int32_t encoding;
    int line_length;
    const char* header;
  } cases[] = {
      {BODY_FORMAT_PLAIN, "ignored", ENCODING_AUTO, 10,
       "Content-Type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit\r\n"},
      {BODY_FORMAT_HTML, NULL, ENCODING_AUTO, 10, "Content-Type: text/html; charset=US-ASCII\r\n"},
      {BODY_FORMAT_ENRICHED, NULL, ENCODING_AUTO, 10, "Content-Type: text/enriched; charset=US-ASCII\r\n"},
      {BODY_FORMAT_CUSTOM, "x-custom", ENCODING_AUTO, 10,
       "Content-Type: text/x-custom; charset=US-ASCII\r\n"},
      {BODY_FORMAT_CUSTOM, NULL, ENCODING_AUTO, 10, "Content-Type: text/plain; charset=US-ASCII\r\n"},
      {7, "x-custom", ENCODING_AUTO, 10, "Content-Type: text/plain; charset=US-ASCII\r\n"},
      {BODY_FORMAT_PLAIN, NULL, 9, 79, "Content-Transfer-Encoding: base64\r\n"},
      {BODY_FORMAT_PLAIN, NULL, -1, 78, "Content-Transfer-Encoding: 7bit\r\n"},
      {BODY_FORMAT_PLAIN, NULL, ENCODING_QUOTED_PRINTABLE, 10,
       "Content-Transfer-Encoding: quoted-printable\r\n"},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    MessageHandle* m = NULL;
    path_buffer path = temp_path("body.eml");
    /* Holds the longest line of the table, 79 characters, and the terminator. A row with a longer
       line needs a larger array. */
    char line[80];
    char* text;
    memset(line, 'x', (size_t)cases[i].line_length);
    line[cases[i].line_length] = '\0';
    if (Kvo_EmailAllocateMessage(&m) != EMAIL_SUCCESS) exit(EXIT_FAILURE);
    EXPECT_EQ(Kvo_EmailSetBody(m, line, cases[i].format, cases[i].custom, NULL, cases[i].encoding),
              EMAIL_SUCCESS);
    /* The cases share one file name, so from the second case on the save has to replace the file
       of the case before. */
    EXPECT_EQ(Kvo_EmailSaveMessage(m, path.text, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
    text = read_file(path.text, NULL);
    /* Checked by hand rather than with a macro, so that the message can name the row and show the
       whole file. The failure is therefore counted here as well. */
    if (text == NULL || strstr(text, cases[i].header) == NULL) {
      fprintf(stderr, "case %d: no \"%s\" in:\n%s\n", (int)i, cases[i].header, text ? text : "(no file)");
      check_failures++;
    }
    free(text);
    EXPECT_EQ(Kvo_EmailFreeMessage(&m), EMAIL_SUCCESS);
  }
}

/* A macro and not a variable, so that it joins the string literals around it into one expected
   text. It ends after its last line; the empty line before a boundary belongs to the text that
   follows it. */
#define NOTE                                                                  \
  "Note: This message is in MIME format. If you are reading this note,\r\n"   \
  "then your mail reader doesn't understand messages in this format, and\r\n" \
  "so, some or all of this message may not be readable.\r\n"

/* The saved text of m, with its boundary digits replaced; NULL when the save
 * or the read fails. */
static char* saved_normalised(MessageHandle* m, const char* name) {
  path_buffer path = temp_path(name);
  char* text;
  char* normalised;
  /* A failed save is counted here, and the file is read all the same. The NULL that a failed read
     gives makes the caller's EXPECT_STREQ fail too, without a crash. */
  EXPECT_EQ(Kvo_EmailSaveMessage(m, path.text, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  text = read_file(path.text, NULL);
  if (text == NULL) return NULL;
  normalised = without_boundary_digits(text);
  free(text);
  return normalised;
}

/* Each field of the caller's entity record, and the entity header, lands
 * where it belongs: custom subtype, quoted charset, an encoding the library
 * does not know (the text as it is, the entity's own header naming it), file
 * name, description, the alternative flag; a format without a subtype. */
static void entity_record_fields(void) {
  MessageHandle* m = NULL;
  MimeEntityRecord page = {"<p>Hi</p>", BODY_FORMAT_CUSTOM, "x-page", "utf 8", 7, "my page.html", "The page"};
  /* The format 9 gives application/octet-stream and leaves the subtype unused. For a body, an
     unknown format gives text/plain instead, as body_codes() expects. */
  MimeEntityRecord data = {"Hello", 9, "ignored", NULL, ENCODING_AUTO, NULL, NULL};
  char* text;
  if (Kvo_EmailAllocateMessage(&m) != EMAIL_SUCCESS) exit(EXIT_FAILURE);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &page, 0), EMAIL_SUCCESS);
  /* The unknown encoding 7 makes the library write no encoding line for this entity, so the one
     added here is the only one in its part. */
  EXPECT_EQ(Kvo_EmailAddMimeEntityHeader(m, 0, "Content-Transfer-Encoding", "8bit"), EMAIL_SUCCESS);
  /* The flag 1 makes the whole message multipart/alternative, although the first entity was added
     with 0. */
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &data, 1), EMAIL_SUCCESS);
  text = saved_normalised(m, "fields.eml");
  /* The entity texts have no line end of their own, so the CRLF after each of them is the one that
     belongs to the next boundary. */
  EXPECT_STREQ(text,
               "X-Unsent: 1\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/alternative; boundary=\"_____BodyPart_=_N\"\r\n"
               "Content-Transfer-Encoding: 7bit\r\n"
               "\r\n" NOTE
               "\r\n--_____BodyPart_=_N\r\n"
               "Content-Type: text/x-page; charset=\"utf 8\"\r\n"
               "Content-Disposition: attachment; filename=\"my page.html\"\r\n"
               "Content-Description: The page\r\n"
               "Content-Transfer-Encoding: 8bit\r\n"
               "\r\n"
               "<p>Hi</p>"
               "\r\n--_____BodyPart_=_N\r\n"
               "Content-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: 7bit\r\n"
               "\r\n"
               "Hello"
               "\r\n--_____BodyPart_=_N--\r\n");
  free(text);
  EXPECT_EQ(Kvo_EmailFreeMessage(&m), EMAIL_SUCCESS);
}

/* The attachment's encoding code (3 is quoted-printable, anything else
 * base64), display name and description as the saved text shows them. */
static void attachment_arguments(void) {
  MessageHandle* m = NULL;
  char* text;
  if (Kvo_EmailAllocateMessage(&m) != EMAIL_SUCCESS) exit(EXIT_FAILURE);
  /* In quoted-printable the data is written as abc=, where the = at the end of the line is a soft
     line break. It lets the line end without adding a CRLF to the decoded bytes. */
  EXPECT_EQ(
      Kvo_EmailAddAttachment(m, COMPOSE_DATA "report.txt", ENCODING_QUOTED_PRINTABLE, "sum.txt", "About it"),
      EMAIL_SUCCESS);
  /* With a null display name the file name is taken from the last part of the path, here
     report.txt. */
  EXPECT_EQ(Kvo_EmailAddAttachment(m, COMPOSE_DATA "report.txt", 4, NULL, NULL), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddAttachment(m, COMPOSE_DATA "report.txt", -3, "", ""), EMAIL_SUCCESS);
  text = saved_normalised(m, "attachments.eml");
  EXPECT_STREQ(text,
               "X-Unsent: 1\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"_____BodyPart_=_N\"\r\n"
               "Content-Transfer-Encoding: 7bit\r\n"
               "\r\n" NOTE
               "\r\n--_____BodyPart_=_N\r\n"
               "Content-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n"
               "Content-Disposition: attachment; filename=sum.txt\r\n"
               "Content-Description: About it\r\n"
               "\r\n"
               "abc=\r\n"
               "\r\n--_____BodyPart_=_N\r\n"
               "Content-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=report.txt\r\n"
               "\r\n"
               "YWJj\r\n"
               "\r\n--_____BodyPart_=_N\r\n"
               "Content-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"\"\r\n"
               "\r\n"
               "YWJj\r\n"
               "\r\n--_____BodyPart_=_N--\r\n");
  free(text);
  EXPECT_EQ(Kvo_EmailFreeMessage(&m), EMAIL_SUCCESS);
}

/* Ends the program when loading fails, because the callers go on to read the message without
   testing it. They also free it. */
static MessageHandle* loaded(const char* path) {
  MessageHandle* message = NULL;
  if (Kvo_EmailLoadMessage(&message, path) != EMAIL_SUCCESS || message == NULL) {
    fprintf(stderr, "cannot load %s\n", path);
    exit(EXIT_FAILURE);
  }
  return message;
}

/* Runs on the report read from its own file and on the copy taken out of the forwarded message, so
   it may only expect what is the same in both. */
static void expect_report(MessageHandle* parsed) {
  AddressPair* from = NULL;
  MessageHandle* attachment = NULL;
  int32_t count = -1;
  char bytes[16];
  int32_t length = 0;
  char body[32];
  /* Goes in as the size of the buffer, so it has to be set before the call. */
  int32_t body_length = sizeof body;

  EXPECT_FETCHED(Kvo_EmailGetSubject, parsed, "Report");
  EXPECT_EQ(Kvo_EmailGetMailbox(parsed, MAILBOX_FIELD_FROM, 0, 0, &from), EMAIL_SUCCESS);
  /* The failed fetch has been counted above; the guard keeps the test from reading through a null
     pointer. */
  if (from != NULL) {
    EXPECT_STREQ(from->address, "sales@example.com");
    EXPECT_STREQ(from->name, "Sales Desk");
    EXPECT_EQ(Kvo_EmailFreeMailboxes(&from, 1), EMAIL_SUCCESS);
  }
  EXPECT_EQ(Kvo_EmailGetBody(parsed, body, &body_length, BODY_FORMAT_PLAIN, NULL), EMAIL_SUCCESS);
  EXPECT_STREQ(body, "Hello");
  EXPECT_EQ(Kvo_EmailGetAttachmentsCount(parsed, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Kvo_EmailGetAttachment(parsed, &attachment, 0), EMAIL_SUCCESS);
  if (attachment != NULL) {
    EXPECT_FETCHED(Kvo_EmailGetAttachmentFilename, attachment, "report.txt");
    /* With a null buffer the call only reports the size, 3 for the bytes abc. */
    EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(attachment, NULL, &length), EMAIL_SUCCESS);
    EXPECT_EQ(length, 3);
    /* The size query left 3 here, so the real capacity is set again before the buffer is passed. */
    length = sizeof bytes;
    EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(attachment, bytes, &length), EMAIL_SUCCESS);
    EXPECT_EQ(length, 3);
    /* Decoded data is compared as bytes over its length, not as a string, since nothing here
       promises a terminator. */
    EXPECT_TRUE(memcmp(bytes, "abc", 3) == 0);
    EXPECT_EQ(Kvo_EmailFreeMessage(&attachment), EMAIL_SUCCESS);
  }
}

static void round_trip(void) {
  MessageHandle* m = report_message();
  MessageHandle* parsed;
  MessageHandle* outer = NULL;
  MessageHandle* reread;
  MessageHandle* inner = NULL;
  AddressPair author = {"fwd@example.com", NULL};
  path_buffer path = temp_path("report.eml");
  path_buffer forwarded = temp_path("forwarded.eml");
  int32_t count = -1;

  EXPECT_EQ(Kvo_EmailSaveMessage(m, path.text, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&m), EMAIL_SUCCESS);
  /* The composed original is already freed, so all that is checked from here on comes from the
     file. */
  parsed = loaded(path.text);
  expect_report(parsed);

  /* Enclosed in a new message, written in the same millisecond, and read again. */
  if (Kvo_EmailAllocateMessage(&outer) != EMAIL_SUCCESS) exit(EXIT_FAILURE);
  EXPECT_EQ(Kvo_EmailAddAuthor(outer, &author), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSubject(outer, "Fwd: Report"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetBody(outer, "See below.", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO),
            EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddEncapsulatedMessage(outer, parsed, 0), EMAIL_SUCCESS);
  /* Freed before the outer message is saved, so the save would fail or lose the report if
     enclosing kept only a reference. */
  EXPECT_EQ(Kvo_EmailFreeMessage(&parsed), EMAIL_SUCCESS); /* the copy stays */
  EXPECT_EQ(Kvo_EmailSaveMessage(outer, forwarded.text, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&outer), EMAIL_SUCCESS);

  reread = loaded(forwarded.text);
  EXPECT_FETCHED(Kvo_EmailGetSubject, reread, "Fwd: Report");
  EXPECT_EQ(Kvo_EmailGetEncapsulatedMessagesCount(reread, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Kvo_EmailGetAttachmentsCount(reread, &count), EMAIL_SUCCESS);
  /* Neither the enclosed message nor the report.txt inside it counts as an attachment of the outer
     one. */
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Kvo_EmailGetEncapsulatedMessage(reread, &inner, 0), EMAIL_SUCCESS);
  if (inner != NULL) {
    /* The enclosed report is multipart itself, so its boundary lines lie inside a part of the
       outer message. Finding body and attachment unchanged shows that the two levels were kept
       apart. */
    expect_report(inner);
    EXPECT_EQ(Kvo_EmailFreeMessage(&inner), EMAIL_SUCCESS);
  }
  EXPECT_EQ(Kvo_EmailFreeMessage(&reread), EMAIL_SUCCESS);
}

int main(void) {
  int result;
  /* Without the directory no save could succeed, so the program stops before any test. */
  if (make_temp_directory("kvo-compose-save") != 0) return EXIT_FAILURE;

  saved_text();
  file_flags_and_checks();
  body_codes();
  entity_record_fields();
  attachment_arguments();
  round_trip();

  result = check_finish("compose_save_test");
  {
    /* Each name given to temp_path() in the tests has to be listed here, since rmdir() removes
       only an empty directory. A file that a failed test never wrote just makes unlink() fail,
       which is ignored. */
    const char* names[] = {"first.eml",     "second.eml", "taken.eml",  "report.eml",
                           "forwarded.eml", "body.eml",   "fields.eml", "attachments.eml"};
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; i++) unlink(temp_path(names[i]).text);
  }
  rmdir(temp_directory);
  /* The verdict was taken before the clean-up, so a failure to remove something does not change
     the exit status. */
  return result;
}

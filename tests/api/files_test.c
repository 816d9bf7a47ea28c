/* Message files from a C caller: loading, saving a parsed message, saving an
 * attachment's content; the create-new and replace semantics of the flags. */
#define _POSIX_C_SOURCE 200809L
#include <unistd.h>

#include "access_support.h"
#include "temp_files.h"

/* Compares a whole file with the expected bytes. A file that cannot be read counts as a failure
   too, and the message carries the line of the caller, passed in by EXPECT_FILE. */
static void expect_file(const char* path, const void* bytes, long size, int line) {
  long got = -1;
  char* data = read_file(path, &got);
  /* The order matters: memcmp runs only once there is data and the two lengths agree, so it cannot
     read past the end of the shorter one. */
  if (data == NULL || got != size || memcmp(data, bytes, (size_t)size) != 0) {
    fprintf(stderr, "line %d: %s holds %ld bytes, expected %ld\n", line, path, got, size);
    check_failures++;
  }
  free(data);
}
#define EXPECT_FILE(path, bytes, size) expect_file((path), (bytes), (size), __LINE__)

static void loading(void) {
  MessageHandle sentinel;
  /* Pointing at a local record rather than null lets the test tell "left alone" from "set to
     null". The record is only an address here and must not be freed. */
  MessageHandle* message = &sentinel;
  int32_t count = -1, length;
  char text[16];

  EXPECT_EQ(Kvo_EmailLoadMessage(NULL, ACCESS_DATA "plain.eml"), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailLoadMessage(&message, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailLoadMessage(&message, ACCESS_DATA "no-such-file.eml"), EMAIL_ERR_FAILED);
  /* ACCESS_DATA is a string literal that is joined to file names elsewhere; alone it names the
     directory itself. */
  EXPECT_EQ(Kvo_EmailLoadMessage(&message, ACCESS_DATA), EMAIL_ERR_FAILED); /* a directory */
  /* Checked after all the refused loads, so none of them may have written to the output pointer. */
  EXPECT_TRUE(message == &sentinel);

  /* an empty file is an empty message: every reader finds nothing */
  EXPECT_EQ(Kvo_EmailLoadMessage(&message, ACCESS_DATA "empty.eml"), EMAIL_SUCCESS);
  EXPECT_TRUE(message != &sentinel && message->kind == HANDLE_KIND_PARSED && message->helpCallback == NULL);
  EXPECT_EQ(Kvo_EmailGetHeadersCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Kvo_EmailGetAttachmentsCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Kvo_EmailGetMailboxesCount(message, MAILBOX_FIELD_TO, 1, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  length = 0;
  /* With no buffer the call reports the size needed, counting the terminating NUL: an empty
     subject needs 1. */
  EXPECT_EQ(Kvo_EmailGetSubject(message, NULL, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 1);
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetBody(message, text, &length, BODY_FORMAT_PLAIN, NULL), EMAIL_SUCCESS);
  /* With a buffer the length comes back without the NUL, so the same emptiness reads 0 here and 1
     above. */
  EXPECT_EQ(length, 0);
  /* The last call stored 0 in length; without this reset the buffer would be announced as having
     no room. */
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetDate(message, text, &length, 0), EMAIL_SUCCESS);
  EXPECT_EQ(length, 0);

  /* saved, an empty message is just the empty line that ends its headers */
  EXPECT_EQ(Kvo_EmailSaveMessage(message, temp_path("empty-again.eml").text, 0), EMAIL_SUCCESS);
  EXPECT_FILE(temp_path("empty-again.eml").text, "\r\n", 2);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  /* Whatever a test function creates it also removes, or the rmdir in main would find the
     directory not empty. */
  remove(temp_path("empty-again.eml").text);
}

static void saving_messages(void) {
  MessageHandle* message = load_fixture("plain.eml");
  MessageHandle* entity = NULL;
  /* temp_path returns its buffer by value. Keeping it in a local keeps target valid for the whole
     function; a pointer into the temporary would dangle after the statement. */
  const path_buffer saved = temp_path("saved.eml");
  const char* target = saved.text;
  long original_size = 0;
  char* original = read_file(ACCESS_DATA "plain.eml", &original_size);

  EXPECT_EQ(Kvo_EmailSaveMessage(NULL, target, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSaveMessage(message, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMimeEntity(message, &entity, 0), EMAIL_SUCCESS);
  /* Both the name and the kind are wrong here, and the parameter code shows which is checked
     first. The next call corrects the name, so the kind is reported. */
  EXPECT_EQ(Kvo_EmailSaveMessage(entity, NULL, 0), EMAIL_ERR_INVALID_PARAMETER); /* name before kind */
  EXPECT_EQ(Kvo_EmailSaveMessage(entity, target, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailFreeMessage(&entity), EMAIL_SUCCESS);

  /* a single-part message with one space after each colon comes back as it was */
  EXPECT_EQ(Kvo_EmailSaveMessage(message, target, 0), EMAIL_SUCCESS);
  EXPECT_FILE(target, original, original_size);

  /* flags without bit 0 never replace; bit 0 does */
  write_file(target, "keep me");
  EXPECT_EQ(Kvo_EmailSaveMessage(message, target, 0), EMAIL_ERR_FAILED);
  /* 2 has bit 0 clear, so it behaves like 0. Combined with the overwrite flag below it does no
     harm either. */
  EXPECT_EQ(Kvo_EmailSaveMessage(message, target, 2), EMAIL_ERR_FAILED);
  /* The seven old bytes must still be there: a refused save may not truncate the file first. */
  EXPECT_FILE(target, "keep me", 7);
  EXPECT_EQ(Kvo_EmailSaveMessage(message, target, SAVE_FLAG_OVERWRITE | 2), EMAIL_SUCCESS);
  EXPECT_FILE(target, original, original_size);

  /* nowhere to create it, and a write that fails */
  EXPECT_EQ(Kvo_EmailSaveMessage(message, temp_path("no/such/dir.eml").text, 1), EMAIL_ERR_FAILED);
  /* On Linux every write to /dev/full fails for lack of space, which tests the write error itself.
     Systems without the device skip the check. */
  if (access("/dev/full", W_OK) == 0)
    EXPECT_EQ(Kvo_EmailSaveMessage(message, "/dev/full", 1), EMAIL_ERR_FAILED);

  /* the message is unchanged by saving, and a saved multipart reads back alike */
  {
    int32_t count = -1;
    EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(message, &count), EMAIL_SUCCESS);
    EXPECT_EQ(count, 1);
  }
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  /* Removed so that the next save, again with flags 0, can create the file anew. */
  remove(target);
  free(original);

  message = load_fixture("forwarded.eml");
  EXPECT_EQ(Kvo_EmailSaveMessage(message, target, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  /* From here on the counts come from the saved file, not from the fixture. */
  EXPECT_EQ(Kvo_EmailLoadMessage(&message, target), EMAIL_SUCCESS);
  {
    int32_t attachments = -1, enclosed = -1, entities = -1;
    MessageHandle* inner = NULL;
    char subject[64];
    int32_t length = sizeof subject;
    EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(message, &entities), EMAIL_SUCCESS);
    EXPECT_EQ(Kvo_EmailGetAttachmentsCount(message, &attachments), EMAIL_SUCCESS);
    EXPECT_EQ(Kvo_EmailGetEncapsulatedMessagesCount(message, &enclosed), EMAIL_SUCCESS);
    EXPECT_EQ(entities, 3);
    /* The enclosed message is counted apart from the attachments: the one attachment in this
       fixture is the uuencoded data that saving_attachments uses. */
    EXPECT_EQ(attachments, 1);
    EXPECT_EQ(enclosed, 1);
    EXPECT_EQ(Kvo_EmailGetEncapsulatedMessage(message, &inner, 0), EMAIL_SUCCESS);
    /* The handle of an enclosed message is read like any other message and gives its own subject,
       not that of the outer one. */
    EXPECT_EQ(Kvo_EmailGetSubject(inner, subject, &length), EMAIL_SUCCESS);
    EXPECT_STREQ(subject, "Inner subject");
    EXPECT_EQ(Kvo_EmailFreeMessage(&inner), EMAIL_SUCCESS);
  }
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  remove(target);
}

static void saving_attachments(void) {
  /* Zero bytes stand at the start, in the middle and at the end, so code that treated the content
     as a C string would save nothing at all. */
  static const unsigned char zeros[19] = {0,    1,    2, 0, 'P', 'K', 3,   4,   0, 0,
                                          0xff, 0xfe, 0, 0, 0,   'e', 'n', 'd', 0};
  /* No line break follows "end", because in MIME the break before a boundary belongs to the
     boundary. */
  static const char uuencoded[] = "begin 644 data\r\n#86)C\r\n`\r\nend";
  static const char quoted_printable[] = "Hello Ann,\r\nthe report is attached. Regards";
  MessageHandle* message = load_fixture("mixed_nested.eml");
  MessageHandle *bin = NULL, *alternative = NULL, *text = NULL;
  const path_buffer part = temp_path("part.bin");
  const char* target = part.text;

  EXPECT_EQ(Kvo_EmailGetAttachment(message, &bin, 2), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSaveAttachment(NULL, target, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSaveAttachment(bin, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSaveAttachment(message, NULL, 0), EMAIL_ERR_INVALID_PARAMETER); /* name before kind */
  EXPECT_EQ(Kvo_EmailSaveAttachment(message, target, 0), EMAIL_ERR_INVALID_HANDLE);

  /* base64 with NUL bytes: every decoded byte */
  EXPECT_EQ(Kvo_EmailSaveAttachment(bin, target, 0), EMAIL_SUCCESS);
  EXPECT_FILE(target, zeros, 19);
  /* The file now exists and bit 0 is clear. The second comparison shows that the refusal left its
     content alone. */
  EXPECT_EQ(Kvo_EmailSaveAttachment(bin, target, 0), EMAIL_ERR_FAILED);
  EXPECT_FILE(target, zeros, 19);

  /* quoted-printable text: the decoded text, replacing the file */
  EXPECT_EQ(Kvo_EmailGetAttachment(message, &alternative, 0), EMAIL_SUCCESS);
  /* Attachment 0 is itself a container, so the text is one lookup deeper. An entity fetched this
     way can be saved just like one from Kvo_EmailGetAttachment. */
  EXPECT_EQ(Kvo_EmailGetMimeEntity(alternative, &text, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSaveAttachment(text, target, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  EXPECT_FILE(target, quoted_printable, (long)strlen(quoted_printable));
  EXPECT_EQ(Kvo_EmailFreeMessage(&text), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&alternative), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&bin), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* an encoding the library does not know: the body as it stands */
  message = load_fixture("forwarded.eml");
  EXPECT_EQ(Kvo_EmailGetAttachment(message, &bin, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSaveAttachment(bin, target, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  /* The file shrinks from 43 bytes to 29 here, so a replacement that did not truncate would leave
     14 old bytes behind and fail the size check. */
  EXPECT_FILE(target, uuencoded, (long)strlen(uuencoded));
  EXPECT_EQ(Kvo_EmailSaveAttachment(bin, temp_path("missing/part.bin").text, 1), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailFreeMessage(&bin), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  remove(target);
}

int main(void) {
  if (make_temp_directory("kvo-files") != 0) return EXIT_FAILURE;
  loading();
  saving_messages();
  saving_attachments();
  rmdir(temp_directory);
  return check_finish("files_test");
}

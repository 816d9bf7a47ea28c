/* Real mail from a C caller: decoded texts in UTF-8, parsing from memory, the
 * bytes a message was made from, result texts, and composing in UTF-8. */
#define _POSIX_C_SOURCE 200809L
#include <unistd.h>

#include "check.h"
#include "kvo_email.h"
#include "temp_files.h"

/* An LF message as a Linux mail store holds it: encoded words in the subject
 * and a name, an RFC 2231 file name in two sections, a latin-1 body and a part
 * in a charset nobody knows. */
static const char lf_message[] =
    "From: =?utf-8?q?J=C3=BCrgen_M=C3=BCller?= <j@example.org>\n"
    "To: =?ISO-8859-1?Q?Zo=EB?= <z@example.org>\n"
    "Subject: =?utf-8?b?R3LDtsOfZW7DpG5kZXJ1bmcg4oCTIENhZsOpIMOcYmVyc2ljaHQg4piV?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=XX\n"
    "\n"
    "--XX\n"
    "Content-Type: text/plain; charset=ISO-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Gr=FC=DFe\n"
    "--XX\n"
    "Content-Type: application/pdf\n"
    "Content-Disposition: attachment; filename*1*=%C3%A4rz%202024.pdf;\n"
    " filename*0*=utf-8''Rechnung%20M\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "JVBERi0x\n"
    "--XX\n"
    "Content-Type: text/plain; charset=x-no-such-charset\n"
    "\n"
    "abc\xE9\n"
    "--XX--\n";

/* The subject of lf_message after decoding, 42 bytes and a NUL. The literal is split because a hex
   escape takes every hex digit that follows: \x9F directly before "en" would be read as \x9Fe. */
static const char subject_utf8[] =
    "Gr\xC3\xB6\xC3\x9F"
    "en\xC3\xA4nderung \xE2\x80\x93 Caf\xC3\xA9 \xC3\x9C"
    "bersicht \xE2\x98\x95";

/* Walks one parsed message through the read functions. Lengths are in/out words: the caller puts
   in the buffer size and gets back the result's length, so length is set again before each call
   that reuses it. */
static void reading(void) {
  MessageHandle *message = NULL, *entity = NULL;
  char text[256];
  int32_t length = sizeof text, count = 0;
  /* The parser takes a byte count, so the literal's closing NUL is left out. */
  const int32_t size = (int32_t)(sizeof lf_message - 1);

  EXPECT_EQ(Kvo_EmailParseMessage(NULL, lf_message, size), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailParseMessage(&message, lf_message, -1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailParseMessage(&message, NULL, 4), EMAIL_ERR_INVALID_PARAMETER);
  /* The refused calls must leave the output handle as it was, so a caller can test it for null. */
  EXPECT_TRUE(message == NULL);
  EXPECT_EQ(Kvo_EmailParseMessage(&message, lf_message, size), EMAIL_SUCCESS);
  /* All checks below use the handle, starting with a direct read of its kind. */
  if (message == NULL) return;
  EXPECT_EQ(message->kind, HANDLE_KIND_PARSED);

  EXPECT_EQ(Kvo_EmailGetSubjectUtf8(message, text, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(text, subject_utf8);
  /* the string rule: too small a buffer gets the size needed */
  length = 4;
  /* The call reports success even though nothing fits, so a caller must compare the length, here
     42 + 1 = 43, with its buffer size to notice. */
  EXPECT_EQ(Kvo_EmailGetSubjectUtf8(message, text, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, (int32_t)sizeof subject_utf8);

  AddressPair* mailbox = NULL;
  EXPECT_EQ(Kvo_EmailGetMailbox(message, MAILBOX_FIELD_TO, 0, 0, &mailbox), EMAIL_SUCCESS);
  if (mailbox != NULL) {
    length = sizeof text;
    /* The mailbox name comes back still encoded as in the header and needs this separate step; the
       latin-1 byte EB becomes the two bytes C3 AB. */
    EXPECT_EQ(Kvo_EmailDecodeHeaderText(mailbox->name, text, &length), EMAIL_SUCCESS);
    EXPECT_STREQ(text, "Zo\xC3\xAB");
    Kvo_EmailFreeMailboxes(&mailbox, 1);
  }

  /* the bytes as read: the LF text itself; the text a save would write: CR LF */
  length = 0;
  /* A null buffer with length 0 asks for the size. Message bytes are not a string, so the answer
     has no extra byte for a NUL, unlike the subject above. */
  EXPECT_EQ(Kvo_EmailGetRawMessageText(message, NULL, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, size);
  char raw[sizeof lf_message];
  /* Exactly the message size is offered, one less than the array holds, to show that no room for a
     NUL is demanded. */
  length = size;
  EXPECT_EQ(Kvo_EmailGetRawMessageText(message, raw, &length), EMAIL_SUCCESS);
  EXPECT_TRUE(length == size && memcmp(raw, lf_message, (size_t)size) == 0);
  length = 0;
  EXPECT_EQ(Kvo_EmailGetMessageText(message, NULL, &length), EMAIL_SUCCESS);
  /* Each bare LF gains a CR in this form, so it must be longer than the bytes as read. */
  EXPECT_TRUE(length > size);

  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 3);

  /* the latin-1 body in UTF-8 */
  EXPECT_EQ(Kvo_EmailGetMimeEntity(message, &entity, 0), EMAIL_SUCCESS);
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBodyUtf8(entity, text, &length, 0), EMAIL_SUCCESS);
  /* Five latin-1 characters become seven bytes, since two of them take two bytes each: 2 + 2 + 2 +
     1. The NUL is not counted. */
  EXPECT_EQ(length, 7);
  EXPECT_TRUE(memcmp(text,
                     "Gr\xC3\xBC\xC3\x9F"
                     "e",
                     7) == 0);
  /* The entity is released on its own, before the same variable takes the next one; the message
     stays usable. */
  Kvo_EmailFreeMessage(&entity);

  /* RFC 2231 sections out of order */
  EXPECT_EQ(Kvo_EmailGetMimeEntity(message, &entity, 1), EMAIL_SUCCESS);
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetAttachmentFilenameUtf8(entity, text, &length), EMAIL_SUCCESS);
  /* The header gives section 1 before section 0. They are joined by number, "Rechnung%20M" and
     then "%C3%A4rz%202024.pdf", and the charset named in section 0 holds for both. */
  EXPECT_STREQ(text, "Rechnung M\xC3\xA4rz 2024.pdf");
  length = sizeof text;
  /* A null parameter name is not an error: it succeeds with an empty text. */
  EXPECT_EQ(Kvo_EmailGetDispositionParameterUtf8(entity, NULL, text, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 0);
  length = sizeof text;
  /* The file name getter wants an entity taken from the message; the message's own handle is
     refused, though the other getters accept it. */
  EXPECT_EQ(Kvo_EmailGetAttachmentFilenameUtf8(message, text, &length), EMAIL_ERR_INVALID_HANDLE);
  Kvo_EmailFreeMessage(&entity);

  /* a charset the library cannot convert: -19, or the bytes as they are */
  EXPECT_EQ(Kvo_EmailGetMimeEntity(message, &entity, 2), EMAIL_SUCCESS);
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBodyUtf8(entity, text, &length, 0), EMAIL_ERR_INVALID_CHARSET);
  length = sizeof text;
  /* With the flag the caller may get bytes that are not UTF-8: the E9 below is passed through
     unchanged. */
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBodyUtf8(entity, text, &length, UTF8_FLAG_KEEP_UNKNOWN),
            EMAIL_SUCCESS);
  EXPECT_EQ(length, 4); /* the line end before the delimiter is the delimiter's */
  EXPECT_TRUE(memcmp(text, "abc\xE9", 4) == 0);
  Kvo_EmailFreeMessage(&entity);

  /* saving the raw bytes: create-new, then replace */
  path_buffer path = temp_path("raw.eml");
  EXPECT_EQ(Kvo_EmailSaveRawMessage(message, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSaveRawMessage(message, path.text, 0), EMAIL_SUCCESS);
  /* Without the overwrite flag an existing file is an error, so this second save to the same path
     must fail. */
  EXPECT_EQ(Kvo_EmailSaveRawMessage(message, path.text, 0), EMAIL_ERR_FAILED);
  EXPECT_EQ(Kvo_EmailSaveRawMessage(message, path.text, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  long saved = 0;
  char* bytes = read_file(path.text, &saved);
  /* Read after the overwriting save, so the match also shows that the old content was replaced and
     not added to. */
  EXPECT_TRUE(bytes != NULL && saved == size && memcmp(bytes, lf_message, (size_t)size) == 0);
  free(bytes);
  /* The directory is removed with rmdir at the end, which works only when it is empty, so each
     test deletes its own files. */
  unlink(path.text);
  Kvo_EmailFreeMessage(&message);

  /* argument checks: null length first, then the handle */
  EXPECT_EQ(Kvo_EmailDecodeHeaderText(NULL, text, &length), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailDecodeHeaderText("x", text, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetSubjectUtf8(NULL, text, &length), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailGetRawMessageText(NULL, text, &length), EMAIL_ERR_INVALID_HANDLE);
}

/* Checks the result texts: known codes have fixed words, and an unknown code still succeeds, with
   a fallback text. Only a null length is refused. */
static void error_texts(void) {
  char text[64];
  int32_t length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetErrorText(EMAIL_ERR_HOST_NOT_FOUND, text, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(text, "host not found");
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetErrorText(-23, text, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(text, "certificate did not verify");
  length = sizeof text;
  EXPECT_EQ(Kvo_EmailGetErrorText(-999, text, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(text, "unknown result code");
  EXPECT_EQ(Kvo_EmailGetErrorText(1, text, NULL), EMAIL_ERR_INVALID_PARAMETER);
  /* every code the library returns has a text of its own */
  for (int32_t code = -25; code <= 1; ++code) {
    /* 0 is success, not a failure code, and is left out. A new code outside -25 to 1 is covered
       only if the loop bounds are widened. */
    if (code == 0) continue;
    length = sizeof text;
    Kvo_EmailGetErrorText(code, text, &length);
    EXPECT_TRUE(strcmp(text, "unknown result code") != 0);
  }
}

/* Composed with UTF-8 everywhere, saved, loaded and read back: the same texts. */
static void composing(void) {
  MessageHandle *message = NULL, *loaded = NULL, *entity = NULL;
  char name[] = "J\xC3\xBCrgen M\xC3\xBCller";
  char address[] = "j@example.org";
  /* The initializer goes by position: the address comes first, then the display name. */
  AddressPair author = {address, name};
  const char subject[] =
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln";
  /* The attachment's own file name is not ASCII, because the name read back from the loaded
     message is compared with it. The literal is split since the f after \xBC would be read as part
     of the escape. */
  path_buffer file = temp_path(
      "Pr\xC3\xBC"
      "fbericht \xE2\x80\x93 M\xC3\xA4rz.txt");
  path_buffer saved = temp_path("composed.eml");
  /* The file has to exist before it is attached further down. */
  FILE* f = fopen(file.text, "w");
  if (f != NULL) {
    fputs("data", f);
    fclose(f);
  }

  EXPECT_EQ(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS);
  /* without the option the 7-bit checks hold */
  EXPECT_EQ(Kvo_EmailSetSubject(message, subject), EMAIL_ERR_INVALID_VALUE);
  EXPECT_EQ(Kvo_EmailAddAuthor(message, &author), EMAIL_ERR_INVALID_NAME);
  /* An option bit the library does not know is refused rather than ignored. */
  EXPECT_EQ(Kvo_EmailSetComposeOptions(message, 0x80), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSetComposeOptions(NULL, COMPOSE_OPTION_UTF8), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailSetComposeOptions(message, COMPOSE_OPTION_UTF8), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSubject(message, subject), EMAIL_SUCCESS);
  /* C3 opens a two-byte sequence, but the string ends there. */
  EXPECT_EQ(Kvo_EmailSetSubject(message, "bad \xC3"), EMAIL_ERR_INVALID_VALUE); /* invalid UTF-8 */
  /* Set once more, so that the subject read back later does not depend on what the refused call
     left behind. */
  EXPECT_EQ(Kvo_EmailSetSubject(message, subject), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddAuthor(message, &author), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(message, &author, RECIPIENT_TO), EMAIL_SUCCESS);
  /* 7-bit encoding is asked for with text that is not 7-bit. With the UTF-8 option this is
     accepted, and the byte scan of the saved file shows that the text was encoded on the way out. */
  EXPECT_EQ(Kvo_EmailSetBody(message,
                             "Gr\xC3\xBC\xC3\x9F"
                             "e\r\n",
                             BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_7BIT),
            EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetAlternativeBody(message,
                                        "<p>Gr\xC3\xBC\xC3\x9F"
                                        "e</p>",
                                        "utf 8", 0),
            EMAIL_SUCCESS); /* the charset is quoted, as for the body */
  /* A type without a slash has no subtype. The refused call must attach nothing, or the count of 2
     after loading would be wrong. */
  EXPECT_EQ(Kvo_EmailAddAttachmentWithType(message, file.text, ENCODING_BASE64, NULL, NULL, "text"),
            EMAIL_ERR_INVALID_SUBTYPE);
  EXPECT_EQ(Kvo_EmailAddAttachmentWithType(message, file.text, ENCODING_BASE64, NULL, NULL, "text/plain"),
            EMAIL_SUCCESS);
  /* the text a save would write, without the save's lasting X-Unsent header */
  int32_t size_before = 0, size_again = 0;
  /* Asked twice, because reading the text must not change the message: a 13-byte X-Unsent line
     left behind by the first call would show up in the second size. */
  EXPECT_EQ(Kvo_EmailGetMessageText(message, NULL, &size_before), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMessageText(message, NULL, &size_again), EMAIL_SUCCESS);
  EXPECT_TRUE(size_before > 0 && size_again == size_before);
  /* The extra zeroed byte ends the text for the strstr below. */
  char* composed_text = calloc((size_t)size_before + 1, 1); /* bytes come without a NUL */
  int32_t composed_length = size_before;
  EXPECT_EQ(Kvo_EmailGetMessageText(message, composed_text, &composed_length), EMAIL_SUCCESS);
  EXPECT_TRUE(composed_text != NULL && composed_length == size_before &&
              memcmp(composed_text, "From: ", 6) == 0 && strstr(composed_text, "X-Unsent: 1\r\n") != NULL);
  free(composed_text);
  EXPECT_EQ(Kvo_EmailSaveMessage(message, saved.text, SAVE_FLAG_OVERWRITE), EMAIL_SUCCESS);
  long saved_size = 0;
  char* saved_bytes = read_file(saved.text, &saved_size);
  EXPECT_EQ(saved_size, size_before); /* the same size: one X-Unsent header in each */
  free(saved_bytes);
  /* Freed before loading, so everything checked from here on comes from the file. */
  Kvo_EmailFreeMessage(&message);

  /* the file is 7-bit */
  long size = 0;
  char* bytes = read_file(saved.text, &size);
  int eight_bit = 0;
  /* The cast matters where plain char is signed: C3 would be -61 there and never exceed 127. */
  for (long i = 0; bytes != NULL && i < size; ++i) eight_bit |= (unsigned char)bytes[i] > 127;
  EXPECT_TRUE(bytes != NULL && !eight_bit);
  free(bytes);

  EXPECT_EQ(Kvo_EmailLoadMessage(&loaded, saved.text), EMAIL_SUCCESS);
  if (loaded != NULL) {
    char text[256];
    int32_t length = sizeof text, count = 0;
    EXPECT_EQ(Kvo_EmailGetSubjectUtf8(loaded, text, &length), EMAIL_SUCCESS);
    EXPECT_STREQ(text, subject);
    AddressPair* from = NULL;
    EXPECT_EQ(Kvo_EmailGetMailbox(loaded, MAILBOX_FIELD_FROM, 0, 0, &from), EMAIL_SUCCESS);
    if (from != NULL) {
      length = sizeof text;
      Kvo_EmailDecodeHeaderText(from->name, text, &length);
      EXPECT_STREQ(text, name);
      EXPECT_STREQ(from->address, address);
      Kvo_EmailFreeMailboxes(&from, 1);
    }
    /* multipart/alternative, then the attachment */
    EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(loaded, &count), EMAIL_SUCCESS);
    EXPECT_EQ(count, 2);
    /* The index counts all top-level entities from 0, not attachments alone: 0 is the
       multipart/alternative part and 1 the file. */
    EXPECT_EQ(Kvo_EmailGetAttachment(loaded, &entity, 1), EMAIL_SUCCESS);
    length = sizeof text;
    EXPECT_EQ(Kvo_EmailGetAttachmentFilenameUtf8(entity, text, &length), EMAIL_SUCCESS);
    EXPECT_STREQ(text,
                 "Pr\xC3\xBC"
                 "fbericht \xE2\x80\x93 M\xC3\xA4rz.txt");
    length = sizeof text;
    EXPECT_EQ(Kvo_EmailGetContentSubtype(entity, text, &length), EMAIL_SUCCESS);
    /* The type was given as "text/plain"; the getter returns only what follows the slash. */
    EXPECT_STREQ(text, "plain");
    Kvo_EmailFreeMessage(&entity);
    Kvo_EmailFreeMessage(&loaded);
  }
  unlink(saved.text);
  unlink(file.text);
}

int main(void) {
  if (make_temp_directory("kvo-real-mail") != 0) return EXIT_FAILURE;
  reading();
  error_texts();
  composing();
  /* Succeeds only once reading and composing have deleted their files. */
  rmdir(temp_directory);
  return check_finish("real_mail");
}

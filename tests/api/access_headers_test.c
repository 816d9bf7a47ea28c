/* Header and MIME field reading from a C caller: the header list by name and
 * by index, the Content-Type / Content-Disposition readers, the field values
 * handed out as stored or normalised, and the two body getters. */
#include "access_support.h"

static int32_t KVO_EMAIL_CALL content_id(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentID(m, b, l);
}
static int32_t KVO_EMAIL_CALL content_type(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentType(m, b, l);
}
static int32_t KVO_EMAIL_CALL content_subtype(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentSubtype(m, b, l);
}
static int32_t KVO_EMAIL_CALL description(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetDescription(m, b, l);
}
static int32_t KVO_EMAIL_CALL encoding(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetEncoding(m, b, l);
}
static int32_t KVO_EMAIL_CALL disposition_type(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetDispositionType(m, b, l);
}
static int32_t KVO_EMAIL_CALL raw_body(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetRawMimeEntityBody(m, b, l);
}
static int32_t KVO_EMAIL_CALL boundary(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentParameter(m, "BOUNDARY", b, l);
}
static int32_t KVO_EMAIL_CALL name_parameter(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentParameter(m, "name", b, l);
}
static int32_t KVO_EMAIL_CALL no_parameter(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetContentParameter(m, NULL, b, l);
}
static int32_t KVO_EMAIL_CALL filename_parameter(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetDispositionParameter(m, "FileName", b, l);
}
static int32_t KVO_EMAIL_CALL size_parameter(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetDispositionParameter(m, "size", b, l);
}

/* One call of a string getter into a buffer of '#' bytes (or none): the
 * length word given and what it must come back as. */
typedef struct {
  const char* label;
  int32_t room;     /* the length word passed in */
  int with_buffer;  /* 0: a null buffer */
  int32_t length;   /* the length word handed back */
  const char* text; /* the buffer's text afterwards; NULL: not looked at */
  int untouched;    /* the buffer's first byte is still '#' */
} string_call;

static void expect_calls(const char* name, string_getter getter, MessageHandle* message,
                         const string_call* calls, size_t count) {
  char buffer[64];
  size_t i;
  for (i = 0; i < count; i++) {
    const string_call* c = &calls[i];
    int32_t length = c->room;
    int32_t rc;
    memset(buffer, '#', sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    if (c->with_buffer && c->room >= (int32_t)sizeof buffer) {
      fprintf(stderr, "%s, %s: room %d does not fit the buffer\n", name, c->label, (int)c->room);
      check_failures++;
      continue;
    }
    rc = getter(message, c->with_buffer ? buffer : NULL, &length);
    if (rc != EMAIL_SUCCESS || length != c->length || (c->untouched && buffer[0] != '#') ||
        (c->text != NULL && strcmp(buffer, c->text) != 0)) {
      fprintf(stderr, "%s, %s: code %d, length %d (expected %d), buffer \"%.24s\"\n", name, c->label, (int)rc,
              (int)length, (int)c->length, buffer);
      check_failures++;
    }
  }
}
#define EXPECT_CALLS(getter, message, calls) \
  expect_calls(#getter, (getter), (message), (calls), sizeof(calls) / sizeof((calls)[0]))

static MessageHandle* attachment_of(MessageHandle* message, int32_t index) {
  MessageHandle* entity = NULL;
  EXPECT_EQ(Kvo_EmailGetAttachment(message, &entity, index), EMAIL_SUCCESS);
  if (entity == NULL) exit(check_finish("access_headers_test"));
  return entity;
}

/* Received, received, Subject, Received: the index functions see distinct
 * names in the order of their first appearance, spelled as first written. */
static void header_list(void) {
  MessageHandle* message = load_fixture("headers.eml");
  char name[64], value[128];
  int32_t name_length, value_length, count = -1;

  EXPECT_EQ(Kvo_EmailGetHeadersCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 4); /* Received, Subject, Date, Content-Type */

  name_length = sizeof name, value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByIndex(message, 0, name, &name_length, value, &value_length, 2),
            EMAIL_SUCCESS);
  EXPECT_STREQ(name, "Received");
  EXPECT_EQ(name_length, 8);
  EXPECT_STREQ(value, "from e by f;\r\n\tMon, 6 Jan 2003 10:00:02 +0000"); /* folding kept */

  name_length = sizeof name, value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByIndex(message, -1, name, &name_length, value, &value_length, 0),
            EMAIL_SUCCESS);
  EXPECT_STREQ(name, "Subject");
  EXPECT_STREQ(value, "no space after colon");

  /* the name exists, that occurrence does not */
  name_length = sizeof name, value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByIndex(message, 0, name, &name_length, value, &value_length, 3),
            EMAIL_SUCCESS);
  EXPECT_STREQ(name, "Received");
  EXPECT_EQ(value_length, 0);
  EXPECT_STREQ(value, "");

  /* past the end: both absent, with buffers and without */
  name_length = sizeof name, value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByIndex(message, 4, name, &name_length, value, &value_length, 0),
            EMAIL_SUCCESS);
  EXPECT_EQ(name_length, 0);
  EXPECT_EQ(value_length, 0);
  name_length = 0, value_length = 0;
  EXPECT_EQ(Kvo_EmailGetHeaderByIndex(message, 4, NULL, &name_length, NULL, &value_length, 0), EMAIL_SUCCESS);
  EXPECT_EQ(name_length, 1);
  EXPECT_EQ(value_length, 1);

  /* each length word follows the rule on its own: a small name buffer does
   * not stop the value from being copied */
  name_length = 3, value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByIndex(message, 2, name, &name_length, value, &value_length, 0),
            EMAIL_SUCCESS);
  EXPECT_EQ(name_length, 5); /* "Date" + NUL */
  EXPECT_STREQ(value, "Mon, 6 Jan 2003");

  /* by name: letter case of the name, occurrences, negative occurrences */
  value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByName(message, "SUBJECT", value, &value_length, 0), EMAIL_SUCCESS);
  EXPECT_STREQ(value, "no space after colon");
  value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByName(message, "RECEIVED", value, &value_length, -1), EMAIL_SUCCESS);
  EXPECT_STREQ(value, "from c by d; Mon, 6 Jan 2003 10:00:01 +0000");
  value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByName(message, "Subject", value, &value_length, 1), EMAIL_SUCCESS);
  EXPECT_EQ(value_length, 0);
  value_length = sizeof value;
  EXPECT_EQ(Kvo_EmailGetHeaderByName(message, NULL, value, &value_length, 0), EMAIL_SUCCESS);
  EXPECT_EQ(value_length, 0);

  EXPECT_FETCHED(content_type, message, "text");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* no "text/plain" or "7bit" default for a message that names neither */
  message = load_fixture("plain.eml");
  EXPECT_FETCHED(content_type, message, NULL);
  EXPECT_FETCHED(content_subtype, message, NULL);
  EXPECT_FETCHED(encoding, message, NULL);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

/* A kind-2 handle reads the message's own headers; kind-3 handles the part's. */
static void fields_of_parts(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  MessageHandle *pdf, *bin;
  int32_t count = -1;

  EXPECT_FETCHED(content_type, message, "multipart");
  EXPECT_FETCHED(content_subtype, message, "mixed");
  EXPECT_FETCHED(boundary, message, "=_outer_boundary"); /* folded value, quoted parameter */
  EXPECT_FETCHED(no_parameter, message, NULL);
  EXPECT_EQ(Kvo_EmailGetHeadersCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 13); /* X-Custom and x-custom are one name */

  pdf = attachment_of(message, 1);
  EXPECT_FETCHED(content_type, pdf, "application");
  EXPECT_FETCHED(content_subtype, pdf, "pdf");
  EXPECT_FETCHED(name_parameter, pdf, "ignored.pdf");
  EXPECT_FETCHED(disposition_type, pdf, "attachment");
  EXPECT_FETCHED(filename_parameter, pdf, "reports/2003:Q1?.pdf"); /* not cleaned here */
  EXPECT_FETCHED(size_parameter, pdf, "83");
  EXPECT_FETCHED(description, pdf, "Quarterly\r\n report (draft)"); /* as stored */
  EXPECT_FETCHED(encoding, pdf, "base64");
  EXPECT_FETCHED(content_id, pdf, NULL);
  EXPECT_EQ(Kvo_EmailGetHeadersCount(pdf, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 4);

  bin = attachment_of(message, 2);
  EXPECT_FETCHED(encoding, bin, "BASE64"); /* spaces and comment gone, case kept */
  /* comments go, the space before the comment stays */
  EXPECT_FETCHED(content_id, bin, "<bin.1@example.com> ");
  EXPECT_FETCHED(description, bin, NULL);
  EXPECT_FETCHED(raw_body, bin, "AAECAFBLAwQA\r\nAP/+AAAAZW5kAA==");

  EXPECT_EQ(Kvo_EmailFreeMessage(&bin), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&pdf), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

/* The Content-ID getter sizes the value before removing its backslashes, and
 * removes them only once the value is in the caller's buffer. */
static void content_id_backslashes(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  MessageHandle *alternative = NULL, *related = NULL, *gif = NULL;
  static const string_call calls[] = {
      {"null buffer: \"<logo\\.1@example.com>\" and its NUL", 0, 0, 22, NULL, 0},
      {"room for the final text, not for the stored one", 21, 1, 22, NULL, 1},
      {"room for the stored text", 22, 1, 20, "<logo.1@example.com>", 0},
  };

  EXPECT_EQ(Kvo_EmailGetMimeEntity(message, &alternative, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMimeEntity(alternative, &related, 1), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMimeEntity(related, &gif, 1), EMAIL_SUCCESS);
  if (gif == NULL) return;
  EXPECT_CALLS(content_id, gif, calls);

  EXPECT_EQ(Kvo_EmailFreeMessage(&gif), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&related), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&alternative), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

/* Every case of the string rule, on one present value and one absent one. */
static void string_convention(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  MessageHandle* pdf = attachment_of(message, 1);
  static const string_call present[] = {
      {"null buffer: the size needed", 0, 0, 7, NULL, 0},
      {"one byte short: nothing copied, the size needed", 6, 1, 7, NULL, 1},
      {"exactly the size: copied with its NUL, the length", 7, 1, 6, "base64", 0},
      {"size 0 with a buffer counts as no room", 0, 1, 7, NULL, 0},
  };
  /* absent: empty string with room, 1 without */
  static const string_call absent[] = {
      {"room for the NUL", 1, 1, 0, "", 0},
      {"no room", 0, 1, 1, NULL, 1},
      {"null buffer", 100, 0, 1, NULL, 0},
  };

  EXPECT_CALLS(encoding, pdf, present);
  EXPECT_CALLS(content_id, pdf, absent);

  EXPECT_EQ(Kvo_EmailFreeMessage(&pdf), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

/* The decoded-body getter takes a capacity, adds no NUL, and always reports
 * the decoded length, NUL bytes included. */
static void decoded_bodies(void) {
  static const unsigned char zeros[19] = {0,    1,    2, 0, 'P', 'K', 3,   4,   0, 0,
                                          0xff, 0xfe, 0, 0, 0,   'e', 'n', 'd', 0};
  MessageHandle* message = load_fixture("mixed_nested.eml");
  MessageHandle* bin = attachment_of(message, 2);
  MessageHandle* pdf = attachment_of(message, 1);
  unsigned char bytes[128];
  int32_t length;

  length = 0;
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(bin, NULL, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 19);
  length = 18;
  memset(bytes, '#', sizeof bytes);
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(bin, (char*)bytes, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 19);
  EXPECT_EQ(bytes[0], '#');
  length = 19;
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(bin, (char*)bytes, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 19);
  EXPECT_TRUE(memcmp(bytes, zeros, sizeof zeros) == 0);
  EXPECT_EQ(bytes[19], '#'); /* no NUL added */
  /* asked again after the copy, still the same bytes */
  length = (int32_t)sizeof bytes;
  memset(bytes, '#', sizeof bytes);
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(bin, (char*)bytes, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 19);
  EXPECT_TRUE(memcmp(bytes, zeros, sizeof zeros) == 0);

  length = (int32_t)sizeof bytes;
  EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(pdf, (char*)bytes, &length), EMAIL_SUCCESS);
  EXPECT_EQ(length, 83);
  EXPECT_TRUE(memcmp(bytes, "%PDF-1.4\n", 9) == 0);
  EXPECT_TRUE(memcmp(bytes + 77, "%%EOF\n", 6) == 0);

  EXPECT_EQ(Kvo_EmailFreeMessage(&pdf), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&bin), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* an 8bit part is handed out as written */
  message = load_fixture("forwarded.eml");
  {
    MessageHandle* text = NULL;
    EXPECT_EQ(Kvo_EmailGetMimeEntity(message, &text, 0), EMAIL_SUCCESS);
    length = (int32_t)sizeof bytes;
    EXPECT_EQ(Kvo_EmailGetDecodedMimeEntityBody(text, (char*)bytes, &length), EMAIL_SUCCESS);
    EXPECT_EQ(length, 22);
    EXPECT_TRUE(memcmp(bytes, "See the message below.", 22) == 0);
    EXPECT_FETCHED(raw_body, text, "See the message below.");
    EXPECT_EQ(Kvo_EmailFreeMessage(&text), EMAIL_SUCCESS);
  }
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

int main(void) {
  header_list();
  fields_of_parts();
  content_id_backslashes();
  string_convention();
  decoded_bodies();
  return check_finish("access_headers_test");
}

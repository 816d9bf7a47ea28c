/* The argument checks of every reading function, from a C caller: which
 * kinds each accepts, and the order of the null-handle, output-pointer and
 * kind tests. The wrong-kind handles are records the test makes itself; the
 * checks must turn them away before looking at their (null) objects. */
#include "access_support.h"

/* Runs a table of reading functions against a null handle and four handles of different kinds, and
   compares the result codes. Small wrappers give the library calls one common signature, so the
   loop in main can treat each table row alike: a row says which kinds must succeed and whether the
   kind is tested before the output pointer. The wrappers share the static buffer and length words
   below, so calls must run one at a time. After the loop main checks the entity counter by hand.
   Each bit is 1 shifted by the kind number in main's labels: 2, 4 and 8. */
enum { KIND_COMPOSED_BIT = 1 << 1, KIND_PARSED_BIT = 1 << 2, KIND_ENTITY_BIT = 1 << 3 };

/* Calls one function with usable arguments, or with its output pointer (or
 * length word) null when null_output is set; frees whatever it hands out. */
typedef int32_t (*caller)(MessageHandle* message, int null_output);

/* One row of the table; the name serves failure messages alone, while the last two fields decide
   the expected codes. */
typedef struct {
  const char* name;
  caller call;
  int accepted;   /* KIND_*_BIT of the kinds accepted */
  int kind_first; /* tests null handle and kind together, before the output */
} access_function;

/* Shared scratch space: each string getter may overwrite it, and its text is never compared, since
   this test looks at result codes. */
static char buffer[4096];
static int32_t length;
/* Besides receiving counts, this is the value's length word in header_by_index_value and the
   number of records that group frees. */
static int32_t count;

/* Resets the word to 4096 before each call, because a getter writes its result length there and
   the next one would otherwise be offered that as its room. */
static int32_t* length_word(int null_output) {
  length = (int32_t)sizeof buffer;
  return null_output ? NULL : &length;
}
/* Unlike length_word this leaves the old value in place, so a caller that checks the count must
   set a marker first. */
static int32_t* count_word(int null_output) { return null_output ? NULL : &count; }

/* The getters that hand out a handle: message, output handle, index. */
typedef int32_t(KVO_EMAIL_CALL* handle_getter)(MessageHandle*, MessageHandle**, int32_t);

/* Asks for index 0 and frees the handle at once, so the caller gets just the getter's code and
   owns nothing. */
static int32_t handed_out(handle_getter getter, MessageHandle* m, int null_output) {
  MessageHandle* out = NULL;
  const int32_t rc = getter(m, null_output ? NULL : &out, 0);
  if (rc == EMAIL_SUCCESS) EXPECT_EQ(Kvo_EmailFreeMessage(&out), EMAIL_SUCCESS);
  return rc;
}

static int32_t mailboxes_count(MessageHandle* m, int n) {
  return Kvo_EmailGetMailboxesCount(m, MAILBOX_FIELD_TO, 1, count_word(n));
}
/* The getter hands out a single record, hence the fixed count of 1 when freeing it. */
static int32_t mailbox(MessageHandle* m, int n) {
  AddressPair* record = NULL;
  int32_t rc = Kvo_EmailGetMailbox(m, MAILBOX_FIELD_FROM, 0, 0, n ? NULL : &record);
  if (rc == EMAIL_SUCCESS) EXPECT_EQ(Kvo_EmailFreeMailboxes(&record, 1), EMAIL_SUCCESS);
  return rc;
}
static int32_t groups_count(MessageHandle* m, int n) {
  return Kvo_EmailGetMailboxesGroupsCount(m, MAILBOX_FIELD_CC, count_word(n));
}
static int32_t group_name(MessageHandle* m, int n) {
  return Kvo_EmailGetMailboxesGroupName(m, MAILBOX_FIELD_CC, 0, buffer, length_word(n));
}
/* The two outputs can be made null separately, which lets two table rows share this function. The
   free relies on the count this same call wrote, so it runs only after success. */
static int32_t group(MessageHandle* m, int null_array, int null_count) {
  AddressPair* members = NULL;
  int32_t rc = Kvo_EmailGetMailboxesGroup(m, MAILBOX_FIELD_CC, 0, null_array ? NULL : &members,
                                          count_word(null_count));
  if (rc == EMAIL_SUCCESS) EXPECT_EQ(Kvo_EmailFreeMailboxes(&members, count), EMAIL_SUCCESS);
  return rc;
}
/* With n set, both the array and the count pointer are null. */
static int32_t group_members(MessageHandle* m, int n) { return group(m, n, n); }
/* The array pointer stays usable here, so with n set the null count alone must cause the refusal. */
static int32_t group_members_null_count(MessageHandle* m, int n) { return group(m, 0, n); }
static int32_t date(MessageHandle* m, int n) { return Kvo_EmailGetDate(m, buffer, length_word(n), 24); }
static int32_t subject(MessageHandle* m, int n) { return Kvo_EmailGetSubject(m, buffer, length_word(n)); }
static int32_t body(MessageHandle* m, int n) {
  return Kvo_EmailGetBody(m, buffer, length_word(n), BODY_FORMAT_PLAIN, NULL);
}
static int32_t body_format(MessageHandle* m, int n) {
  return Kvo_EmailGetBodyFormat(m, buffer, length_word(n), BODY_FORMAT_HTML, NULL);
}
static int32_t body_charset(MessageHandle* m, int n) {
  return Kvo_EmailGetBodyCharSet(m, buffer, length_word(n), BODY_FORMAT_CUSTOM, "plain");
}
static int32_t attachments_count(MessageHandle* m, int n) {
  return Kvo_EmailGetAttachmentsCount(m, count_word(n));
}
static int32_t attachment(MessageHandle* m, int n) { return handed_out(Kvo_EmailGetAttachment, m, n); }
static int32_t attachment_filename(MessageHandle* m, int n) {
  return Kvo_EmailGetAttachmentFilename(m, buffer, length_word(n));
}
static int32_t enclosed_count(MessageHandle* m, int n) {
  return Kvo_EmailGetEncapsulatedMessagesCount(m, count_word(n));
}
static int32_t enclosed(MessageHandle* m, int n) { return handed_out(Kvo_EmailGetEncapsulatedMessage, m, n); }
static int32_t entity(MessageHandle* m, int n) { return handed_out(Kvo_EmailGetMimeEntity, m, n); }
static int32_t headers_count(MessageHandle* m, int n) { return Kvo_EmailGetHeadersCount(m, count_word(n)); }
static int32_t header_by_name(MessageHandle* m, int n) {
  return Kvo_EmailGetHeaderByName(m, "Content-Type", buffer, length_word(n), 0);
}
/* The value's buffer and length word stay valid, so an error can come only from the name's length
   word. */
static int32_t header_by_index_name(MessageHandle* m, int n) {
  int32_t value_length = 64;
  char value[64];
  return Kvo_EmailGetHeaderByIndex(m, 0, buffer, length_word(n), value, &value_length, 0);
}
/* The name is asked for by size alone, with a null buffer and a valid length word. The value needs
   a second word, so count is set to 4096 by hand: using length for both would make the two outputs
   overwrite each other. */
static int32_t header_by_index_value(MessageHandle* m, int n) {
  count = (int32_t)sizeof buffer;
  return Kvo_EmailGetHeaderByIndex(m, 0, NULL, length_word(0), buffer, n ? NULL : &count, 0);
}
static int32_t content_type(MessageHandle* m, int n) {
  return Kvo_EmailGetContentType(m, buffer, length_word(n));
}
static int32_t content_subtype(MessageHandle* m, int n) {
  return Kvo_EmailGetContentSubtype(m, buffer, length_word(n));
}
static int32_t content_parameter(MessageHandle* m, int n) {
  return Kvo_EmailGetContentParameter(m, "boundary", buffer, length_word(n));
}
static int32_t description(MessageHandle* m, int n) {
  return Kvo_EmailGetDescription(m, buffer, length_word(n));
}
static int32_t encoding(MessageHandle* m, int n) { return Kvo_EmailGetEncoding(m, buffer, length_word(n)); }
static int32_t disposition_type(MessageHandle* m, int n) {
  return Kvo_EmailGetDispositionType(m, buffer, length_word(n));
}
static int32_t disposition_parameter(MessageHandle* m, int n) {
  return Kvo_EmailGetDispositionParameter(m, "filename", buffer, length_word(n));
}
static int32_t content_id(MessageHandle* m, int n) {
  return Kvo_EmailGetContentID(m, buffer, length_word(n));
}
static int32_t raw_body(MessageHandle* m, int n) {
  return Kvo_EmailGetRawMimeEntityBody(m, buffer, length_word(n));
}
static int32_t decoded_body(MessageHandle* m, int n) {
  return Kvo_EmailGetDecodedMimeEntityBody(m, buffer, length_word(n));
}

/* No mask contains KIND_COMPOSED_BIT, so a composed handle must be refused by each row. */
#define PARSED KIND_PARSED_BIT
#define ENTITY KIND_ENTITY_BIT
#define BOTH (KIND_PARSED_BIT | KIND_ENTITY_BIT)

/* A function with two output pointers has a row for each, told apart by the words in parentheses.
   The loop takes the row count from the array's size, so a new function needs just a wrapper and a
   row. */
static const access_function functions[] = {
    {"GetMailboxesCount", mailboxes_count, PARSED, 0},
    {"GetMailbox", mailbox, PARSED, 1},
    {"GetMailboxesGroupsCount", groups_count, PARSED, 0},
    {"GetMailboxesGroupName", group_name, PARSED, 0},
    {"GetMailboxesGroup (array)", group_members, PARSED, 0},
    {"GetMailboxesGroup (count)", group_members_null_count, PARSED, 0},
    {"GetDate", date, PARSED, 0},
    {"GetSubject", subject, PARSED, 0},
    {"GetBody", body, PARSED, 0},
    {"GetBodyFormat", body_format, PARSED, 0},
    {"GetBodyCharSet", body_charset, PARSED, 0},
    {"GetAttachmentsCount", attachments_count, PARSED, 0},
    {"GetAttachment", attachment, PARSED, 0},
    {"GetAttachmentFilename", attachment_filename, ENTITY, 0},
    {"GetEncapsulatedMessagesCount", enclosed_count, PARSED, 0},
    {"GetEncapsulatedMessage", enclosed, PARSED, 0},
    {"GetMimeEntity", entity, BOTH, 0},
    {"GetHeadersCount", headers_count, BOTH, 0},
    {"GetHeaderByName", header_by_name, BOTH, 0},
    {"GetHeaderByIndex (name)", header_by_index_name, BOTH, 0},
    {"GetHeaderByIndex (value)", header_by_index_value, BOTH, 0},
    {"GetContentType", content_type, BOTH, 0},
    {"GetContentSubtype", content_subtype, BOTH, 0},
    {"GetContentParameter", content_parameter, BOTH, 0},
    {"GetDescription", description, BOTH, 0},
    {"GetEncoding", encoding, BOTH, 0},
    {"GetDispositionType", disposition_type, BOTH, 0},
    {"GetDispositionParameter", disposition_parameter, BOTH, 0},
    {"GetContentID", content_id, BOTH, 0},
    {"GetRawMimeEntityBody", raw_body, ENTITY, 0},
    {"GetDecodedMimeEntityBody", decoded_body, ENTITY, 0},
};

/* Names the function and situation, because one source line in the loop serves all rows and would
   not tell which case failed. A mismatch is counted and the run goes on. */
static void expect_code(const char* function, const char* situation, int32_t actual, int32_t expected) {
  if (actual != expected) {
    fprintf(stderr, "%s, %s: %d, expected %d\n", function, situation, (int)actual, (int)expected);
    check_failures++;
  }
}

int main(void) {
  /* Handles of the two kinds no reading function knows how to look into. */
  MessageHandle composed = {NULL, HANDLE_KIND_COMPOSED, 0, NULL, 0};
  /* The kind 99 matches none of the kinds tested here. This record and the one above live on the
     stack and must not be passed to Kvo_EmailFreeMessage. */
  MessageHandle unknown = {NULL, 99, 0, NULL, 0};
  /* Each row that accepts parsed messages must succeed on this fixture, so a replacement has to
     satisfy all those wrappers, including the ones asking for index 0. */
  MessageHandle* parsed = load_fixture("forwarded.eml");
  MessageHandle* nested = load_fixture("mixed_nested.eml");
  MessageHandle* entity_handle = NULL;
  struct {
    MessageHandle* handle;
    int bit;
    const char* label;
  } kinds[4];
  size_t f, k;

  /* kind 3: the multipart/alternative part, which has parts of its own */
  EXPECT_EQ(Kvo_EmailGetMimeEntity(nested, &entity_handle, 0), EMAIL_SUCCESS);
  EXPECT_TRUE(entity_handle != NULL && entity_handle->kind == HANDLE_KIND_ENTITY);
  /* Going on with a null handle would turn the kind 3 cases into null-handle calls and bury the
     real cause under misleading failures. */
  if (entity_handle == NULL) return check_finish("access_checks_test");

  kinds[0].handle = &composed, kinds[0].bit = KIND_COMPOSED_BIT, kinds[0].label = "kind 1";
  kinds[1].handle = parsed, kinds[1].bit = KIND_PARSED_BIT, kinds[1].label = "kind 2";
  kinds[2].handle = entity_handle, kinds[2].bit = KIND_ENTITY_BIT, kinds[2].label = "kind 3";
  /* A zero bit matches no mask, so this handle counts as refused in each row. */
  kinds[3].handle = &unknown, kinds[3].bit = 0, kinds[3].label = "kind 99";

  for (f = 0; f < sizeof functions / sizeof functions[0]; ++f) {
    const access_function* fn = &functions[f];
    expect_code(fn->name, "null handle", fn->call(NULL, 0), EMAIL_ERR_INVALID_HANDLE);
    /* Two faults at once: the handle code must win, which shows that the handle is tested before
       the output. */
    expect_code(fn->name, "null handle and null output", fn->call(NULL, 1), EMAIL_ERR_INVALID_HANDLE);
    for (k = 0; k < 4; ++k) {
      /* For example, GetMailbox accepts 4 and kind 3 has bit 8, so 4 & 8 gives 0: refused. As that
         row has kind_first set, a null output must still yield EMAIL_ERR_INVALID_HANDLE, where
         GetSubject with the same handle must yield EMAIL_ERR_INVALID_PARAMETER. */
      const int accepted = (fn->accepted & kinds[k].bit) != 0;
      char situation[64];
      snprintf(situation, sizeof situation, "%s, null output", kinds[k].label);
      /* Most test the output before the kind; GetMailbox tests the kind first. */
      expect_code(fn->name, situation, fn->call(kinds[k].handle, 1),
                  (fn->kind_first && !accepted) ? EMAIL_ERR_INVALID_HANDLE : EMAIL_ERR_INVALID_PARAMETER);
      /* Now with usable outputs, so the kind alone decides. The wrappers free what they receive,
         leaving the same handles fit for the next row. */
      snprintf(situation, sizeof situation, "%s", kinds[k].label);
      expect_code(fn->name, situation, fn->call(kinds[k].handle, 0),
                  accepted ? EMAIL_SUCCESS : EMAIL_ERR_INVALID_HANDLE);
    }
  }

  /* The functions whose other kinds belong elsewhere: here only the checks
   * that stand before any kind-specific work. */
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(NULL, &count), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(parsed, NULL), EMAIL_ERR_INVALID_PARAMETER);
  /* Wrong kind and null output together: the parameter code shows that the output is tested first.
     The next call repairs the output, and the kind is then what fails. */
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(&unknown, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(&unknown, &count), EMAIL_ERR_INVALID_HANDLE);
  /* The loop left some count behind; -1 makes sure the value compared below was written by this
     call. */
  count = -1;
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(parsed, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 3);
  count = -1;
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(entity_handle, &count), EMAIL_SUCCESS);
  /* An entity handle reports its own parts, not the 3 that the message above gave. */
  EXPECT_EQ(count, 2);

  EXPECT_EQ(Kvo_EmailFreeMessage(&entity_handle), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&nested), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&parsed), EMAIL_SUCCESS);
  return check_finish("access_checks_test");
}

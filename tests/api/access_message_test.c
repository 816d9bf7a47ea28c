/* Reading a parsed message as a whole from a C caller: mailboxes and groups,
 * the date in its forms, the subject, the body in a chosen format with its
 * format and charset, attachments and enclosed messages. */
#include "access_support.h"

/* Drives the mail library's reading functions over fixture messages and compares every answer with
   a literal value. main runs five groups one after another; each loads its own messages with
   load_fixture and frees them again, so no handle passes between groups. The expect_ helpers
   report a mismatch, add to the shared check_failures and go on, while a fixture that does not
   load ends the program. Short wrappers give two getters the three-argument shape that
   EXPECT_FETCHED calls through a pointer, and the body getters, which take two more arguments,
   have a helper of their own. */
static int32_t KVO_EMAIL_CALL subject(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetSubject(m, b, l);
}
static int32_t KVO_EMAIL_CALL filename(MessageHandle* m, char* b, int32_t* l) {
  return Kvo_EmailGetAttachmentFilename(m, b, l);
}

/* Fetches one record, compares both strings and frees it again. A name of NULL demands that the
   record's name pointer is null, which is not the same as an empty name. The index counts within
   the list that with_members selects, so one index can be valid with members and out of range
   without them. */
static void expect_mailbox(MessageHandle* message, int32_t field, int32_t with_members, int32_t index,
                           const char* address, const char* name, int line) {
  /* Starts as null so that a call reporting success without storing a record is caught below and
     never dereferenced. */
  AddressPair* record = NULL;
  int32_t rc = Kvo_EmailGetMailbox(message, field, with_members, index, &record);
  if (rc != EMAIL_SUCCESS || record == NULL) {
    fprintf(stderr, "line %d: mailbox %d/%d: %d\n", line, (int)field, (int)index, (int)rc);
    check_failures++;
    return;
  }
  EXPECT_STREQ(record->address, address);
  if (name == NULL) {
    EXPECT_TRUE(record->name == NULL);
  } else {
    EXPECT_STREQ(record->name, name);
  }
  /* A single record goes back through the same function as an array, as an array of one. The call
     also has to clear the caller's pointer. */
  EXPECT_EQ(Kvo_EmailFreeMailboxes(&record, 1), EMAIL_SUCCESS);
  EXPECT_TRUE(record == NULL);
}
/* __LINE__ expands where the macro is used, so a failed fetch is reported with the line of the
   check and not with a line inside the helper. */
#define EXPECT_MAILBOX(m, f, w, i, a, n) expect_mailbox((m), (f), (w), (i), (a), (n), __LINE__)

static int32_t mailbox_count(MessageHandle* message, int32_t field, int32_t with_members) {
  /* No real count is -1, so a call that succeeds without writing its result cannot match an
     expected value, not even 0. */
  int32_t count = -1;
  EXPECT_EQ(Kvo_EmailGetMailboxesCount(message, field, with_members, &count), EMAIL_SUCCESS);
  return count;
}

static void mailboxes(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  AddressPair* record = (AddressPair*)&record; /* any non-null value */
  AddressPair* members = NULL;
  int32_t count;
  char name[64];
  int32_t length;

  /* quoted, comma-holding and escaped display names */
  EXPECT_EQ(mailbox_count(message, MAILBOX_FIELD_FROM, 1), 1);
  EXPECT_MAILBOX(message, MAILBOX_FIELD_FROM, 0, 0, "john@example.com", "Doe, John \"JD\"");
  EXPECT_MAILBOX(message, MAILBOX_FIELD_SENDER, 1, 0, "robot@example.com", "Mail Robot");

  /* To: ann, group Team (Carl, dora), Eve; top level first, then members */
  EXPECT_EQ(mailbox_count(message, MAILBOX_FIELD_TO, 0), 2);
  EXPECT_EQ(mailbox_count(message, MAILBOX_FIELD_TO, 1), 4);
  EXPECT_MAILBOX(message, MAILBOX_FIELD_TO, 0, 0, "ann@example.org", NULL);
  EXPECT_MAILBOX(message, MAILBOX_FIELD_TO, 0, 1, "eve@example.org", "Eve");
  EXPECT_MAILBOX(message, MAILBOX_FIELD_TO, 1, 2, "carl@example.org", "Carl \\ C");
  EXPECT_MAILBOX(message, MAILBOX_FIELD_TO, 1, 3, "dora@example.org", NULL);
  /* The upper bound follows with_members: index 2 is past the end of the two top-level mailboxes
     here, yet with members it is Carl, and there the first bad index is 4. */
  EXPECT_EQ(Kvo_EmailGetMailbox(message, MAILBOX_FIELD_TO, 0, 2, &record), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMailbox(message, MAILBOX_FIELD_TO, 1, 4, &record), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMailbox(message, MAILBOX_FIELD_TO, 1, -1, &record), EMAIL_ERR_INVALID_PARAMETER);

  /* From and Sender never show groups; Reply-To holds only a group */
  EXPECT_EQ(mailbox_count(message, MAILBOX_FIELD_REPLY_TO, 0), 0);
  EXPECT_EQ(mailbox_count(message, MAILBOX_FIELD_REPLY_TO, 1), 1);
  EXPECT_MAILBOX(message, MAILBOX_FIELD_REPLY_TO, 1, 0, "r1@example.com", "R. One");
  /* Asking for groups in From or Sender is an error, not a count of 0. A To without groups would
     be a different case: there the field itself is accepted. */
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupsCount(message, MAILBOX_FIELD_FROM, &count),
            EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupsCount(message, MAILBOX_FIELD_SENDER, &count),
            EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupsCount(message, MAILBOX_FIELD_TO, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 1);
  /* The length word goes in as the room in the buffer and comes back as the length of the text, so
     it has to be set again before the next read. */
  length = sizeof name;
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupName(message, MAILBOX_FIELD_TO, 0, name, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(name, "Team");
  length = sizeof name;
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupName(message, MAILBOX_FIELD_FROM, 0, name, &length),
            EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupName(message, MAILBOX_FIELD_TO, 1, name, &length),
            EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupName(message, MAILBOX_FIELD_TO, -1, name, &length),
            EMAIL_ERR_INVALID_PARAMETER);

  /* the members of a group as one array */
  EXPECT_EQ(Kvo_EmailGetMailboxesGroup(message, MAILBOX_FIELD_TO, 0, &members, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 2);
  /* Keeps a failed or short result from being indexed, so the remaining checks still run. */
  if (members != NULL && count == 2) {
    EXPECT_STREQ(members[0].address, "carl@example.org");
    EXPECT_STREQ(members[0].name, "Carl \\ C");
    EXPECT_STREQ(members[1].address, "dora@example.org");
    EXPECT_TRUE(members[1].name == NULL);
  }
  /* The array belongs to the caller and is released with the count that came with it. */
  EXPECT_EQ(Kvo_EmailFreeMailboxes(&members, count), EMAIL_SUCCESS);
  EXPECT_TRUE(members == NULL);

  /* Cc: an empty group, a quoted name holding parentheses, empty brackets */
  EXPECT_EQ(mailbox_count(message, MAILBOX_FIELD_CC, 1), 2);
  EXPECT_MAILBOX(message, MAILBOX_FIELD_CC, 0, 0, "frank@example.org", "Frank (not a comment)");
  /* Empty brackets give an empty address string, not a null pointer, so callers can compare the
     address but must not take it as filled. */
  EXPECT_MAILBOX(message, MAILBOX_FIELD_CC, 0, 1, "", "Empty Name");
  length = sizeof name;
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupName(message, MAILBOX_FIELD_CC, 0, name, &length), EMAIL_SUCCESS);
  EXPECT_STREQ(name, "undisclosed-recipients");
  /* Both outputs get values the call would not produce, so the check can tell a written 0 from an
     untouched count and see that the array pointer was left alone. */
  count = -1;
  members = (AddressPair*)&members;
  EXPECT_EQ(Kvo_EmailGetMailboxesGroup(message, MAILBOX_FIELD_CC, 0, &members, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  /* A caller must look at the count before using or freeing the array: for an empty group the
     pointer still holds whatever it held before, here an address that was never allocated. */
  EXPECT_TRUE(members == (AddressPair*)&members); /* left as it was */
  EXPECT_EQ(Kvo_EmailGetMailboxesGroup(message, MAILBOX_FIELD_CC, 1, &members, &count),
            EMAIL_ERR_INVALID_PARAMETER);

  /* no Bcc header: nothing, and no error */
  EXPECT_EQ(mailbox_count(message, MAILBOX_FIELD_BCC, 1), 0);
  EXPECT_EQ(Kvo_EmailGetMailboxesGroupsCount(message, MAILBOX_FIELD_BCC, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);

  /* fields outside 1 to 6 */
  {
    /* 0 and 7 lie directly beside the valid range, and -1 covers negative values. */
    static const int32_t bad_fields[] = {0, 7, -1};
    size_t i;
    for (i = 0; i < sizeof bad_fields / sizeof bad_fields[0]; ++i) {
      const int32_t field = bad_fields[i];
      EXPECT_EQ(Kvo_EmailGetMailboxesCount(message, field, 1, &count), EMAIL_ERR_INVALID_PARAMETER);
      EXPECT_EQ(Kvo_EmailGetMailbox(message, field, 1, 0, &record), EMAIL_ERR_INVALID_PARAMETER);
      EXPECT_EQ(Kvo_EmailGetMailboxesGroupsCount(message, field, &count), EMAIL_ERR_INVALID_PARAMETER);
      EXPECT_EQ(Kvo_EmailGetMailboxesGroupName(message, field, 0, name, &length),
                EMAIL_ERR_INVALID_PARAMETER);
      EXPECT_EQ(Kvo_EmailGetMailboxesGroup(message, field, 0, &members, &count), EMAIL_ERR_INVALID_PARAMETER);
    }
  }

  /* freeing: null address, null array */
  EXPECT_EQ(Kvo_EmailFreeMailboxes(NULL, 1), EMAIL_ERR_INVALID_PARAMETER);
  /* record may still hold the made-up address from its declaration, which must not reach the free
     function, so it is cleared first. A null pointer at a valid address is accepted, unlike the
     null address above. */
  record = NULL;
  EXPECT_EQ(Kvo_EmailFreeMailboxes(&record, 1), EMAIL_SUCCESS);

  /* a record outlives the message it came from */
  EXPECT_EQ(Kvo_EmailGetMailbox(message, MAILBOX_FIELD_FROM, 0, 0, &record), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  if (record != NULL) {
    EXPECT_STREQ(record->address, "john@example.com");
    EXPECT_STREQ(record->name, "Doe, John \"JD\"");
  }
  EXPECT_EQ(Kvo_EmailFreeMailboxes(&record, 1), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMailboxes(&record, 1), EMAIL_SUCCESS); /* twice: the pointer is null now */
}

static void dates(void) {
  /* The rows show how the flags combine. With 0 the result has short names, hours and minutes; 8
     adds seconds and 8 with 16 also the zone; 2 with 4 writes weekday and month in full. Flag 1
     drops the time, and then 8 and 16 change nothing: 1 | 8 | 16 gives the same "Sun, 5 Jan 2003"
     as 1 alone. */
  static const struct {
    const char* fixture;
    int32_t flags;
    const char* text;
  } cases[] = {
      {"mixed_nested.eml", 8 | 16, "Sun, 5 Jan 2003 10:20:30 +0100"},
      {"mixed_nested.eml", 0, "Sun, 5 Jan 2003 10:20"},
      {"mixed_nested.eml", 1, "Sun, 5 Jan 2003"},
      {"mixed_nested.eml", 1 | 8 | 16, "Sun, 5 Jan 2003"},
      {"mixed_nested.eml", 2 | 4, "Sunday, 5 January 2003 10:20"},
      {"mixed_nested.eml", 2 | 4 | 8, "Sunday, 5 January 2003 10:20:30"},
      {"plain.eml", 8 | 16, "Thu, 9 Jan 2003 23:59:59 -1130"},
      /* no weekday; no seconds to write */
      {"digest.eml", 8 | 16, "8 Jan 2003 12:00 +0000"},
      /* folded, a comment, odd letter case, a named zone that sets no zone */
      {"odd_date.eml", 8 | 16, "Tue, 7 Jan 2003 08:09"},
      {"odd_date.eml", 2 | 4, "Tuesday, 7 January 2003 08:09"},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    MessageHandle* message = load_fixture(cases[i].fixture);
    char text[64];
    int32_t length = 0;
    int32_t needed;
    /* The filler makes a missing terminator or an unwritten buffer show up in the comparison. */
    memset(text, '#', sizeof text);
    EXPECT_EQ(Kvo_EmailGetDate(message, NULL, &length, cases[i].flags), EMAIL_SUCCESS);
    needed = length;
    /* The size asked for must leave room for the terminator but may be larger than needed: for the
       15 characters of "Sun, 5 Jan 2003" anything from 16 to 64 passes. Only the length after the
       second call has to be exact. */
    EXPECT_TRUE(needed > (int32_t)strlen(cases[i].text) && needed <= (int32_t)sizeof text);
    /* length still holds the size from the first call, so this also proves that the size asked for
       is enough. */
    EXPECT_EQ(Kvo_EmailGetDate(message, text, &length, cases[i].flags), EMAIL_SUCCESS);
    EXPECT_STREQ(text, cases[i].text);
    EXPECT_EQ(length, (int32_t)strlen(cases[i].text));
    EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  }

  {
    /* a Date without a time does not read; no Date at all is just absent */
    MessageHandle* message = load_fixture("headers.eml");
    char text[64];
    int32_t length = sizeof text;
    EXPECT_EQ(Kvo_EmailGetDate(message, text, &length, 0), EMAIL_ERR_FAILED);
    /* The size query fails in the same way, even with flag 1, which would leave the time out of
       the result anyway. */
    EXPECT_EQ(Kvo_EmailGetDate(message, NULL, &length, 1), EMAIL_ERR_FAILED);
    EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
    message = load_fixture("nul_body.eml");
    length = sizeof text;
    EXPECT_EQ(Kvo_EmailGetDate(message, text, &length, 0), EMAIL_SUCCESS);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(text, "");
    /* An absent date still asks for one byte, for the terminator, so a caller that allocates the
       size it is told never asks for zero bytes. */
    length = 0;
    EXPECT_EQ(Kvo_EmailGetDate(message, NULL, &length, 0), EMAIL_SUCCESS);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  }
}

/* EXPECT_FETCHED asks for the size, allocates exactly that much and fetches, so these checks cover
   the reported size as well as the text. */
static void subjects(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  /* unfolded; the encoded word stays as written */
  EXPECT_FETCHED(subject, message, "=?utf-8?q?Caf=C3=A9?= report for Q1");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  message = load_fixture("headers.eml");
  EXPECT_FETCHED(subject, message, "no space after colon");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

/* One pointer type for the three body getters, so a single helper can check them all. The calling
   convention is part of the type and has to match the functions. */
typedef int32_t(KVO_EMAIL_CALL* body_getter)(MessageHandle*, char*, int32_t*, int32_t, const char*);

/* The body getters read with the two-call pattern too. */
static void expect_body_string(body_getter getter, MessageHandle* message, int32_t format, const char* custom,
                               const char* expected, int line) {
  char text[256];
  int32_t length = 0;
  memset(text, '#', sizeof text);
  /* Even an absent value needs one byte, so a size below 1 is wrong. The upper limit is this
     helper's own buffer: a longer body is reported as a failure and not read. */
  if (getter(message, NULL, &length, format, custom) != EMAIL_SUCCESS || length < 1 ||
      length > (int32_t)sizeof text) {
    fprintf(stderr, "line %d: format %d: size %d\n", line, (int)format, (int)length);
    check_failures++;
    return;
  }
  if (getter(message, text, &length, format, custom) != EMAIL_SUCCESS) check_failures++;
  /* Absent means that both calls succeed, the length is 0 and a terminator has replaced the first
     filler byte, which shows that the buffer was really written. */
  if (expected == NULL) {
    if (length != 0 || text[0] != '\0') {
      fprintf(stderr, "line %d: format %d: \"%s\", expected absent\n", line, (int)format, text);
      check_failures++;
    }
    return;
  }
  /* The length is compared on its own because strcmp cannot see a wrong length word: "Plain text."
     must come back with 11, without the terminator. */
  if (strcmp(text, expected) != 0 || length != (int32_t)strlen(expected)) {
    fprintf(stderr, "line %d: format %d: \"%s\" (%d), expected \"%s\"\n", line, (int)format, text,
            (int)length, expected);
    check_failures++;
  }
}
/* Text, subtype and charset are asked for with the same format and custom subtype, so the three
   answers must describe the same part. The arguments are evaluated three times and should have no
   side effects. */
#define EXPECT_BODY(m, fmt, custom, body, subtype, charset)                                 \
  do {                                                                                      \
    expect_body_string(Kvo_EmailGetBody, (m), (fmt), (custom), (body), __LINE__);           \
    expect_body_string(Kvo_EmailGetBodyFormat, (m), (fmt), (custom), (subtype), __LINE__);  \
    expect_body_string(Kvo_EmailGetBodyCharSet, (m), (fmt), (custom), (charset), __LINE__); \
  } while (0)

static void bodies(void) {
  static const char plain[] = "Plain text.";
  static const char enriched[] = "<bold>Enriched</bold> text.";
  /* The two bytes c3 a9 are one accented letter in UTF-8. The body comes back in the charset the
     message names, which is why that charset is checked beside it. */
  static const char html[] = "<p class=\"x\">Caf\xc3\xa9</p>";
  MessageHandle* message = load_fixture("alternative.eml");

  /* Subtype and charset are compared with their letter case, and they keep the message's own
     spelling, as "US-ASCII" and "HTML" show. */
  EXPECT_BODY(message, BODY_FORMAT_PLAIN, NULL, plain, "plain", "US-ASCII");
  EXPECT_BODY(message, BODY_FORMAT_HTML, NULL, html, "HTML", "utf-8");
  EXPECT_BODY(message, BODY_FORMAT_ENRICHED, NULL, enriched, "enriched", "us-ascii");
  EXPECT_BODY(message, BODY_FORMAT_CUSTOM, "html", html, "HTML", "utf-8");
  /* The wanted subtype matches in any letter case: "ENRICHED" finds "enriched", just as "html"
     above finds "HTML". */
  EXPECT_BODY(message, BODY_FORMAT_CUSTOM, "ENRICHED", enriched, "enriched", "us-ascii");
  EXPECT_BODY(message, 5, "plain", plain, "plain", "US-ASCII");
  /* no subtype wanted or none matching: the last body */
  EXPECT_BODY(message, BODY_FORMAT_CUSTOM, NULL, html, "HTML", "utf-8");
  EXPECT_BODY(message, BODY_FORMAT_CUSTOM, "x-unknown", html, "HTML", "utf-8");
  /* Outside the known formats the custom subtype is ignored: "plain" is passed and a plain body
     exists, yet the last body is returned, without an error. */
  EXPECT_BODY(message, 0, "plain", html, "HTML", "utf-8");
  EXPECT_BODY(message, 6, "plain", html, "HTML", "utf-8");
  EXPECT_BODY(message, -3, NULL, html, "HTML", "utf-8");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* one body answers every format; no Content-Type means plain us-ascii */
  message = load_fixture("plain.eml");
  /* A request for HTML succeeds with plain text here, so a caller has to read the body format to
     know what it received. */
  EXPECT_BODY(message, BODY_FORMAT_HTML, NULL, "Just text.\r\nSecond line.\r\n", "plain", "us-ascii");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  message = load_fixture("forwarded.eml");
  EXPECT_BODY(message, BODY_FORMAT_ENRICHED, NULL, "See the message below.", "plain", "iso-8859-1");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* no text part at all: all three absent */
  message = load_fixture("mixed_nested.eml");
  EXPECT_BODY(message, BODY_FORMAT_PLAIN, NULL, NULL, NULL, NULL);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* a decoded text ends at its first NUL byte */
  message = load_fixture("nul_body.eml");
  /* The helper also requires a length of 6, so the bytes after the NUL are not counted either. */
  EXPECT_BODY(message, BODY_FORMAT_PLAIN, NULL, "before", "plain", "us-ascii");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

static void attachments(void) {
  MessageHandle* message = load_fixture("mixed_nested.eml");
  MessageHandle* entity = (MessageHandle*)&entity; /* any non-null value */
  /* Remembers the starting value, so that the refused calls below can be shown to leave the output
     pointer alone. */
  MessageHandle* const untouched = entity;
  int32_t count = -1;

  EXPECT_EQ(Kvo_EmailGetAttachmentsCount(message, &count), EMAIL_SUCCESS);
  /* Only the top-level parts count, so the alternative part is one attachment, whatever it
     contains. The indexes follow this order: 0 is the alternative part, 1 the PDF, 2 the binary. */
  EXPECT_EQ(count, 3); /* the alternative part, the PDF, the binary */
  EXPECT_EQ(Kvo_EmailGetAttachment(message, &entity, -1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetAttachment(message, &entity, 3), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_TRUE(entity == untouched);
  EXPECT_EQ(Kvo_EmailGetEncapsulatedMessagesCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Kvo_EmailGetEncapsulatedMessage(message, &entity, 0), EMAIL_ERR_INVALID_PARAMETER);

  EXPECT_EQ(Kvo_EmailGetAttachment(message, &entity, 1), EMAIL_SUCCESS);
  /* The order matters: the fields are read only once the pointer is known to have changed from its
     made-up start value. */
  EXPECT_TRUE(entity != untouched && entity->kind == HANDLE_KIND_ENTITY && entity->helpCallback == NULL);
  EXPECT_FETCHED(filename, entity, "reports_2003_Q1_.pdf"); /* / : ? made harmless */
  EXPECT_EQ(Kvo_EmailFreeMessage(&entity), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetAttachment(message, &entity, 0), EMAIL_SUCCESS);
  EXPECT_FETCHED(filename, entity, NULL); /* no Content-Disposition */
  EXPECT_EQ(Kvo_EmailFreeMessage(&entity), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);

  /* an enclosed message, read as a message of its own after its parent is gone */
  message = load_fixture("forwarded.eml");
  EXPECT_EQ(Kvo_EmailGetEncapsulatedMessagesCount(message, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Kvo_EmailGetEncapsulatedMessage(message, &entity, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  /* Freeing the last attachment left entity null, so if no enclosed message was stored this block
     is skipped. */
  if (entity != NULL) {
    MessageHandle* log = NULL;
    /* An enclosed message comes back as a parsed message and not as an entity like the attachments
       above, and the subject, mailbox, body and attachment getters all work on it. */
    EXPECT_EQ(entity->kind, HANDLE_KIND_PARSED);
    EXPECT_FETCHED(subject, entity, "Inner subject");
    EXPECT_MAILBOX(entity, MAILBOX_FIELD_FROM, 0, 0, "carol@example.com", "Carol");
    EXPECT_BODY(entity, BODY_FORMAT_PLAIN, NULL, "Inner body.", "plain", "us-ascii");
    EXPECT_EQ(Kvo_EmailGetAttachmentsCount(entity, &count), EMAIL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Kvo_EmailGetAttachment(entity, &log, 0), EMAIL_SUCCESS);
    /* quoted backslashes are escapes; the colon is cleaned */
    EXPECT_FETCHED(filename, log, "C__logs_run.log");
    EXPECT_EQ(Kvo_EmailFreeMessage(&log), EMAIL_SUCCESS);
    EXPECT_EQ(Kvo_EmailFreeMessage(&entity), EMAIL_SUCCESS);
  }

  /* a digest: parts without Content-Type are messages */
  message = load_fixture("digest.eml");
  EXPECT_EQ(Kvo_EmailGetEncapsulatedMessagesCount(message, &count), EMAIL_SUCCESS);
  /* The digest has four parts: an opening text, two parts without a type and one marked
     message/rfc822. The last three count as messages; the text is the digest's own body, read at
     the end. */
  EXPECT_EQ(count, 3);
  {
    /* Hides the function of the same name inside this block only. The order of the strings is the
       order of the parts in the digest. */
    static const char* const subjects[] = {"First", "Second", "Third"};
    int32_t i;
    for (i = 0; i < 3; ++i) {
      MessageHandle* inner = NULL;
      EXPECT_EQ(Kvo_EmailGetEncapsulatedMessage(message, &inner, i), EMAIL_SUCCESS);
      EXPECT_FETCHED(subject, inner, subjects[i]);
      EXPECT_EQ(Kvo_EmailFreeMessage(&inner), EMAIL_SUCCESS);
    }
  }
  EXPECT_BODY(message, BODY_FORMAT_PLAIN, NULL, "Table of contents: three messages.", "plain", "us-ascii");
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
}

/* The groups share only the failure count, so their order is free, but check_finish has to come
   last because its result becomes the exit status. */
int main(void) {
  mailboxes();
  dates();
  subjects();
  bodies();
  attachments();
  return check_finish("access_message_test");
}

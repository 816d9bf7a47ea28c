/* The composition functions from a C caller: the order of the handle, kind
 * and pointer tests, the result codes of the checks, and freeing a composed
 * message. */
#include "check.h"
#include "kvo_email.h"

/* Calls the message composition functions with good and bad arguments and compares the result
   codes with the expected ones. Many calls carry two faults at once, and the code that comes back
   shows which check runs first. main() tests allocation and the handle checks on their own, then
   passes one message through mailboxes(), texts() and content(), so the later calls work on a
   message that already holds data. The helper allocate() ends the program when it gets no message,
   since the tests would have nothing to work on. */
static MessageHandle* allocate(void) {
  MessageHandle* message = NULL;
  if (Kvo_EmailAllocateMessage(&message) != EMAIL_SUCCESS || message == NULL) {
    fprintf(stderr, "cannot allocate a message\n");
    exit(EXIT_FAILURE);
  }
  return message;
}

/* Must still be 0 after the callback has been set and removed: setting it stores the pointer
   without calling it. */
static int32_t help_calls = 0;
static int32_t KVO_EMAIL_CALL help(int32_t data1, int32_t id, int32_t data2) {
  help_calls++;
  return data1 + id + data2;
}

/* A record of another kind; the functions must refuse it before they look
 * behind it, so its object may stay null. */
static MessageHandle parsed_kind = {NULL, HANDLE_KIND_PARSED, 0, NULL, 0};
static MessageHandle entity_kind = {NULL, HANDLE_KIND_ENTITY, 0, NULL, 0};

static void allocate_and_free(void) {
  MessageHandle* message = NULL;
  EXPECT_EQ(Kvo_EmailAllocateMessage(NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAllocateMessage(&message), EMAIL_SUCCESS);
  EXPECT_TRUE(message != NULL);
  /* The checks below read the fields of the record, so a null message ends this test here; the
     line above has already counted the failure. */
  if (message == NULL) return;
  EXPECT_EQ(message->kind, HANDLE_KIND_COMPOSED);
  EXPECT_TRUE(message->helpCallback == NULL);
  EXPECT_TRUE(message->object != NULL);

  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(message, 7, help, 9), EMAIL_SUCCESS);
  /* The numbers before and after the callback land in helpData1 and helpData2. The values 7 and 9
     differ so that a swap would show. */
  EXPECT_EQ(message->helpData1, 7);
  EXPECT_TRUE(message->helpCallback == help);
  EXPECT_EQ(message->helpData2, 9);
  EXPECT_EQ(message->kind, HANDLE_KIND_COMPOSED);
  /* A null callback is a valid argument and takes the earlier one away. */
  EXPECT_EQ(Kvo_EmailSetDlgHelpCallback(message, 0, NULL, 0), EMAIL_SUCCESS);
  EXPECT_TRUE(message->helpCallback == NULL);
  EXPECT_EQ(help_calls, 0);

  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  EXPECT_TRUE(message == NULL);
  /* The first free set the caller's pointer to NULL, so the second one finds a null handle and is
     refused instead of releasing the same object twice. */
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_ERR_INVALID_HANDLE);
}

/* Every composition function: a null handle and a handle of another kind
 * give -100 before any other argument is looked at. */
static void handles_first(void) {
  MessageHandle* wrong[3] = {NULL, &parsed_kind, &entity_kind};
  AddressPair mailbox = {"a@b", NULL};
  MimeEntityRecord record = {"text", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO, NULL, NULL};
  int32_t count = -1;
  int i;
  /* Most of the other arguments are wrong as well, which is what proves the order. A subject with
     CRLF before a letter, for instance, gives EMAIL_ERR_INVALID_VALUE on a composed message, so
     the handle error here means that the text was not examined yet. */
  for (i = 0; i < 3; i++) {
    MessageHandle* h = wrong[i];
    EXPECT_EQ(Kvo_EmailClearMessageContents(h, 0xFF), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddAuthor(h, NULL), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddAuthor(h, &mailbox), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailSetSender(h, NULL), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddReplyTo(h, NULL), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddReplyToGroup(h, NULL, NULL, 0, 1), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddRecipient(h, NULL, 9), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddRecipientsGroup(h, NULL, NULL, 0, 9, 1), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailSetSubject(h, "a\r\nb"), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddHeader(h, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailSetBody(h, NULL, 0, NULL, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddAttachment(h, NULL, 0, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddEncapsulatedMessage(h, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddMimeEntity(h, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddMimeEntity(h, &record, 0), EMAIL_ERR_INVALID_HANDLE);
    EXPECT_EQ(Kvo_EmailAddMimeEntityHeader(h, -1, NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  }
  /* The count is a reading function: the handle, then the count pointer, then the kind. */
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(NULL, NULL), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(NULL, &count), EMAIL_ERR_INVALID_HANDLE);
  /* A parsed handle together with a null count pointer gives the parameter error, where the
     composing functions above would complain about the handle. */
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(&parsed_kind, NULL), EMAIL_ERR_INVALID_PARAMETER);
  /* The refused call that was given &count must not have written to it. */
  EXPECT_EQ(count, -1);
}

static void mailboxes(MessageHandle* m) {
  AddressPair good = {"a@b", NULL};
  AddressPair named = {"ann@example.com", "Ann Example"};
  AddressPair at_first = {"@b", NULL};
  /* Wrong in both fields: the calls with this pair expect EMAIL_ERR_INVALID_NAME, so the name is
     checked before the address. */
  AddressPair bad_both = {"@b", "bare\nLF"};
  AddressPair no_address = {NULL, "Ann"};
  AddressPair members[2] = {{"m1@b", NULL}, {"m2@b", "Max"}};
  /* The first member is good and the second is not, so a check that stopped after the first would
     let this group through. */
  AddressPair bad_members[2] = {{"m1@b", NULL}, {"bad", NULL}};

  EXPECT_EQ(Kvo_EmailAddAuthor(m, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddAuthor(m, &good), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddAuthor(m, &at_first), EMAIL_ERR_INVALID_ADDRESS);
  EXPECT_EQ(Kvo_EmailAddAuthor(m, &bad_both), EMAIL_ERR_INVALID_NAME);
  /* For an author a null address is an error, while the same pair given to Kvo_EmailSetSender()
     below is a valid request. */
  EXPECT_EQ(Kvo_EmailAddAuthor(m, &no_address), EMAIL_ERR_INVALID_ADDRESS);

  EXPECT_EQ(Kvo_EmailSetSender(m, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailSetSender(m, &named), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSender(m, &no_address), EMAIL_SUCCESS); /* removes it */
  EXPECT_EQ(Kvo_EmailSetSender(m, &at_first), EMAIL_ERR_INVALID_ADDRESS);

  EXPECT_EQ(Kvo_EmailAddReplyTo(m, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddReplyTo(m, &named), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddReplyTo(m, &bad_both), EMAIL_ERR_INVALID_NAME);

  EXPECT_EQ(Kvo_EmailAddRecipient(m, NULL, RECIPIENT_TO), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddRecipient(m, &good, RECIPIENT_TO), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(m, &good, RECIPIENT_CC), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(m, &good, RECIPIENT_BCC), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipient(m, &good, 4), EMAIL_ERR_INVALID_PARAMETER);
  /* The recipient kind 4 is as wrong as in the call above, but now the address is bad too and its
     error wins: the kind is looked at after the address. */
  EXPECT_EQ(Kvo_EmailAddRecipient(m, &at_first, 4), EMAIL_ERR_INVALID_ADDRESS);

  EXPECT_EQ(Kvo_EmailAddReplyToGroup(m, NULL, members, 2, 1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddReplyToGroup(m, "Desk", NULL, 2, 1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddReplyToGroup(m, "Desk", members, 0, 1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddReplyToGroup(m, "Desk", members, -1, 1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddReplyToGroup(m, "   ", members, 2, 1), EMAIL_ERR_INVALID_NAME);
  EXPECT_EQ(Kvo_EmailAddReplyToGroup(m, "Desk", bad_members, 2, 1), EMAIL_ERR_INVALID_ADDRESS);
  EXPECT_EQ(Kvo_EmailAddReplyToGroup(m, "Desk", members, 2, 1), EMAIL_SUCCESS);

  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, NULL, members, 2, RECIPIENT_TO, 1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, "Team", NULL, 2, RECIPIENT_TO, 1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, "Team", members, 0, RECIPIENT_TO, 1), EMAIL_ERR_INVALID_PARAMETER);
  /* Only spaces make a group name blank. This name passes because of its tab, while the four
     spaces in the next call are refused. */
  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, " \t ", members, 2, RECIPIENT_TO, 1), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, "    ", members, 2, RECIPIENT_TO, 1), EMAIL_ERR_INVALID_NAME);
  /* A bad member and the bad kind 4 together give the address error. The next call has good
     members and so brings out the kind error, which shows that members are checked before the
     kind. */
  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, "Team", bad_members, 2, 4, 1), EMAIL_ERR_INVALID_ADDRESS);
  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, "Team", members, 2, 4, 1), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddRecipientsGroup(m, "  Team  ", members, 2, RECIPIENT_BCC, 0), EMAIL_SUCCESS);
}

static void texts(MessageHandle* m) {
  /* Room for 79 characters and the terminator. A line of this length is already too long for
     ENCODING_7BIT, as the first body check below expects. */
  char line79[80];
  memset(line79, 'x', 79);
  line79[79] = '\0';

  EXPECT_EQ(Kvo_EmailSetSubject(m, NULL), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailSetSubject(m, "Folded\r\n subject"), EMAIL_SUCCESS);
  /* CRLF is accepted when a space follows, as in the folded subject above. Here the letter s
     follows, so the rest would stand in the header block as a line of its own. */
  EXPECT_EQ(Kvo_EmailSetSubject(m, "Broken\r\nsubject"), EMAIL_ERR_INVALID_VALUE);

  /* The name itself is well formed, which is why the parameter error comes back and not the header
     name error. The subject cannot be added through this function, even when spelled in lower
     case. */
  EXPECT_EQ(Kvo_EmailAddHeader(m, "subject", "x"), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddHeader(m, "X Priority", "3"), EMAIL_ERR_INVALID_HEADER_NAME);
  /* A null name counts as a malformed name; a null value, as for X-Empty below, is accepted. */
  EXPECT_EQ(Kvo_EmailAddHeader(m, NULL, NULL), EMAIL_ERR_INVALID_HEADER_NAME);
  EXPECT_EQ(Kvo_EmailAddHeader(m, "X-Priority", "3\r\n (normal)"), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddHeader(m, "X-Priority", "3\r\nb"), EMAIL_ERR_INVALID_VALUE);
  EXPECT_EQ(Kvo_EmailAddHeader(m, "X-Empty", NULL), EMAIL_SUCCESS);

  EXPECT_EQ(Kvo_EmailSetBody(m, line79, BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_7BIT), EMAIL_ERR_NOT_7BIT);
  /* 9 is no known encoding code. It leaves the choice to the library, so the line that was refused
     a moment ago now passes. */
  EXPECT_EQ(Kvo_EmailSetBody(m, line79, BODY_FORMAT_PLAIN, NULL, NULL, 9), EMAIL_SUCCESS); /* auto */
  EXPECT_EQ(Kvo_EmailSetBody(m, "Hi", BODY_FORMAT_CUSTOM, "x/y", NULL, 0), EMAIL_ERR_INVALID_SUBTYPE);
  EXPECT_EQ(Kvo_EmailSetBody(m, "Hi", 7, "x/y", NULL, 0), EMAIL_SUCCESS); /* custom subtype ignored */
  EXPECT_EQ(Kvo_EmailSetBody(m, "Hi", BODY_FORMAT_HTML, NULL, "a\"b", 0), EMAIL_ERR_INVALID_CHARSET);
  /* A space in the charset is accepted, while the double quote in the call above is not. */
  EXPECT_EQ(Kvo_EmailSetBody(m, "Hi", BODY_FORMAT_HTML, NULL, "utf 8", -4), EMAIL_SUCCESS);
}

/* The calls depend on their order: the entity counts expected below follow from what the earlier
   calls stored or removed. */
static void content(MessageHandle* m) {
  MimeEntityRecord plain = {"Hello", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO, NULL, NULL};
  /* 7 is an unknown encoding code. Unlike for a body, it does not mean automatic choice: the text
     must pass as it is, so the 80 character line set below gives EMAIL_ERR_NOT_7BIT. */
  MimeEntityRecord long_line = {NULL, BODY_FORMAT_PLAIN, NULL, NULL, 7, NULL, NULL};
  MimeEntityRecord bad_subtype = {"x", BODY_FORMAT_CUSTOM, "a/b", NULL, ENCODING_AUTO, NULL, NULL};
  MimeEntityRecord bad_name = {"x", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO, "a\"b", NULL};
  MimeEntityRecord bad_description = {"x", BODY_FORMAT_PLAIN, NULL, NULL, ENCODING_AUTO, NULL, "a\r\nb"};
  MessageHandle* other = allocate();
  char line80[81];
  int32_t count = -1;
  memset(line80, 'x', 80);
  line80[80] = '\0';
  long_line.text = line80;

  EXPECT_EQ(Kvo_EmailAddAttachment(m, KVO_TEST_DATA "/compose/missing.txt", ENCODING_BASE64, NULL, NULL),
            EMAIL_ERR_FILE_READ);
  EXPECT_EQ(Kvo_EmailAddAttachment(m, NULL, ENCODING_BASE64, NULL, NULL), EMAIL_ERR_FILE_READ);
  EXPECT_EQ(Kvo_EmailAddAttachment(m, KVO_TEST_DATA "/compose/report.txt", ENCODING_7BIT, "a\"b", NULL),
            EMAIL_ERR_INVALID_NAME); /* 1 becomes base64, so the name is what fails */
  EXPECT_EQ(Kvo_EmailAddAttachment(m, KVO_TEST_DATA "/compose/report.txt", 0, NULL, "x\r\ny"),
            EMAIL_ERR_INVALID_VALUE);
  EXPECT_EQ(Kvo_EmailAddAttachment(m, KVO_TEST_DATA "/compose/report.txt", 0, NULL, "with\ttab"),
            EMAIL_SUCCESS);

  EXPECT_EQ(Kvo_EmailAddEncapsulatedMessage(m, NULL, 0), EMAIL_ERR_INVALID_HANDLE);
  /* This handle is valid but belongs to a composed message, and those cannot be enclosed. */
  EXPECT_EQ(Kvo_EmailAddEncapsulatedMessage(m, other, 0), EMAIL_ERR_INVALID_HANDLE);
  EXPECT_EQ(Kvo_EmailAddEncapsulatedMessage(m, &entity_kind, 0), EMAIL_ERR_INVALID_HANDLE);

  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(m, NULL), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(m, &count), EMAIL_SUCCESS);
  /* The attachment stored above is not counted as an entity. */
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, NULL, 0), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &long_line, 0), EMAIL_ERR_NOT_7BIT);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &bad_subtype, 0), EMAIL_ERR_INVALID_SUBTYPE);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &bad_name, 0), EMAIL_ERR_INVALID_NAME);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &bad_description, 0), EMAIL_ERR_INVALID_VALUE);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &plain, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &plain, 1), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(m, &count), EMAIL_SUCCESS);
  /* Only the two accepted records count; the five refused calls before them stored nothing. */
  EXPECT_EQ(count, 2);

  /* Two entities have the indexes 0 and 1, so 2 is the first index past the end. */
  EXPECT_EQ(Kvo_EmailAddMimeEntityHeader(m, 2, "X-A", "1"), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddMimeEntityHeader(m, -1, "X-A", "1"), EMAIL_ERR_INVALID_PARAMETER);
  EXPECT_EQ(Kvo_EmailAddMimeEntityHeader(m, 1, "X A", "1"), EMAIL_ERR_INVALID_HEADER_NAME);
  EXPECT_EQ(Kvo_EmailAddMimeEntityHeader(m, 1, "X-A", "1\r\nb"), EMAIL_ERR_INVALID_VALUE);
  /* Spaces around a header name are tolerated, but the one inside "X A" above is not. */
  EXPECT_EQ(Kvo_EmailAddMimeEntityHeader(m, 1, "  Content-Type  ", "image/png"), EMAIL_SUCCESS);

  /* An attachment empties the entities; clearing them works as well. */
  EXPECT_EQ(Kvo_EmailAddAttachment(m, KVO_TEST_DATA "/compose/report.txt", ENCODING_BASE64, NULL, NULL),
            EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(m, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Kvo_EmailAddMimeEntity(m, &plain, 0), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailClearMessageContents(m, 0x80), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(m, &count), EMAIL_SUCCESS);
  /* 0x80 is accepted without an error but does not select the entities, so the one added just
     before is still there. CLEAR_MIME_ENTITIES then removes it. */
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Kvo_EmailClearMessageContents(m, CLEAR_MIME_ENTITIES), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailGetMimeEntitiesCount(m, &count), EMAIL_SUCCESS);
  EXPECT_EQ(count, 0);

  EXPECT_EQ(Kvo_EmailFreeMessage(&other), EMAIL_SUCCESS);
}

int main(void) {
  MessageHandle* message;
  allocate_and_free();
  handles_first();
  message = allocate();
  mailboxes(message);
  texts(message);
  content(message);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_SUCCESS);
  EXPECT_EQ(Kvo_EmailFreeMessage(&message), EMAIL_ERR_INVALID_HANDLE);
  return check_finish("compose_checks_test");
}

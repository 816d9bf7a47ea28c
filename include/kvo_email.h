/*
 * Kvo Email: the public C interface.
 *
 * Every function returns EMAIL_SUCCESS (1) or a negative EMAIL_ERR_* code.
 * Strings are handed out through a caller buffer and the address of a length
 * word that holds the buffer's size: when the value (plus its NUL) fits it is
 * copied and the length word receives its length; otherwise nothing is copied
 * and the length word receives the size needed. An absent value reads as the
 * empty string (length 0), or 1 when no buffer was given.
 *
 * Handles and arrays handed out are deep copies owned by the caller: release
 * them with the library's free and destroy functions.
 */
#ifndef KVO_EMAIL_H
#define KVO_EMAIL_H

#include <stdint.h>

#if defined(KVO_EMAIL_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define KVO_EMAIL_API __attribute__((visibility("default")))
#else
#define KVO_EMAIL_API /* Windows: the module definition file exports the functions */
#endif

/* The calling convention of every function and of every callback: __stdcall
 * on 32-bit Windows, the platform's default elsewhere. A caller's callbacks
 * (HelpCallback, SendProgressCallback, ReceiveProgressCallback) must be
 * declared with it, for example
 *     int32_t KVO_EMAIL_CALL onProgress(SessionHandle s, int32_t sent, int32_t total, int32_t value);
 * or a 32-bit Windows caller's stack is left unbalanced. */
#ifndef KVO_EMAIL_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define KVO_EMAIL_CALL __stdcall
#else
#define KVO_EMAIL_CALL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- handles and callbacks ---- */

typedef struct MailSession *SessionHandle; /* opaque: SMTP or POP3 session */

typedef int32_t (KVO_EMAIL_CALL *HelpCallback)(int32_t helpData1, int32_t id, int32_t helpData2);

typedef struct MessageHandle {
    void *object;              /* ComposedMessage, ParsedMessage or MimeEntity */
    int32_t kind;              /* HANDLE_KIND_* */
    int32_t helpData1;
    HelpCallback helpCallback; /* null: no help */
    int32_t helpData2;
} MessageHandle;

typedef int32_t (KVO_EMAIL_CALL *SendProgressCallback)(SessionHandle session, int32_t sent,
                                        int32_t total, int32_t value);
typedef int32_t (KVO_EMAIL_CALL *ReceiveProgressCallback)(SessionHandle session,
                                           int32_t received, int32_t value);

/* the caller's mailbox record: address first, display name second */
typedef struct AddressPair {
    char *address;
    char *name;
} AddressPair;

typedef struct Pop3SizeEntry {
    uint32_t number;
    uint32_t size;
} Pop3SizeEntry; /* 8 bytes */

#pragma pack(push, 1)
typedef struct Pop3IdEntry {
    uint32_t number;
    char uniqueId[71];
} Pop3IdEntry; /* 75 bytes, packed */
#pragma pack(pop)

typedef struct MimeEntityRecord {
    const char *text;
    int32_t format;
    const char *customSubtype;
    const char *charset;
    int32_t encoding;
    const char *fileName;
    const char *description;
} MimeEntityRecord;

/* ---- result codes ---- */
#define EMAIL_SUCCESS 1
#define EMAIL_ERR_NO_MEMORY (-1)
#define EMAIL_ERR_SOCKET (-2)
#define EMAIL_ERR_HOST_NOT_FOUND (-3)
#define EMAIL_ERR_TIMEOUT (-4)
#define EMAIL_ERR_FAILED (-5)
#define EMAIL_ERR_CONNECTION_CLOSED (-6)
#define EMAIL_ERR_SERVER_REPLY (-7)
#define EMAIL_ERR_LOGIN_FAILED (-8)
#define EMAIL_ERR_NO_AUTHOR (-9)
#define EMAIL_ERR_NO_SENDER (-10)
#define EMAIL_ERR_NO_RECIPIENT (-11)
#define EMAIL_ERR_INVALID_NAME (-12)
#define EMAIL_ERR_INVALID_ADDRESS (-13)
#define EMAIL_ERR_INVALID_PARAMETER (-14)
#define EMAIL_ERR_INVALID_VALUE (-15)
#define EMAIL_ERR_INVALID_HEADER_NAME (-16)
#define EMAIL_ERR_NOT_7BIT (-17)
#define EMAIL_ERR_INVALID_SUBTYPE (-18)
#define EMAIL_ERR_INVALID_CHARSET (-19)
#define EMAIL_ERR_FILE_READ (-20)
#define EMAIL_ERR_ABORTED (-21)
#define EMAIL_ERR_INVALID_HANDLE (-100)
#define EMAIL_ERR_SOCKET_STARTUP (-101)
#define EMAIL_ERR_DIALOG_CREATE (-102)
#define EMAIL_ERR_DIALOG_FAILED (-103)

/* ---- constants that cross the interface ---- */
#define HANDLE_KIND_COMPOSED 1
#define HANDLE_KIND_PARSED 2
#define HANDLE_KIND_ENTITY 3

#define ENCODING_AUTO 0
#define ENCODING_7BIT 1
#define ENCODING_BASE64 2
#define ENCODING_QUOTED_PRINTABLE 3

#define RECIPIENT_TO 1
#define RECIPIENT_CC 2
#define RECIPIENT_BCC 3

#define BODY_FORMAT_PLAIN 1
#define BODY_FORMAT_HTML 2
#define BODY_FORMAT_ENRICHED 3
#define BODY_FORMAT_CUSTOM 4

#define CLEAR_AUTHORS 0x01
#define CLEAR_REPLY_TO 0x02
#define CLEAR_RECIPIENTS 0x04
#define CLEAR_HEADERS 0x08
#define CLEAR_ATTACHMENTS 0x10
#define CLEAR_ENCAPSULATED 0x20
#define CLEAR_MIME_ENTITIES 0x40

#define MAILBOX_FIELD_FROM 1
#define MAILBOX_FIELD_SENDER 2
#define MAILBOX_FIELD_REPLY_TO 3
#define MAILBOX_FIELD_TO 4
#define MAILBOX_FIELD_CC 5
#define MAILBOX_FIELD_BCC 6

#define SAVE_FLAG_OVERWRITE 1

#define COMPOSE_FLAG_ASK_UPDATE 0x01
#define COMPOSE_FLAG_TOPMOST 0x02
#define COMPOSE_RESULT_SENT 2
#define COMPOSE_RESULT_UPDATED 3
#define COMPOSE_RESULT_CLOSED 4

#define VIEW_FLAG_REPLY 0x01
#define VIEW_FLAG_REPLY_ALL 0x02
#define VIEW_FLAG_FORWARD 0x04
#define VIEW_FLAG_SAVE_AS 0x08
#define VIEW_RESULT_REPLY 5
#define VIEW_RESULT_REPLY_ALL 6
#define VIEW_RESULT_FORWARD 7
#define VIEW_RESULT_CLOSED 8

/* ---- SMTP session (ordinals 2 to 12) ---- */
/** Creates an SMTP session for host:port (not yet connected) and stores it in *session. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailCreateSmtpSession(SessionHandle *session, const char *host, uint16_t port);
/** Disconnects if needed, destroys the session and sets *session to null. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailDestroySmtpSession(SessionHandle *session);
/** Sets the reply time-out in seconds (SMTP and POP3 sessions; one entry point). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSetTimeout(SessionHandle session, int32_t seconds);
/** Connects, reads the greeting and sends EHLO (HELO as fallback). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpConnect(SessionHandle session);
/** Sends the protocol's QUIT and closes the connection (SMTP and POP3; one entry point). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpDisconnect(SessionHandle session);
/** Stores the user name and password for AUTH LOGIN. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSetAuthInfo(SessionHandle session, const char *userName, const char *password);
/** Authenticates with AUTH LOGIN using the stored credentials. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpLogin(SessionHandle session, int32_t unused);
/** Sends one raw command line and reads its reply. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSendCommand(SessionHandle session, const char *command);
/** Copies the last server reply, truncated to the buffer. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpGetLastServerResponse(SessionHandle session, char *buffer, int32_t *length);
/** Writes a composed message and sends it (MAIL FROM, RCPT TO, DATA). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSendMessage(SessionHandle session, MessageHandle *message, int32_t unused,
                                 SendProgressCallback callback, int32_t value);
/* parentWindow: the platform's native window handle of the owner, or null */
/** Shows the modal compose-and-send dialog for a composed message. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpShowSendDialog(SessionHandle session, MessageHandle *message, void *parentWindow,
                                    const char *title, uint32_t flags,
                                    SendProgressCallback callback, int32_t value);

/* ---- composition (ordinals 13 to 29) ---- */
/** Creates an empty composed message (kind 1). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAllocateMessage(MessageHandle **message);
/** Releases a message or entity handle of any kind and sets *message to null. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailFreeMessage(MessageHandle **message);
/** Empties the parts of a composed message named by CLEAR_* flags. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailClearMessageContents(MessageHandle *message, uint32_t flags);
/** Adds a From mailbox. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddAuthor(MessageHandle *message, const AddressPair *mailbox);
/** Sets the Sender mailbox. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetSender(MessageHandle *message, const AddressPair *mailbox);
/** Adds a Reply-To mailbox. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddReplyTo(MessageHandle *message, const AddressPair *mailbox);
/** Adds a Reply-To group. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddReplyToGroup(MessageHandle *message, const char *groupName,
                                 const AddressPair *members, int32_t count, int32_t showMembers);
/** Adds a To, Cc or Bcc mailbox (RECIPIENT_*). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddRecipient(MessageHandle *message, const AddressPair *mailbox, int32_t type);
/** Adds a group of recipients. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddRecipientsGroup(MessageHandle *message, const char *groupName,
                                    const AddressPair *members, int32_t count, int32_t type,
                                    int32_t showMembers);
/** Sets the subject. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetSubject(MessageHandle *message, const char *subject);
/** Adds an extra header field. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddHeader(MessageHandle *message, const char *name, const char *value);
/** Sets the body text, its format (BODY_FORMAT_*), charset and encoding (ENCODING_*). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetBody(MessageHandle *message, const char *text, int32_t format,
                         const char *customSubtype, const char *charset, int32_t encoding);
/** Reads a file and adds it as an attachment. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddAttachment(MessageHandle *message, const char *path, int32_t encoding,
                               const char *displayName, const char *description);
/** Encloses a deep copy of a parsed message (kind 2). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddEncapsulatedMessage(MessageHandle *message, MessageHandle *enclosed, int32_t unused);
/** Adds a free MIME entity to the message. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddMimeEntity(MessageHandle *message, const MimeEntityRecord *entity, int32_t alternative);
/** Adds a header to an added MIME entity. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddMimeEntityHeader(MessageHandle *message, int32_t index, const char *name,
                                     const char *value);
/** Counts the MIME entities of a composed message, parsed message or entity. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMimeEntitiesCount(MessageHandle *message, int32_t *count);

/* ---- POP3 session (ordinals 30 to 46) ---- */
/** Creates a POP3 session for host:port (not yet connected). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailCreatePop3Session(SessionHandle *session, const char *host, uint16_t port);
/** Disconnects if needed, destroys the session and sets *session to null. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailDestroyPop3Session(SessionHandle *session);
/** Same entry point as Kvo_EmailSmtpSetTimeout. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3SetTimeout(SessionHandle session, int32_t seconds); /* same entry as SMTP */
/** Connects and reads the greeting. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3Connect(SessionHandle session);
/** Same entry point as Kvo_EmailSmtpDisconnect. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3Disconnect(SessionHandle session); /* same entry as SMTP */
/** Logs in with USER and PASS. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3Login(SessionHandle session, const char *userName, const char *password, int32_t unused);
/** Sends NOOP. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3SendNoop(SessionHandle session);
/** STAT: number of messages and their total size. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetDropListing(SessionHandle session, uint32_t *count, uint32_t *size);
/** LIST n: the size of one message. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageSize(SessionHandle session, int32_t number, uint32_t *size);
/** LIST: every message's size; free with Kvo_EmailPop3FreeMessageSizeList. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageSizeList(SessionHandle session, Pop3SizeEntry **list, int32_t *count);
/** Frees a size list and sets *list to null (also frees id lists). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3FreeMessageSizeList(Pop3SizeEntry **list);
/** UIDL n: the unique id of entry->number. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageID(SessionHandle session, Pop3IdEntry *entry);
/** UIDL: every unique id; free with Kvo_EmailPop3FreeMessageIDList. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageIDList(SessionHandle session, Pop3IdEntry **list, int32_t *count);
/** Same entry point as Kvo_EmailPop3FreeMessageSizeList. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3FreeMessageIDList(Pop3IdEntry **list); /* same entry as the size list's */
/** RETR (or TOP for headers only) into a new parsed message (kind 2). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessage(SessionHandle session, MessageHandle **message, int32_t number,
                                int32_t flags, ReceiveProgressCallback callback, int32_t value);
/** DELE n. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3MarkForDelete(SessionHandle session, int32_t number);
/** RSET. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3UnMarkAll(SessionHandle session);

/* ---- parsed-message and entity access (ordinals 47 to 80) ---- */
/** Counts the mailboxes of a field (MAILBOX_FIELD_*). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesCount(MessageHandle *message, int32_t field, int32_t includeGroupMembers,
                                   int32_t *count);
/** Hands out one mailbox; free with Kvo_EmailFreeMailboxes(mailbox, 1). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailbox(MessageHandle *message, int32_t field, int32_t includeGroupMembers,
                            int32_t index, AddressPair **mailbox);
/** Counts the groups of a field. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesGroupsCount(MessageHandle *message, int32_t field, int32_t *count);
/** Copies a group's name (string output convention). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesGroupName(MessageHandle *message, int32_t field, int32_t groupIndex,
                                       char *buffer, int32_t *length);
/** Hands out a group's members; free with Kvo_EmailFreeMailboxes. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesGroup(MessageHandle *message, int32_t field, int32_t groupIndex,
                                   AddressPair **members, int32_t *count);
/** Frees a mailbox array and its strings and sets *mailboxes to null. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailFreeMailboxes(AddressPair **mailboxes, int32_t count);
/** Copies the Date field as text. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDate(MessageHandle *message, char *buffer, int32_t *length, int32_t flags);
/** Copies the unfolded subject. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetSubject(MessageHandle *message, char *buffer, int32_t *length);
/** Copies the decoded body of the chosen format. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetBody(MessageHandle *message, char *buffer, int32_t *length, int32_t format,
                         const char *customSubtype);
/** Copies the subtype of the chosen body. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetBodyFormat(MessageHandle *message, char *buffer, int32_t *length, int32_t format,
                               const char *customSubtype);
/** Copies the charset of the chosen body. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetBodyCharSet(MessageHandle *message, char *buffer, int32_t *length, int32_t format,
                                const char *customSubtype);
/** Counts the attachments. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachmentsCount(MessageHandle *message, int32_t *count);
/** Hands out an attachment as a new entity handle (kind 3). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachment(MessageHandle *message, MessageHandle **entity, int32_t index);
/** Copies an attachment's cleaned file name. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachmentFilename(MessageHandle *entity, char *buffer, int32_t *length);
/** Writes an attachment's decoded bytes to a file (SAVE_FLAG_OVERWRITE). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSaveAttachment(MessageHandle *entity, const char *fileName, int32_t flags);
/** Counts the enclosed messages. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetEncapsulatedMessagesCount(MessageHandle *message, int32_t *count);
/** Hands out an enclosed message as a new parsed message (kind 2). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetEncapsulatedMessage(MessageHandle *message, MessageHandle **enclosed, int32_t index);
/** Shows the modal view dialog for a message or entity. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailShowViewDialog(MessageHandle *message, void *parentWindow, const char *title,
                                uint32_t flags);
/** Writes a composed or parsed message to a file. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSaveMessage(MessageHandle *message, const char *fileName, int32_t flags);
/** Reads a message file into a new parsed message (kind 2). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailLoadMessage(MessageHandle **message, const char *fileName);
/** Hands out a MIME entity as a new entity handle (kind 3). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMimeEntity(MessageHandle *message, MessageHandle **entity, int32_t index);
/** Counts the header fields. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetHeadersCount(MessageHandle *message, int32_t *count);
/** Copies the value of a named header (occurrence counted from 0). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetHeaderByName(MessageHandle *message, const char *name, char *buffer, int32_t *length,
                                 int32_t occurrence);
/** Copies the name and value of a header by position. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetHeaderByIndex(MessageHandle *message, int32_t index, char *nameBuffer,
                                  int32_t *nameLength, char *valueBuffer, int32_t *valueLength,
                                  int32_t occurrence);
/** Copies the media type. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentType(MessageHandle *message, char *buffer, int32_t *length);
/** Copies the media subtype. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentSubtype(MessageHandle *message, char *buffer, int32_t *length);
/** Copies a Content-Type parameter. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentParameter(MessageHandle *message, const char *parameter, char *buffer,
                                     int32_t *length);
/** Copies Content-Description. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDescription(MessageHandle *message, char *buffer, int32_t *length);
/** Copies Content-Transfer-Encoding. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetEncoding(MessageHandle *message, char *buffer, int32_t *length);
/** Copies the disposition type. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDispositionType(MessageHandle *message, char *buffer, int32_t *length);
/** Copies a Content-Disposition parameter. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDispositionParameter(MessageHandle *message, const char *parameter, char *buffer,
                                         int32_t *length);
/** Copies Content-ID. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentID(MessageHandle *message, char *buffer, int32_t *length);
/** Copies an entity's body as written. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetRawMimeEntityBody(MessageHandle *entity, char *buffer, int32_t *length);
/** Copies an entity's decoded body bytes. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDecodedMimeEntityBody(MessageHandle *entity, void *buffer, int32_t *length);

/* ---- help callback (ordinal 81) ---- */
/** Sets the three help fields of a message handle of any kind. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetDlgHelpCallback(MessageHandle *message, int32_t helpData1, HelpCallback callback,
                                    int32_t helpData2);

/* ---- real mail: decoded texts in UTF-8, in-memory parsing, received bytes, result texts (1.1) ----
 * These functions follow the conventions of the ones above: they return 1 or a negative result
 * code; strings go out by the string rule (a buffer, and a length word holding its size on entry:
 * the value and its NUL are copied only when they fit, and the length word then holds the
 * length; otherwise it receives the size needed, length + 1); bytes go out by the byte rule (the
 * length word holds the capacity on entry and the length on return; no NUL is added; nothing is
 * copied when the bytes do not fit). Every text handed out by the ...Utf8 functions is valid
 * UTF-8. None of them blocks. */

/** Flag of Kvo_EmailGetDecodedMimeEntityBodyUtf8: hand out the bytes unconverted when the charset
 *  cannot be converted, instead of failing. */
#define UTF8_FLAG_KEEP_UNKNOWN 0x01u

/** Decodes the RFC 2047 encoded words (B and Q, any letter case) of any header value, names from
 *  the mailbox getters included, into UTF-8 (string rule). Line folds are removed; white space
 *  between two adjacent encoded words is dropped; a character split across two words is joined;
 *  a word with an unknown charset or a bad encoding stays as written; bytes outside encoded
 *  words are read as UTF-8 when valid, else as windows-1252.
 *  Results: 1; -14 when text or length is null. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailDecodeHeaderText(const char *text, char *buffer, int32_t *length);

/** The subject, unfolded and decoded as by Kvo_EmailDecodeHeaderText (string rule; absent without a
 *  Subject header). Results: 1; -100 null handle or kind other than 2; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetSubjectUtf8(MessageHandle *message, char *buffer, int32_t *length);

/** The Content-Disposition "filename" of an entity (kind 3) in UTF-8: RFC 2231 continuations
 *  (name*0, name*1*, in any order), charset and language, percent-decoding; else the plain value
 *  with RFC 2047 words decoded (as mailers write them, inside quotes too); then cleaned as
 *  Kvo_EmailGetAttachmentFilename cleans it (\ / : * ? " < > | become _). String rule; absent
 *  without the parameter. Results: 1; -100 null handle or kind other than 3; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachmentFilenameUtf8(MessageHandle *entity, char *buffer, int32_t *length);

/** A Content-Type parameter of a parsed message (kind 2) or entity (kind 3) in UTF-8, read as
 *  Kvo_EmailGetAttachmentFilenameUtf8 reads the file name (not cleaned). A null parameter name
 *  gives an absent value. Results: 1; -100; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentParameterUtf8(MessageHandle *message, const char *parameter, char *buffer,
                                                       int32_t *length);
/** The same for a Content-Disposition parameter. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDispositionParameterUtf8(MessageHandle *message, const char *parameter,
                                                           char *buffer, int32_t *length);

/** An entity's (kind 3) decoded body (byte rule); for a text part, or a part without a
 *  Content-Type, converted from its charset to UTF-8 (labels as web browsers read them: latin1,
 *  cp1252, utf8, ks_c_5601-1987, ...). Invalid sequences become U+FFFD; a body without a charset
 *  reads as UTF-8 when valid, else as windows-1252; other parts give their decoded bytes.
 *  Results: 1; -19 (EMAIL_ERR_INVALID_CHARSET) when the charset cannot be converted, unless flags
 *  has UTF8_FLAG_KEEP_UNKNOWN: then the bytes unconverted and 1; -100; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDecodedMimeEntityBodyUtf8(MessageHandle *entity, void *buffer, int32_t *length,
                                                            uint32_t flags);

/** Parses length bytes of message text into a new parsed message (kind 2), as Kvo_EmailLoadMessage
 *  parses a file (a text whose first line end is a bare LF is read with every bare LF taken as
 *  CR LF; a NUL byte ends the text). The caller frees it with Kvo_EmailFreeMessage.
 *  Results: 1; -14 null message address, a negative length, or a null text with a length above 0;
 *  -1 (the caller's variable is then unchanged). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailParseMessage(MessageHandle **message, const char *text, int32_t length);

/** The text that Kvo_EmailSaveMessage would write now for a composed (kind 1) or parsed (kind 2)
 *  message, by the byte rule. For a composed message that is the saved form with one more
 *  "X-Unsent: 1" header, which, unlike a save, is not kept; each call makes a new boundary.
 *  Results: 1; -100 null handle or another kind; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMessageText(MessageHandle *message, void *buffer, int32_t *length);

/** The bytes a parsed message (kind 2) was made from, as read (byte rule): for an LF file its LF
 *  bytes; for a message retrieved by POP3 the unstuffed text as the server sent it; for an
 *  enclosed message its bytes inside the outer message. A message made from no text gives 0
 *  bytes. Results: 1; -100 null handle or kind other than 2; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetRawMessageText(MessageHandle *message, void *buffer, int32_t *length);

/** Writes those bytes to a file; flags as Kvo_EmailSaveMessage (SAVE_FLAG_OVERWRITE).
 *  Results: 1; -100 null handle or kind other than 2; -14 null file name; -5 the file could not be
 *  created or written (an existing file without SAVE_FLAG_OVERWRITE included). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSaveRawMessage(MessageHandle *message, const char *fileName, int32_t flags);

/** A short English text for a result code ("host not found", "certificate did not verify", ...),
 *  by the string rule; "unknown result code" for a code the library does not use.
 *  Results: 1; -14 null length. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetErrorText(int32_t code, char *buffer, int32_t *length);

/** Option of Kvo_EmailSetComposeOptions: UTF-8 in names, group names, the subject, header values,
 *  attachment display names and descriptions. */
#define COMPOSE_OPTION_UTF8 0x01u

/** Sets the options of a composed message (kind 1); options given later replace earlier ones.
 *  With COMPOSE_OPTION_UTF8, display names, group names, the subject, header values, attachment
 *  display names and descriptions set afterwards may be UTF-8 (invalid UTF-8 is refused with the
 *  code the check names: -12 or -15); the writer encodes them: RFC 2047 encoded words (Q or B,
 *  whichever is shorter, each word at most 75 characters, lines folded at 78) for names and
 *  unstructured values, RFC 2231 filename*=utf-8''... plus an RFC 2047 name= for older readers.
 *  A UTF-8 body (or HTML alternative) for which 7bit is asked gets quoted-printable, and one
 *  without a charset gets UTF-8. Without the option the checks are those of the functions above.
 *  Results: 1; -100 null handle or kind other than 1; -14 an option bit not known. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetComposeOptions(MessageHandle *message, uint32_t options);

/** Kvo_EmailAddAttachment with a media type for the part: contentType "type/subtype" (null gives
 *  application/octet-stream). Results as Kvo_EmailAddAttachment, and -18
 *  (EMAIL_ERR_INVALID_SUBTYPE) when contentType is not two MIME tokens around a slash. The file is
 *  read at once. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddAttachmentWithType(MessageHandle *message, const char *path, int32_t encoding,
                                                     const char *displayName, const char *description,
                                                     const char *contentType);

/** An HTML alternative to the plain body of a composed message (kind 1): the writer makes
 *  multipart/alternative (text, then html), and with attachments or enclosed messages
 *  multipart/mixed holding that multipart/alternative first. A null html removes the
 *  alternative. charset and encoding as for Kvo_EmailSetBody (an encoding outside 1 to 3 is
 *  automatic). Like the body, it and free MIME entities exclude each other: this function
 *  empties the entities, Kvo_EmailAddMimeEntity removes the alternative.
 *  Results: 1; -100; -17 7bit asked for and the text is not 7-bit; -19 invalid charset; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetAlternativeBody(MessageHandle *message, const char *html, const char *charset,
                                                  int32_t encoding);

#ifdef __cplusplus
}
#endif

#endif /* KVO_EMAIL_H */

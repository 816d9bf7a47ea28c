/*
 * Kvo Email: the public C interface.
 *
 * Handles. A message handle (MessageHandle *) holds one of three kinds of
 * object, named by its kind field: HANDLE_KIND_COMPOSED (1), a message being
 * composed for sending or saving; HANDLE_KIND_PARSED (2), a received or
 * loaded message read into its MIME structure; HANDLE_KIND_ENTITY (3), one
 * MIME entity (an attachment or a part) taken out of a parsed message. Each
 * function says which kinds it takes; any other kind gives -100. A session
 * handle (SessionHandle) is an SMTP or a POP3 session; a session of the
 * other protocol gives -100 too, except for the shared time-out, disconnect
 * and last-reply functions. Every handle, array and record the library hands
 * out is a deep copy owned by the caller, valid until the caller releases it
 * with the function named in its comment, whatever happens to its source.
 *
 * Strings out. A function that hands out a string takes a buffer (which may
 * be null) and the address of a length word holding the buffer's size. When
 * the value and its NUL fit, they are copied and the length word receives
 * the value's length; otherwise nothing is copied and the length word
 * receives the size needed. An absent value reads as the empty string
 * (length 0), or as 1 without a buffer. So: ask with no buffer, then again
 * with a buffer of the size returned.
 *
 *     int32_t size = 0;
 *     Kvo_EmailGetSubject(message, NULL, &size);        size: length + 1
 *     char *subject = malloc(size);
 *     Kvo_EmailGetSubject(message, subject, &size);     size: length
 *
 * Results. Every function returns EMAIL_SUCCESS (1), a negative EMAIL_ERR_*
 * code, or for the dialogs a positive result of their own. Arguments are
 * checked before anything is done, in a fixed order: the address of the
 * caller's variable (-14), the handle (-100), then kinds and required
 * pointers; a failed operation leaves the handle valid and usable.
 * Kvo_EmailResultCodeName names a code.
 *
 * Threads. The library starts no threads and keeps no shared state: two
 * handles may be used on two threads at once. One handle must not be used
 * by two threads at once. Session calls block their thread while they wait
 * for the server, each wait up to the session's time-out; progress
 * callbacks run on the calling thread, inside the call.
 */
#ifndef KVO_EMAIL_H
#define KVO_EMAIL_H

#include <stdint.h>

/* The version of this header and of the library built with it: the minor
 * number rises with each release that adds functions, the major one only
 * with a change that breaks callers. */
#define KVO_EMAIL_VERSION_MAJOR 1
#define KVO_EMAIL_VERSION_MINOR 1
#define KVO_EMAIL_VERSION_PATCH 0

#if defined(KVO_EMAIL_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define KVO_EMAIL_API __attribute__((visibility("default")))
#else
#define KVO_EMAIL_API /* Windows: the module definition file exports the functions */
#endif

/* The calling convention of every function and of every callback: __stdcall
 * on 32-bit Windows, the platform's default elsewhere. A caller's callbacks
 * (HelpCallback, SendProgressCallback, ReceiveProgressCallback, TraceCallback) must be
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

typedef struct MailSession* SessionHandle; /* opaque: SMTP or POP3 session */

typedef int32_t(KVO_EMAIL_CALL* HelpCallback)(int32_t helpData1, int32_t id, int32_t helpData2);

typedef struct MessageHandle {
  void* object; /* ComposedMessage, ParsedMessage or MimeEntity */
  int32_t kind; /* HANDLE_KIND_* */
  int32_t helpData1;
  HelpCallback helpCallback; /* null: no help */
  int32_t helpData2;
} MessageHandle;

typedef int32_t(KVO_EMAIL_CALL* SendProgressCallback)(SessionHandle session, int32_t sent, int32_t total,
                                                      int32_t value);
typedef int32_t(KVO_EMAIL_CALL* ReceiveProgressCallback)(SessionHandle session, int32_t received,
                                                         int32_t value);

/* the caller's mailbox record: address first, display name second */
typedef struct AddressPair {
  char* address;
  char* name;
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
  const char* text;
  int32_t format;
  const char* customSubtype;
  const char* charset;
  int32_t encoding;
  const char* fileName;
  const char* description;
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

/* ---- SMTP session ---- */
/**
 * Creates an unconnected SMTP session for host and port (the port is used as
 * given, 0 included) and stores it in *session.
 * Results: 1; -14 for a null session address or host; -101 when the socket
 * library cannot be started; -1 out of memory (*session is then unchanged).
 * Ownership: release the session with Kvo_EmailDestroySmtpSession. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailCreateSmtpSession(SessionHandle* session, const char* host,
                                                                uint16_t port);
/**
 * Closes the connection without QUIT, destroys the session in *session and
 * sets *session to null.
 * Results: 1; -14 for a null address; -100 for a null session or one of the other protocol in *session. Does
 * not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailDestroySmtpSession(SessionHandle* session);
/**
 * Sets the reply time-out in seconds; a negative value is ignored and 0 makes
 * every wait look once. One entry point with Kvo_EmailPop3SetTimeout: accepts
 * either protocol's session.
 * Results: 1; -100 for a null session. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSetTimeout(SessionHandle session, int32_t seconds);
/**
 * Connects, reads the greeting and sends EHLO (HELO when EHLO is refused).
 * Results: 1; -100 for a null session or one of the other protocol; -3 host not found; -2 socket failure; -4
 * no reply in time; -6 connection closed; -7 greeting or hello refused; -5 other failure; -1 out of memory.
 * The last reply can be read with Kvo_EmailSmtpGetLastServerResponse. Blocks: each wait for a reply lasts up
 * to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpConnect(SessionHandle session);
/**
 * Sends the session's own QUIT (SMTP or POP3) and closes the connection. One
 * entry point with Kvo_EmailPop3Disconnect: accepts either protocol's session.
 * Results: 1; -100 for a null session; -5 when not connected; the transport
 * codes (-2, -4, -6, -7) when QUIT fails (the connection is closed anyway). Blocks: each wait for a reply
 * lasts up to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpDisconnect(SessionHandle session);
/**
 * Stores copies of the user name and password for AUTH LOGIN; null makes a
 * value absent.
 * Results: 1; -100 for a null session or one of the other protocol; -1 out of memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSetAuthInfo(SessionHandle session, const char* userName,
                                                              const char* password);
/**
 * Authenticates with AUTH LOGIN using the stored user name and password;
 * unused is ignored.
 * Results: 1; -100 for a null session or one of the other protocol; -5 when the server was not greeted with
 * EHLO; -7 a challenge other than 334; -8 the server refused the login; the transport codes -2, -4, -6; -1
 * out of memory. Blocks: each wait for a reply lasts up to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpLogin(SessionHandle session, int32_t unused);
/**
 * Sends command (CR LF is added when it does not end with one) and reads the
 * reply; whatever the reply says, the call succeeds: read it with
 * Kvo_EmailSmtpGetLastServerResponse.
 * Results: 1; -100 for a null session or one of the other protocol; -14 for a null command; -5 when not
 * connected; -2, -4, -6 when sending or reading fails; -1 out of memory. Blocks: each wait for a reply lasts
 * up to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSendCommand(SessionHandle session, const char* command);
/**
 * Copies the whole text of the last reply read (CR LF line ends included, all
 * lines of a multi-line reply). Unlike the other string getters, a reply
 * longer than the buffer is cut to fit: at most *length - 1 characters and a
 * NUL are copied and *length receives the number copied; without a buffer
 * *length receives the reply's length + 1. No reply: the empty string (0),
 * or 1 without a buffer. Reads only what both protocols share, so a POP3
 * session's last reply can be read too.
 * Results: 1; -100 for a null session; -14 for a null length word or one
 * holding 0. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpGetLastServerResponse(SessionHandle session, char* buffer,
                                                                        int32_t* length);
/**
 * Writes the composed message (kind 1) and sends it: MAIL FROM with the first
 * author (or the sender), one RCPT TO per recipient (Bcc included), then the
 * text in the DATA phase. callback, when not null, is called with value
 * before each block sent and once at the end; returning 0 aborts. unused is
 * ignored.
 * Results: 1; -100 for a null session or one of the other protocol; -100 for a message that is null or not of
 * kind 1; -9 no author, -10 several authors and no sender, -11 no recipient; -5 not connected; -7 a command
 * refused; -21 aborted by the callback (the connection is closed); -2, -4, -6 transport failures; -1 out of
 * memory. The text is encoded and sent block by block as it is written, never held whole; when it cannot be
 * completed once part of it is out (abort, memory, transport), the connection is closed without the end of
 * data, so the server queues nothing. Blocks: each wait for a reply lasts up to the session's time-out (30 s
 * unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSendMessage(SessionHandle session, MessageHandle* message,
                                                              int32_t unused, SendProgressCallback callback,
                                                              int32_t value);
/**
 * Shows the modal compose-and-send dialog for a composed message (kind 1) on
 * an SMTP session. parentWindow is the platform's native window handle of
 * the owner, or null.
 * Results: 2 sent, 3 closed with the message updated, 4 closed; a negative
 * session code when sending failed; -100 for a null session or one of the other protocol; -100 for a message
 * that is null or not of kind 1; -102 when the dialog cannot be created (always, in a build without the
 * window module or without a display); -103 when it could not run; -1 out of memory. Blocks until the user
 * closes the dialog.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpShowSendDialog(SessionHandle session,
                                                                 MessageHandle* message, void* parentWindow,
                                                                 const char* title, uint32_t flags,
                                                                 SendProgressCallback callback,
                                                                 int32_t value);

/* ---- composition ---- */
/**
 * Creates an empty composed message (kind 1) and stores it in *message.
 * Results: 1; -14 for a null address; -1 out of memory (*message unchanged).
 * Ownership: release with Kvo_EmailFreeMessage. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAllocateMessage(MessageHandle** message);
/**
 * Releases a message or entity handle of any kind, with the object behind it,
 * and sets *message to null.
 * Results: 1; -14 for a null address; -100 for a null handle in *message.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailFreeMessage(MessageHandle** message);
/**
 * Empties the parts of a composed message named by the CLEAR_* flags.
 * Results: 1; -100 for a message that is null or not of kind 1. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailClearMessageContents(MessageHandle* message, uint32_t flags);
/**
 * Adds a From mailbox (a copy of the record's address and display name).
 * Results: 1; -100 for a message that is null or not of kind 1; -14 for a
 * null record; -12 display name refused; -13 address refused; -1 out of
 * memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddAuthor(MessageHandle* message, const AddressPair* mailbox);
/**
 * Sets the Sender mailbox; a record with a null address removes it.
 * Results: as Kvo_EmailAddAuthor. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetSender(MessageHandle* message, const AddressPair* mailbox);
/**
 * Adds a Reply-To mailbox.
 * Results: as Kvo_EmailAddAuthor. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddReplyTo(MessageHandle* message, const AddressPair* mailbox);
/**
 * Adds a Reply-To group of count members (copied); showMembers 0 writes the
 * group without its members.
 * Results: 1; -100 for a message that is null or not of kind 1; -14 for a
 * null name or array or a count below 1; -12 group or display name refused;
 * -13 an address refused; -1 out of memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddReplyToGroup(MessageHandle* message, const char* groupName,
                                                              const AddressPair* members, int32_t count,
                                                              int32_t showMembers);
/**
 * Adds a To, Cc or Bcc mailbox (type RECIPIENT_*).
 * Results: as Kvo_EmailAddAuthor, and -14 for another type. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddRecipient(MessageHandle* message, const AddressPair* mailbox,
                                                           int32_t type);
/**
 * Adds a group of recipients of type RECIPIENT_*.
 * Results: as Kvo_EmailAddReplyToGroup, and -14 for another type. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddRecipientsGroup(MessageHandle* message,
                                                                 const char* groupName,
                                                                 const AddressPair* members, int32_t count,
                                                                 int32_t type, int32_t showMembers);
/**
 * Sets the subject (null removes it).
 * Results: 1; -100 for a message that is null or not of kind 1; -15 for a
 * text with a bare CR or LF or another byte the header cannot carry; -1 out
 * of memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetSubject(MessageHandle* message, const char* subject);
/**
 * Adds an extra header field.
 * Results: 1; -100 for a message that is null or not of kind 1; -16 for a
 * name that is not a field name; -14 for a header the library writes itself
 * (From, To, Date, MIME fields, ...); -15 for a value refused; -1 out of
 * memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddHeader(MessageHandle* message, const char* name,
                                                        const char* value);
/**
 * Sets the body text and its format (BODY_FORMAT_*, customSubtype for
 * BODY_FORMAT_CUSTOM), charset and encoding (ENCODING_*); null text removes
 * the body.
 * Results: 1; -100 for a message that is null or not of kind 1; -17 text
 * not 7-bit for ENCODING_7BIT; -18 subtype refused; -19 charset refused; -14
 * an unknown encoding; -1 out of memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetBody(MessageHandle* message, const char* text,
                                                      int32_t format, const char* customSubtype,
                                                      const char* charset, int32_t encoding);
/**
 * Reads the file at path now and adds it as an attachment, encoded in base64
 * (ENCODING_QUOTED_PRINTABLE gives quoted-printable); displayName (default:
 * the file's name) and description are optional. Removes any free MIME
 * entity added before: the two exclude each other.
 * Results: 1; -100 for a message that is null or not of kind 1; -20 the
 * file cannot be read; -12 display name refused; -15 description refused;
 * -1 out of memory. Blocks while the file is read.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddAttachment(MessageHandle* message, const char* path,
                                                            int32_t encoding, const char* displayName,
                                                            const char* description);
/**
 * Encloses a deep copy of a parsed message (kind 2) as message/rfc822; unused
 * is ignored.
 * Results: 1; -100 for a message that is null or not of kind 1, or an
 * enclosed handle that is null or not of kind 2; -1 out of memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddEncapsulatedMessage(MessageHandle* message,
                                                                     MessageHandle* enclosed, int32_t unused);
/**
 * Adds a free MIME entity from the record's fields (copied), as an
 * alternative to the body when alternative is not 0. Removes the body text,
 * attachments and enclosed messages: a message holds either.
 * Results: 1; -100 for a message that is null or not of kind 1; -14 for a
 * null record; -17 text not 7-bit where it must be; -18 subtype, -19
 * charset, -12 file name, -15 description refused; -1 out of memory.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddMimeEntity(MessageHandle* message,
                                                            const MimeEntityRecord* entity,
                                                            int32_t alternative);
/**
 * Adds a header to the added MIME entity at index (from 0).
 * Results: 1; -100 for a message that is null or not of kind 1; -14 for an
 * index out of range; -16 name refused; -15 value refused; -1 out of memory.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddMimeEntityHeader(MessageHandle* message, int32_t index,
                                                                  const char* name, const char* value);
/**
 * Counts the added MIME entities (kind 1), the entities of a parsed message
 * (kind 2) or the parts of a multipart entity (kind 3; 0 for any other).
 * Results: 1; -14 for a null count (tested first); -100 for a null handle or
 * another kind. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMimeEntitiesCount(MessageHandle* message, int32_t* count);

/* ---- POP3 session ---- */
/**
 * Creates an unconnected POP3 session for host and port and stores it in
 * *session.
 * Results: as Kvo_EmailCreateSmtpSession. Ownership: release with
 * Kvo_EmailDestroyPop3Session. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailCreatePop3Session(SessionHandle* session, const char* host,
                                                                uint16_t port);
/**
 * Closes the connection without QUIT, destroys the session and sets *session
 * to null.
 * Results: 1; -14 for a null address; -100 for a null session or one of the other protocol in *session. Does
 * not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailDestroyPop3Session(SessionHandle* session);
/**
 * One entry point with Kvo_EmailSmtpSetTimeout. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3SetTimeout(SessionHandle session, int32_t seconds);
/**
 * Connects and reads the greeting.
 * Results: 1; -100 for a null session or one of the other protocol; -3 host not found; -2 socket failure; -4
 * no greeting in time; -6 connection closed; -7 a negative greeting; -1 out of memory. Blocks: each wait for
 * a reply lasts up to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3Connect(SessionHandle session);
/**
 * One entry point with Kvo_EmailSmtpDisconnect: sends QUIT and closes. Blocks: each wait for a reply lasts up
 * to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3Disconnect(SessionHandle session);
/**
 * Logs in with USER and PASS; unused is ignored.
 * Results: 1; -100 for a null session or one of the other protocol; -14 for a user name or password holding
 * CR or LF (nothing is sent); -5 not connected or already logged in; -8 the server refused; -2, -4, -6
 * transport failures; -1 out of memory. Blocks: each wait for a reply lasts up to the session's time-out (30
 * s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3Login(SessionHandle session, const char* userName,
                                                        const char* password, int32_t unused);
/**
 * Sends NOOP.
 * Results: 1; -100 for a null session or one of the other protocol; -5 not logged in; -7 a negative reply;
 * -2, -4, -6 transport failures. Blocks: each wait for a reply lasts up to the session's time-out (30 s
 * unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3SendNoop(SessionHandle session);
/**
 * STAT: the number of messages into *count and their total size into *size;
 * either pointer may be null and is then not written.
 * Results: 1; -100 for a null session or one of the other protocol; -14 when both are null; -5 not logged in
 * or an unreadable reply; -7 a negative reply; -2, -4, -6 transport failures. Blocks: each wait for a reply
 * lasts up to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetDropListing(SessionHandle session, uint32_t* count,
                                                                 uint32_t* size);
/**
 * LIST number: the size of one message into *size.
 * Results: 1; -100 for a null session or one of the other protocol; -14 for a null size or a number below 1
 * (once logged in); otherwise as Kvo_EmailPop3GetDropListing. Blocks: each wait for a reply lasts up to the
 * session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageSize(SessionHandle session, int32_t number,
                                                                 uint32_t* size);
/**
 * LIST: every message's number and size as a new array in *list and its
 * length in *count. An empty maildrop gives a count of 0 and leaves *list as
 * it was.
 * Results: 1; -100 for a null session or one of the other protocol; -14 for a null list or count; -5 not
 * logged in or an unreadable reply; -7 negative; -2, -4, -6 transport failures; -1 out of memory. Ownership:
 * release with Kvo_EmailPop3FreeMessageSizeList. Blocks: each wait for a reply lasts up to the session's
 * time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageSizeList(SessionHandle session,
                                                                     Pop3SizeEntry** list, int32_t* count);
/**
 * Releases an array from either list function and sets *list to null; a null
 * array is fine. One entry point with Kvo_EmailPop3FreeMessageIDList.
 * Results: 1; -14 for a null address. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3FreeMessageSizeList(Pop3SizeEntry** list);
/**
 * UIDL number: fills entry->uniqueId for the number the caller set in
 * entry->number, which is left as it was.
 * Results: 1; -100 for a null session or one of the other protocol; -14 for a null entry or a number below 1
 * (once logged in); otherwise as Kvo_EmailPop3GetDropListing. Blocks: each wait for a reply lasts up to the
 * session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageID(SessionHandle session, Pop3IdEntry* entry);
/**
 * UIDL: every message's number and unique id as a new array, as
 * Kvo_EmailPop3GetMessageSizeList does.
 * Ownership: release with Kvo_EmailPop3FreeMessageIDList. Blocks: each wait for a reply lasts up to the
 * session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessageIDList(SessionHandle session, Pop3IdEntry** list,
                                                                   int32_t* count);
/**
 * One entry point with Kvo_EmailPop3FreeMessageSizeList. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3FreeMessageIDList(Pop3IdEntry** list);
/**
 * Retrieves message number (RETR, or TOP number 0 for the headers only when
 * flags is 1) into a new parsed message (kind 2) in *message. callback, when
 * not null, is called with value before each wait and once at the end;
 * returning 0 aborts.
 * Results: 1; -100 for a null session or one of the other protocol; -14 for a null message address or a
 * number below 1 (once logged in); -5 not logged in; -7 a negative reply; -21 aborted (the connection is
 * closed); -2, -4, -6 transport failures; -1 out of memory (*message
 * unchanged). Ownership: release with Kvo_EmailFreeMessage. Blocks: each wait for a reply lasts up to the
 * session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetMessage(SessionHandle session, MessageHandle** message,
                                                             int32_t number, int32_t flags,
                                                             ReceiveProgressCallback callback, int32_t value);
/**
 * DELE number.
 * Results: 1; -100 for a null session or one of the other protocol; -14 for a number below 1 (once logged
 * in); -5 not logged in; -7 a negative reply; -2, -4, -6 transport failures. Blocks: each wait for a reply
 * lasts up to the session's time-out (30 s unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3MarkForDelete(SessionHandle session, int32_t number);
/**
 * RSET: unmarks every message marked for deletion.
 * Results: as Kvo_EmailPop3SendNoop. Blocks: each wait for a reply lasts up to the session's time-out (30 s
 * unless set).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3UnMarkAll(SessionHandle session);

/* ---- parsed-message and entity access ---- */
/**
 * Counts the mailboxes of field (MAILBOX_FIELD_*) of a parsed message (kind
 * 2), group members included when includeGroupMembers is not 0.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for an unknown field. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesCount(MessageHandle* message, int32_t field,
                                                                int32_t includeGroupMembers, int32_t* count);
/**
 * Hands out mailbox index (from 0) of a field as a new record in *mailbox.
 * Unlike the other readers, the handle and kind are tested before the output.
 * Results: 1; -100 for a null handle or another kind than 2; -14 for a null
 * output, an unknown field or an index out of range; -1 out of memory.
 * Ownership: release with Kvo_EmailFreeMailboxes(mailbox, 1). Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailbox(MessageHandle* message, int32_t field,
                                                         int32_t includeGroupMembers, int32_t index,
                                                         AddressPair** mailbox);
/**
 * Counts the groups of a field of a parsed message (kind 2).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for a field that cannot hold groups (From, Sender) or an unknown one. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesGroupsCount(MessageHandle* message, int32_t field,
                                                                      int32_t* count);
/**
 * Copies the name of group groupIndex of a field (string output rule).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for a field without groups or an index out of range. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesGroupName(MessageHandle* message, int32_t field,
                                                                    int32_t groupIndex, char* buffer,
                                                                    int32_t* length);
/**
 * Hands out the members of group groupIndex of a field as a new array in
 * *members and their number in *count (a group without members gives 0 and
 * leaves *members as it was).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for a field without groups or an index out of range; -1 out of memory. Ownership: release with
 * Kvo_EmailFreeMailboxes. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMailboxesGroup(MessageHandle* message, int32_t field,
                                                                int32_t groupIndex, AddressPair** members,
                                                                int32_t* count);
/**
 * Releases count records handed out by the mailbox getters, their strings and
 * the array, and sets *mailboxes to null; a null array is fine.
 * Results: 1; -14 for a null address. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailFreeMailboxes(AddressPair** mailboxes, int32_t count);
/**
 * Copies the first Date field as text, in the forms chosen by flags: 1 date
 * only, 2 long weekday name, 4 long month name, 8 with seconds, 16 with the
 * zone. No Date field gives the empty string.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 2; -5 for a Date field that cannot be read; -1 out of memory. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDate(MessageHandle* message, char* buffer, int32_t* length,
                                                      int32_t flags);
/**
 * Copies the subject, unfolded (string output rule).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 2. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetSubject(MessageHandle* message, char* buffer,
                                                         int32_t* length);
/**
 * Copies the decoded text of the body of the chosen format (BODY_FORMAT_*,
 * customSubtype for BODY_FORMAT_CUSTOM). Always returns 1 once the
 * arguments pass: no such body gives the empty string.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 2. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetBody(MessageHandle* message, char* buffer, int32_t* length,
                                                      int32_t format, const char* customSubtype);
/**
 * Copies the subtype of the chosen body, as Kvo_EmailGetBody chooses it.
 * Results: as Kvo_EmailGetBody. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetBodyFormat(MessageHandle* message, char* buffer,
                                                            int32_t* length, int32_t format,
                                                            const char* customSubtype);
/**
 * Copies the charset of the chosen body.
 * Results: as Kvo_EmailGetBody. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetBodyCharSet(MessageHandle* message, char* buffer,
                                                             int32_t* length, int32_t format,
                                                             const char* customSubtype);
/**
 * Counts the attachments of a parsed message (kind 2).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 2. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachmentsCount(MessageHandle* message, int32_t* count);
/**
 * Hands out attachment index (from 0) as a new entity handle (kind 3) in
 * *attachment, a deep copy that outlives the message.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 2; -14 for an index out of range; -1 out of memory. Ownership: release with Kvo_EmailFreeMessage. Does
 * not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachment(MessageHandle* message, MessageHandle** entity,
                                                            int32_t index);
/**
 * Copies the file name of an entity (kind 3): the Content-Disposition
 * filename, else the Content-Type name, cleaned.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 3. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachmentFilename(MessageHandle* entity, char* buffer,
                                                                    int32_t* length);
/**
 * Writes an entity's body (kind 3), decoded by its transfer encoding, to
 * fileName; an existing file is replaced only with SAVE_FLAG_OVERWRITE.
 * Results: 1; -100 for a null handle; -14 for a null file name; -100 for
 * another kind than 3; -5 the file exists, cannot be made or written; -1 out
 * of memory. Blocks while the file is written.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSaveAttachment(MessageHandle* entity, const char* fileName,
                                                             int32_t flags);
/**
 * Counts the enclosed messages of a parsed message (kind 2).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 2. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetEncapsulatedMessagesCount(MessageHandle* message,
                                                                           int32_t* count);
/**
 * Hands out enclosed message index (from 0) as a new parsed message (kind
 * 2) in *enclosed.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 2; -14 for an index out of range; -1 out of memory. Ownership: release with Kvo_EmailFreeMessage. Does
 * not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetEncapsulatedMessage(MessageHandle* message,
                                                                     MessageHandle** enclosed, int32_t index);
/**
 * Shows the modal view dialog for a parsed message (kind 2) or an entity
 * (kind 3). parentWindow is the platform's native window handle of the
 * owner, or null; flags are the VIEW_FLAG_* buttons offered.
 * Results: 5 reply, 6 reply to all, 7 forward, 8 closed; -100 for a null
 * handle or another kind; -102 when the dialog cannot be created (always, in
 * a build without the window module or without a display); -103 when it
 * could not run; -1 out of memory. Blocks until the user closes the
 * dialog.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailShowViewDialog(MessageHandle* message, void* parentWindow,
                                                             const char* title, uint32_t flags);
/**
 * Writes a composed (kind 1) or parsed (kind 2) message to fileName as
 * message text; an existing file is replaced only with SAVE_FLAG_OVERWRITE.
 * A composed message is saved with an X-Unsent: 1 header.
 * Results: 1; -100 for a null handle; -14 for a null file name; -100 for
 * another kind; -5 the file exists, cannot be made or written; for kind 1
 * the writer's -9, -10, -11 checks; -1 out of memory. Blocks while the file
 * is written.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSaveMessage(MessageHandle* message, const char* fileName,
                                                          int32_t flags);
/**
 * Reads a message file into a new parsed message (kind 2) in *message.
 * Results: 1; -14 for a null address or file name; -5 the file cannot be
 * opened or read; -1 out of memory (*message unchanged). Ownership: release
 * with Kvo_EmailFreeMessage. Blocks while the file is read.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailLoadMessage(MessageHandle** message, const char* fileName);
/**
 * Hands out entity index (from 0) of a parsed message (kind 2) or part index
 * of a multipart entity (kind 3) as a new entity handle (kind 3).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for an index out of range; -1 out of memory. Ownership: release with Kvo_EmailFreeMessage. Does not
 * block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMimeEntity(MessageHandle* message, MessageHandle** entity,
                                                            int32_t index);
/**
 * Counts the distinct header names of a message or entity (kinds 2, 3).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetHeadersCount(MessageHandle* message, int32_t* count);
/**
 * Copies the value of occurrence (from 0) of the header name (compared
 * without regard to case); a missing header gives the empty string.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for a null name. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetHeaderByName(MessageHandle* message, const char* name,
                                                              char* buffer, int32_t* length,
                                                              int32_t occurrence);
/**
 * Copies the distinct header name at index and the value of its occurrence,
 * each by the string output rule.
 * Results: 1; -14 for a null length word or an index out of range; -100 for
 * a null handle or another kind than 2 or 3. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetHeaderByIndex(MessageHandle* message, int32_t index,
                                                               char* nameBuffer, int32_t* nameLength,
                                                               char* valueBuffer, int32_t* valueLength,
                                                               int32_t occurrence);
/**
 * Copies the media type of the first Content-Type.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentType(MessageHandle* message, char* buffer,
                                                             int32_t* length);
/**
 * Copies the media subtype of the first Content-Type.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentSubtype(MessageHandle* message, char* buffer,
                                                                int32_t* length);
/**
 * Copies a parameter of the first Content-Type (name compared without regard
 * to case).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for a null parameter name. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentParameter(MessageHandle* message,
                                                                  const char* parameter, char* buffer,
                                                                  int32_t* length);
/**
 * Copies the first Content-Description as stored.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDescription(MessageHandle* message, char* buffer,
                                                             int32_t* length);
/**
 * Copies the first Content-Transfer-Encoding, normalised.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetEncoding(MessageHandle* message, char* buffer,
                                                          int32_t* length);
/**
 * Copies the disposition type of the first Content-Disposition.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDispositionType(MessageHandle* message, char* buffer,
                                                                 int32_t* length);
/**
 * Copies a parameter of the first Content-Disposition.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind;
 * -14 for a null parameter name. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDispositionParameter(MessageHandle* message,
                                                                      const char* parameter, char* buffer,
                                                                      int32_t* length);
/**
 * Copies the first Content-ID, cleaned.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind.
 * Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentID(MessageHandle* message, char* buffer,
                                                           int32_t* length);
/**
 * Copies an entity's body text as written (kind 3).
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 3. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetRawMimeEntityBody(MessageHandle* entity, char* buffer,
                                                                   int32_t* length);
/**
 * Copies an entity's body bytes decoded by its transfer encoding (kind 3);
 * the bytes may hold NUL. *length holds the buffer's capacity in and
 * receives the byte count (or the size needed). The decoded bytes are kept
 * between the size call and the copy call, so a large attachment is decoded
 * once. Always returns 1 once the arguments pass.
 * Results: 1; -14 for a null output or length word (tested first); -100 for a null handle or another kind
 * than 3. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDecodedMimeEntityBody(MessageHandle* entity, void* buffer,
                                                                       int32_t* length);

/* ---- help callback ---- */
/**
 * Stores helpData1, callback and helpData2 in the handle's help fields,
 * whatever its kind; a null callback switches help off. The dialogs call it
 * as callback(helpData1, id, helpData2).
 * Results: 1; -100 for a null handle. Does not block.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetDlgHelpCallback(MessageHandle* message, int32_t helpData1,
                                                                 HelpCallback callback, int32_t helpData2);

/* ---- protocol trace and sending a ready message ---- */

/* Directions of a traced line. */
#define TRACE_DIRECTION_SENT 1     /* from this program to the server */
#define TRACE_DIRECTION_RECEIVED 2 /* from the server */

/* Called once per protocol line, on the caller's thread, inside the call that
 * sends or reads it. line is NUL-terminated and holds length bytes, without
 * the line end; it is valid only during the call. Credentials never reach the
 * callback: the argument of PASS, the initial response of AUTH and every
 * answer to an SMTP 334 or POP3 "+" challenge read "<hidden>". A message text
 * sent in the data phase is reported as one line giving its size; of a reply
 * longer than 100 lines the rest is reported as one line giving its size. */
typedef void(KVO_EMAIL_CALL* TraceCallback)(int32_t value, int32_t direction, const char* line,
                                            int32_t length);

/** Sets or, with a null callback, removes the trace callback of an SMTP or POP3
 * session; value is passed to every call. It stays until changed or the session
 * is destroyed. Does not block.
 * Returns 1, or -100 for a null session. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetTraceCallback(SessionHandle session, TraceCallback callback,
                                                               int32_t value);

/** Sends a ready message text, unchanged but for its line ends (LF, CR LF or a
 * lone CR all go out as CR LF) and the dot-stuffing of the data phase, on a
 * connected (and, when the server needs it, logged-in) SMTP session:
 * MAIL FROM:<envelopeFrom> (null or "": the null path "<>"), one RCPT TO per
 * recipient (a recipient listed twice gets one RCPT TO), DATA. text holds
 * length bytes and need not end with a line end; the library keeps no copy.
 * callback, when not null, is called as for Kvo_EmailSmtpSendMessage, for this
 * call only; returning 0 stops the send and closes the connection.
 * Blocks until the server has answered the end of data (each wait up to the
 * session's time-out).
 * Returns 1 when the server accepted the message, or:
 *   -100 null session; -14 recipients null with count above 0, text null with
 *   length above 0, or a negative count or length; -11 count 0; -13 an
 *   envelope address that is empty (a recipient), or holds '<', '>', a space
 *   or a control character (checked before anything is sent); -7 a reply
 *   other than 250 to MAIL FROM, RCPT TO or the end of data, or other than 354
 *   to DATA; -21 the callback stopped the send; -1, -2, -4, -5, -6 as for the
 *   other session functions. The server's reply can then be read with
 *   Kvo_EmailSmtpGetLastServerResponse. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSmtpSendText(SessionHandle session, const char* envelopeFrom,
                                                           const char* const* recipients, int32_t count,
                                                           const void* text, int32_t length,
                                                           SendProgressCallback callback, int32_t value);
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
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailDecodeHeaderText(const char* text, char* buffer,
                                                               int32_t* length);

/** The subject, unfolded and decoded as by Kvo_EmailDecodeHeaderText (string rule; absent without a
 *  Subject header). Results: 1; -100 null handle or kind other than 2; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetSubjectUtf8(MessageHandle* message, char* buffer,
                                                             int32_t* length);

/** The Content-Disposition "filename" of an entity (kind 3) in UTF-8: RFC 2231 continuations
 *  (name*0, name*1*, in any order), charset and language, percent-decoding; else the plain value
 *  with RFC 2047 words decoded (as mailers write them, inside quotes too); then cleaned as
 *  Kvo_EmailGetAttachmentFilename cleans it (\ / : * ? " < > | become _). String rule; absent
 *  without the parameter. Results: 1; -100 null handle or kind other than 3; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetAttachmentFilenameUtf8(MessageHandle* entity, char* buffer,
                                                                        int32_t* length);

/** A Content-Type parameter of a parsed message (kind 2) or entity (kind 3) in UTF-8, read as
 *  Kvo_EmailGetAttachmentFilenameUtf8 reads the file name (not cleaned). A null parameter name
 *  gives an absent value. Results: 1; -100; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetContentParameterUtf8(MessageHandle* message,
                                                                      const char* parameter, char* buffer,
                                                                      int32_t* length);
/** The same for a Content-Disposition parameter. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDispositionParameterUtf8(MessageHandle* message,
                                                                          const char* parameter, char* buffer,
                                                                          int32_t* length);

/** An entity's (kind 3) decoded body (byte rule); for a text part, or a part without a
 *  Content-Type, converted from its charset to UTF-8 (labels as web browsers read them: latin1,
 *  cp1252, utf8, ks_c_5601-1987, ...). Invalid sequences become U+FFFD; a body without a charset
 *  reads as UTF-8 when valid, else as windows-1252; other parts give their decoded bytes.
 *  Results: 1; -19 (EMAIL_ERR_INVALID_CHARSET) when the charset cannot be converted, unless flags
 *  has UTF8_FLAG_KEEP_UNKNOWN: then the bytes unconverted and 1; -100; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetDecodedMimeEntityBodyUtf8(MessageHandle* entity,
                                                                           void* buffer, int32_t* length,
                                                                           uint32_t flags);

/** Parses length bytes of message text into a new parsed message (kind 2), as Kvo_EmailLoadMessage
 *  parses a file (a text whose first line end is a bare LF is read with every bare LF taken as
 *  CR LF; a NUL byte ends the text). The caller frees it with Kvo_EmailFreeMessage.
 *  Results: 1; -14 null message address, a negative length, or a null text with a length above 0;
 *  -1 (the caller's variable is then unchanged). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailParseMessage(MessageHandle** message, const char* text,
                                                           int32_t length);

/** The text that Kvo_EmailSaveMessage would write now for a composed (kind 1) or parsed (kind 2)
 *  message, by the byte rule. For a composed message that is the saved form with one more
 *  "X-Unsent: 1" header, which, unlike a save, is not kept; each call makes a new boundary.
 *  Results: 1; -100 null handle or another kind; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetMessageText(MessageHandle* message, void* buffer,
                                                             int32_t* length);

/** The bytes a parsed message (kind 2) was made from, as read (byte rule): for an LF file its LF
 *  bytes; for a message retrieved by POP3 the unstuffed text as the server sent it; for an
 *  enclosed message its bytes inside the outer message. A message made from no text gives 0
 *  bytes. Results: 1; -100 null handle or kind other than 2; -14 null length; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetRawMessageText(MessageHandle* message, void* buffer,
                                                                int32_t* length);

/** Writes those bytes to a file; flags as Kvo_EmailSaveMessage (SAVE_FLAG_OVERWRITE).
 *  Results: 1; -100 null handle or kind other than 2; -14 null file name; -5 the file could not be
 *  created or written (an existing file without SAVE_FLAG_OVERWRITE included). */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSaveRawMessage(MessageHandle* message, const char* fileName,
                                                             int32_t flags);

/** A short English text for a result code ("host not found", "certificate did not verify", ...),
 *  by the string rule; "unknown result code" for a code the library does not use.
 *  Results: 1; -14 null length. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetErrorText(int32_t code, char* buffer, int32_t* length);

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
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetComposeOptions(MessageHandle* message, uint32_t options);

/** Kvo_EmailAddAttachment with a media type for the part: contentType "type/subtype" (null gives
 *  application/octet-stream). Results as Kvo_EmailAddAttachment, and -18
 *  (EMAIL_ERR_INVALID_SUBTYPE) when contentType is not two MIME tokens around a slash. The file is
 *  read at once. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailAddAttachmentWithType(MessageHandle* message, const char* path,
                                                                    int32_t encoding, const char* displayName,
                                                                    const char* description,
                                                                    const char* contentType);

/** An HTML alternative to the plain body of a composed message (kind 1): the writer makes
 *  multipart/alternative (text, then html), and with attachments or enclosed messages
 *  multipart/mixed holding that multipart/alternative first. A null html removes the
 *  alternative. charset and encoding as for Kvo_EmailSetBody (an encoding outside 1 to 3 is
 *  automatic). Like the body, it and free MIME entities exclude each other: this function
 *  empties the entities, Kvo_EmailAddMimeEntity removes the alternative.
 *  Results: 1; -100; -17 7bit asked for and the text is not 7-bit; -19 invalid charset; -1. */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetAlternativeBody(MessageHandle* message, const char* html,
                                                                 const char* charset, int32_t encoding);

/* ---- result code names (since 1.1) ---- */

/**
 * The name of a result code as this header spells it ("EMAIL_ERR_TIMEOUT"
 * for -4, "EMAIL_SUCCESS" for 1), or "UNKNOWN" for any other value.
 * The string is static: never free or change it. Does not block; safe from
 * any thread.
 */
KVO_EMAIL_API const char* KVO_EMAIL_CALL Kvo_EmailResultCodeName(int32_t code);

/* ---- TLS and authentication (version node KVOEMAIL_1.1) ----
 *
 * Encrypted connections and further login mechanisms for SMTP and POP3
 * sessions. A session on which none of these functions is called behaves
 * exactly as described above: plain TCP, AUTH LOGIN for SMTP, USER/PASS for
 * POP3. Every function below blocks for no network wait unless it says so.
 */

/* result codes, numbered after the others and never renumbered */
#define EMAIL_ERR_TLS (-22)              /* the TLS handshake or TLS input/output failed */
#define EMAIL_ERR_CERTIFICATE (-23)      /* the server's certificate did not verify */
#define EMAIL_ERR_TLS_UNAVAILABLE (-24)  /* STARTTLS/STLS asked for but not offered, or refused */
#define EMAIL_ERR_AUTH_UNAVAILABLE (-25) /* no acceptable login mechanism */

/* Kvo_EmailSetSecurity modes */
#define SECURITY_NONE 0     /* plain TCP (the default) */
#define SECURITY_STARTTLS 1 /* SMTP STARTTLS after EHLO / POP3 STLS after the greeting; required */
#define SECURITY_IMPLICIT 2 /* TLS from the first byte (SMTPS 465, POP3S 995) */

/* Kvo_EmailSetTlsOptions flags */
#define TLS_FLAG_INSECURE 0x01 /* do not verify the server's certificate or name */

/* Kvo_EmailSetAuthMechanism mechanisms */
#define AUTH_AUTO 0    /* the first password mechanism the server offers (PLAIN, then LOGIN or USER/PASS) */
#define AUTH_LOGIN 1   /* AUTH LOGIN */
#define AUTH_PLAIN 2   /* AUTH PLAIN (RFC 4616) */
#define AUTH_XOAUTH2 3 /* AUTH XOAUTH2; the password is the OAuth 2.0 access token */
#define AUTH_OAUTHBEARER 4 /* AUTH OAUTHBEARER (RFC 7628); the password is the access token */
#define AUTH_USER_PASS 5   /* POP3 USER and PASS */

/**
 * Chooses how an SMTP or POP3 session protects its connection; takes effect
 * at the next connect.
 *   session  an SMTP or POP3 session.
 *   mode     SECURITY_NONE, SECURITY_STARTTLS or SECURITY_IMPLICIT.
 * With SECURITY_STARTTLS the connect upgrades the connection before anything
 * else is said (SMTP: EHLO, STARTTLS, EHLO again; POP3: STLS right after the
 * greeting). When the server does not offer or refuses the upgrade, the
 * connect sends QUIT, closes the connection and returns
 * EMAIL_ERR_TLS_UNAVAILABLE. With either TLS mode the connect may also return
 * EMAIL_ERR_TLS, EMAIL_ERR_CERTIFICATE or EMAIL_ERR_TIMEOUT (the handshake);
 * the connection is then closed without another word.
 * Returns EMAIL_SUCCESS, EMAIL_ERR_INVALID_HANDLE (null session) or
 * EMAIL_ERR_INVALID_PARAMETER (another mode).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetSecurity(SessionHandle session, int32_t mode);

/**
 * Sets how the server's certificate is checked; takes effect at the next
 * handshake.
 *   caFile       a PEM file of trusted CA certificates, or null.
 *   caDirectory  a directory of hashed CA certificates (c_rehash), or null.
 *   flags        0, or TLS_FLAG_INSECURE to skip every certificate check
 *                (only for tests and on the user's explicit request).
 * With neither caFile nor caDirectory the system's trust store is used;
 * either replaces it. The certificate is always checked against the host
 * given to the session (a DNS name, also sent as SNI, or an IP address).
 * TLS 1.2 is the oldest version accepted. The paths are copied; a file that
 * cannot be loaded makes the handshake fail with EMAIL_ERR_TLS.
 * Returns EMAIL_SUCCESS, EMAIL_ERR_INVALID_HANDLE, EMAIL_ERR_INVALID_PARAMETER
 * (unknown flag bits) or EMAIL_ERR_NO_MEMORY.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetTlsOptions(SessionHandle session, const char* caFile,
                                                            const char* caDirectory, uint32_t flags);

/**
 * Copies a description of the session's TLS connection, by the string output
 * rule: protocol and cipher, the certificate's subject and issuer, e.g.
 * "TLSv1.3 TLS_AES_256_GCM_SHA384; subject CN=localhost; issuer CN=Mail Test CA".
 * Empty when the session has no TLS connection.
 * Returns EMAIL_SUCCESS, EMAIL_ERR_INVALID_HANDLE (null session) or
 * EMAIL_ERR_INVALID_PARAMETER (null length word, or a length word below 1).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetTlsInfo(SessionHandle session, char* buffer,
                                                         int32_t* length);

/**
 * Chooses the login mechanism of Kvo_EmailSmtpLogin or Kvo_EmailPop3Login.
 *   mechanism  AUTH_AUTO, AUTH_LOGIN, AUTH_PLAIN, AUTH_XOAUTH2,
 *              AUTH_OAUTHBEARER or (POP3 only) AUTH_USER_PASS.
 * Without this call SMTP logs in with AUTH LOGIN and POP3 with USER/PASS,
 * as always. Once it is called the login first learns what the server
 * offers (the SMTP EHLO reply; POP3 CAPA) and fails with
 * EMAIL_ERR_AUTH_UNAVAILABLE when the mechanism is not among it. AUTH_AUTO
 * takes PLAIN, else LOGIN (POP3: USER/PASS), and none of them over an
 * unencrypted connection to a host other than loopback; the OAuth
 * mechanisms are used only when named, with the access token set as the
 * password. A named mechanism is used as asked, encrypted or not.
 * Returns EMAIL_SUCCESS, EMAIL_ERR_INVALID_HANDLE or
 * EMAIL_ERR_INVALID_PARAMETER (an unknown value, or AUTH_USER_PASS for SMTP).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailSetAuthMechanism(SessionHandle session, int32_t mechanism);

/**
 * Copies the POP3 session's last reply, as Kvo_EmailSmtpGetLastServerResponse
 * does for SMTP (a reply longer than the buffer is cut to fit). After a
 * retrieval there is none (the reply became the message).
 * Returns EMAIL_SUCCESS, EMAIL_ERR_INVALID_HANDLE (null, or an SMTP session) or
 * EMAIL_ERR_INVALID_PARAMETER (null length word, or a length word below 1).
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailPop3GetLastServerResponse(SessionHandle session, char* buffer,
                                                                        int32_t* length);

/**
 * Copies words for the session's last connection failure, by the string
 * output rule: the system's reason ("connection refused"), the TLS engine's
 * ("TLS handshake failed: unsupported protocol") or the certificate's
 * ("certificate verify failed: unable to get local issuer certificate",
 * "... certificate has expired", "... hostname mismatch"). Empty after a
 * connect that succeeded and for failures that the result code and the
 * server's reply explain by themselves.
 * Returns EMAIL_SUCCESS, EMAIL_ERR_INVALID_HANDLE or EMAIL_ERR_INVALID_PARAMETER.
 */
KVO_EMAIL_API int32_t KVO_EMAIL_CALL Kvo_EmailGetSessionErrorText(SessionHandle session, char* buffer,
                                                                  int32_t* length);

#ifdef __cplusplus
}
#endif

#endif /* KVO_EMAIL_H */

/*
 * Turns a numeric result code into its symbolic name or a short English text. Both lookups go
 * through the same scan of one constant table, so they agree on which codes are known, and a code
 * without a row gets a fixed fallback string instead of null.
 */
#include "core/result_code.h"

#include "kvo_email.h"

namespace kvo {

namespace {

// Both strings are literals, so the pointers handed out stay valid for the whole run and must not
// be freed by the caller.
struct CodeInfo {
  int32_t code;
  const char* name;
  const char* text;
};

// A new result code needs a row here, or both lookups report it as unknown. The constant and its
// quoted name are typed separately, so keep them equal when renaming one. Row order matters only
// if two constants share a value: the first row then wins.
constexpr CodeInfo kCodes[] = {
    {EMAIL_SUCCESS, "EMAIL_SUCCESS", "success"},
    {EMAIL_ERR_NO_MEMORY, "EMAIL_ERR_NO_MEMORY", "out of memory"},
    {EMAIL_ERR_SOCKET, "EMAIL_ERR_SOCKET", "socket error"},
    {EMAIL_ERR_HOST_NOT_FOUND, "EMAIL_ERR_HOST_NOT_FOUND", "host not found"},
    {EMAIL_ERR_TIMEOUT, "EMAIL_ERR_TIMEOUT", "no reply within the time-out"},
    {EMAIL_ERR_FAILED, "EMAIL_ERR_FAILED", "operation failed"},
    {EMAIL_ERR_CONNECTION_CLOSED, "EMAIL_ERR_CONNECTION_CLOSED", "connection closed by the server"},
    {EMAIL_ERR_SERVER_REPLY, "EMAIL_ERR_SERVER_REPLY", "unexpected server reply"},
    {EMAIL_ERR_LOGIN_FAILED, "EMAIL_ERR_LOGIN_FAILED", "login refused"},
    {EMAIL_ERR_NO_AUTHOR, "EMAIL_ERR_NO_AUTHOR", "the message has no author"},
    {EMAIL_ERR_NO_SENDER, "EMAIL_ERR_NO_SENDER", "the message needs a sender"},
    {EMAIL_ERR_NO_RECIPIENT, "EMAIL_ERR_NO_RECIPIENT", "the message has no recipient"},
    {EMAIL_ERR_INVALID_NAME, "EMAIL_ERR_INVALID_NAME", "invalid display name"},
    {EMAIL_ERR_INVALID_ADDRESS, "EMAIL_ERR_INVALID_ADDRESS", "invalid address"},
    {EMAIL_ERR_INVALID_PARAMETER, "EMAIL_ERR_INVALID_PARAMETER", "invalid parameter"},
    {EMAIL_ERR_INVALID_VALUE, "EMAIL_ERR_INVALID_VALUE", "invalid value"},
    {EMAIL_ERR_INVALID_HEADER_NAME, "EMAIL_ERR_INVALID_HEADER_NAME", "invalid header name"},
    {EMAIL_ERR_NOT_7BIT, "EMAIL_ERR_NOT_7BIT", "text is not 7-bit"},
    {EMAIL_ERR_INVALID_SUBTYPE, "EMAIL_ERR_INVALID_SUBTYPE", "invalid subtype"},
    {EMAIL_ERR_INVALID_CHARSET, "EMAIL_ERR_INVALID_CHARSET", "invalid charset"},
    {EMAIL_ERR_FILE_READ, "EMAIL_ERR_FILE_READ", "file could not be read"},
    {EMAIL_ERR_ABORTED, "EMAIL_ERR_ABORTED", "aborted by the progress callback"},
    {EMAIL_ERR_TLS, "EMAIL_ERR_TLS", "TLS handshake or TLS transfer failed"},
    {EMAIL_ERR_CERTIFICATE, "EMAIL_ERR_CERTIFICATE", "certificate did not verify"},
    {EMAIL_ERR_TLS_UNAVAILABLE, "EMAIL_ERR_TLS_UNAVAILABLE", "the server does not offer TLS or refused it"},
    {EMAIL_ERR_AUTH_UNAVAILABLE, "EMAIL_ERR_AUTH_UNAVAILABLE", "no acceptable authentication mechanism"},
    {EMAIL_ERR_INVALID_HANDLE, "EMAIL_ERR_INVALID_HANDLE", "invalid handle"},
    {EMAIL_ERR_SOCKET_STARTUP, "EMAIL_ERR_SOCKET_STARTUP", "socket library start-up failed"},
    {EMAIL_ERR_DIALOG_CREATE, "EMAIL_ERR_DIALOG_CREATE", "dialog could not be created"},
    {EMAIL_ERR_DIALOG_FAILED, "EMAIL_ERR_DIALOG_FAILED", "dialog failed"},
};

// Gives a pointer into kCodes, or null when no row matches; both callers test for null before
// reading a field.
const CodeInfo* find(int32_t code) {
  for (const auto& info : kCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

}  // namespace

const char* resultCodeName(int32_t code) {
  const CodeInfo* info = find(code);
  return info != nullptr ? info->name : "UNKNOWN";
}

const char* resultCodeText(int32_t code) {
  const CodeInfo* info = find(code);
  return info != nullptr ? info->text : "unknown result code";
}

}  // namespace kvo

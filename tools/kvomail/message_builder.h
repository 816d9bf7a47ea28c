#pragma once
// Builds a composed message from the options that compose and send share.
#include <string>
#include <string_view>
#include <vector>

#include "library.h"
#include "options.h"

namespace kvomail {

// --from, --sender, --reply-to, --to, --cc, --bcc, --subject, --body-file, --html-file, --charset,
// --attach, --header.
void addMessageOptions(std::vector<OptionRule>& rules);
extern const char* const kMessageOptionsHelp;

// Fills message (a new composed message). Returns kExitOk, or the exit status after the error has
// been reported. recipients receives the number of To, Cc and Bcc mailboxes.
int buildMessage(const ParsedOptions& options, std::string_view command, Message& message, int& recipients);

// "Ann <a@b>, "Smith, Bo" <c@d>" -> its mailboxes; commas inside quotes or angle brackets stay.
std::vector<std::string> splitAddressList(std::string_view list);
// "Ann <a@b>" -> name "Ann", address "a@b"; "a@b" -> address only.
Mailbox parseMailbox(std::string_view text);

// --attach FILE[;type=TYPE]: the path, and TYPE or the type its extension suggests.
struct AttachRequest {
  std::string path;
  std::string type;
};
AttachRequest parseAttachRequest(std::string_view value);
// The media type a file name's extension stands for; application/octet-stream when not known.
std::string guessedType(std::string_view path);

}  // namespace kvomail

#pragma once
// Every command the sessions send: its text and the shape of its reply, in
// one table. A command's text is prefix + argument + suffix.
#include <string>
#include <string_view>

#include "transport/reply_shape.h"

namespace kvo {

enum class MailCommand {
  SmtpGreeting,  // nothing is sent; the server speaks first
  SmtpEhlo,
  SmtpHelo,
  SmtpAuthLogin,
  SmtpAuthAnswer,
  SmtpMailFrom,
  SmtpRcptTo,
  SmtpData,
  SmtpEndOfData,  // the message text and its end mark
  SmtpQuit,
  SmtpRaw,  // the caller's own command line
  SmtpStartTls,
  SmtpAuth,  // "AUTH " + mechanism [+ " " + initial response]
  Pop3Greeting,
  Pop3User,
  Pop3Pass,
  Pop3Stat,
  Pop3ListOne,
  Pop3ListAll,
  Pop3UidlOne,
  Pop3UidlAll,
  Pop3Retr,
  Pop3Top,
  Pop3Dele,
  Pop3Rset,
  Pop3Noop,
  Pop3Quit,
  Pop3Stls,
  Pop3Capa,
  Pop3Auth,        // "AUTH " + mechanism [+ " " + initial response]
  Pop3AuthAnswer,  // one base64 line of a login exchange
};

struct MailCommandForm {
  MailCommand command;
  std::string_view prefix;
  std::string_view suffix;
  ReplyShape reply;
};

inline constexpr MailCommandForm kMailCommands[] = {
    {MailCommand::SmtpGreeting, "", "", ReplyShape::SmtpReply},
    {MailCommand::SmtpEhlo, "EHLO ", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpHelo, "HELO ", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpAuthLogin, "AUTH LOGIN", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpAuthAnswer, "", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpMailFrom, "MAIL FROM:<", ">\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpRcptTo, "RCPT TO:<", ">\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpData, "DATA", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpEndOfData, "", "", ReplyShape::SmtpReply},
    {MailCommand::SmtpQuit, "QUIT", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpRaw, "", "", ReplyShape::SmtpRawReply},
    {MailCommand::Pop3Greeting, "", "", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3User, "USER ", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3Pass, "PASS ", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3Stat, "STAT", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3ListOne, "LIST ", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3ListAll, "LIST", "\r\n", ReplyShape::Pop3Listing},
    {MailCommand::Pop3UidlOne, "UIDL ", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3UidlAll, "UIDL", "\r\n", ReplyShape::Pop3Listing},
    {MailCommand::Pop3Retr, "RETR ", "\r\n", ReplyShape::Pop3MultiLine},
    {MailCommand::Pop3Top, "TOP ", " 0\r\n", ReplyShape::Pop3MultiLine},
    {MailCommand::Pop3Dele, "DELE ", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3Rset, "RSET", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3Noop, "NOOP", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3Quit, "QUIT", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::SmtpStartTls, "STARTTLS", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::SmtpAuth, "AUTH ", "\r\n", ReplyShape::SmtpReply},
    {MailCommand::Pop3Stls, "STLS", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3Capa, "CAPA", "\r\n", ReplyShape::Pop3MultiLine},
    {MailCommand::Pop3Auth, "AUTH ", "\r\n", ReplyShape::Pop3StatusLine},
    {MailCommand::Pop3AuthAnswer, "", "\r\n", ReplyShape::Pop3StatusLine},
};

constexpr const MailCommandForm& formOf(MailCommand command) {
  for (const auto& form : kMailCommands) {
    if (form.command == command) return form;
  }
  return kMailCommands[0];  // unreachable: every command is in the table
}

constexpr ReplyShape replyShapeOf(MailCommand command) { return formOf(command).reply; }

// The command's text with its argument.
std::string commandText(MailCommand command, std::string_view argument = {});

}  // namespace kvo

#pragma once
// Reading an SMTP reply's code and text.
#include <optional>
#include <string_view>

#include "core/owned_string.h"

namespace kvo {

// The decimal value of the reply's first three characters (the first line's
// code of a multi-line reply); -1 without a reply of at least 5 characters.
int smtpReplyCode(const OwnedString& reply);

// What follows the code and its separator, without the final CR LF: the
// challenge of an AUTH LOGIN round.
std::string_view smtpReplyText(const OwnedString& reply);

// The parameters of an extension that an EHLO reply lists ("AUTH" gives
// "LOGIN PLAIN"; an extension without parameters gives ""), or none when the
// reply does not list it. The first line (the server's name) is no extension.
std::optional<std::string_view> ehloParameters(std::string_view reply, std::string_view keyword);

}  // namespace kvo

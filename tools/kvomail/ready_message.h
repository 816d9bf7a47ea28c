#pragma once
// What "send FILE.eml" and "send -t" need from a message that is already written.
#include <string>
#include <string_view>

namespace kvomail {

// The message without its Bcc fields (each with its continuation lines), as "sendmail -t" sends it;
// the body and every other byte stay as they are.
std::string withoutBccFields(std::string_view message);

}  // namespace kvomail

#pragma once
// ~/.netrc: "machine HOST login USER password SECRET" entries and a "default" entry.
#include <string>
#include <string_view>

namespace kvomail {

// The password of the first entry for host whose login is user (or that names no login), else of the
// "default" entry. False when there is none.
bool netrcPassword(std::string_view text, std::string_view host, std::string_view user,
                   std::string& password);

}  // namespace kvomail

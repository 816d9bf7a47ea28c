#pragma once
// Message text in the platform's text convention (bare LF line ends), as
// Maildir, mbox and most .eml files hold it, read as mail text (CR LF).
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

// Whether the first line end of text is a bare LF (not preceded by CR).
bool firstLineEndIsBareLf(std::string_view text);

// text with every bare LF taken as CR LF (a CR LF already there stays one),
// when its first line end is a bare LF; none when text is to be read as it is.
std::optional<std::string> crlfFormOf(std::string_view text);

// Appends text to out with every bare LF taken as CR LF (a LF at the start
// of text counts as bare).
void appendCrLfForm(std::string_view text, std::string& out);

// Appends text to out with every CR LF taken back to a bare LF (a lone CR
// stays): the inverse of crlfFormOf for a text that held no CR LF.
void appendLfForm(std::string_view text, std::string& out);

}  // namespace kvo

#pragma once
// A plain-text rendering of an HTML body, for mail that carries no text part: tags removed, entities
// decoded, block elements on lines of their own, links kept as "text <url>", scripts and styles dropped.
#include <string>
#include <string_view>

namespace kvomail {

// html in UTF-8 (or ASCII) -> text with LF line ends, no run of more than one empty line.
std::string htmlToText(std::string_view html);

}  // namespace kvomail

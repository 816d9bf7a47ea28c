#pragma once
// Text in a labelled charset converted to UTF-8. Labels and their aliases are
// those web browsers and mailers agree on (latin1 and us-ascii read as
// windows-1252, ks_c_5601-1987 as windows-949, ...), each mapped to the C
// library's converter in one table.
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

// The canonical name of the encoding a label stands for ("windows-1252" for
// "Latin1"), or none for a label not known. White space around the label and
// letter case do not matter.
std::optional<std::string_view> encodingForLabel(std::string_view label);

// Appends bytes, labelled label, to out as UTF-8; sequences not valid in that
// charset become U+FFFD. False, with out unchanged, when the label is not
// known or the C library cannot convert its charset.
bool appendLabelledAsUtf8(std::string_view label, std::string_view bytes, std::string& out);

}  // namespace kvo

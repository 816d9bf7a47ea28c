#pragma once
// Conversion of text in a named character set to UTF-8 through the C
// library's iconv; the only place that sees iconv's interface.
#include <string>
#include <string_view>

namespace kvo::platform {

enum class ConversionResult { Ok, UnknownCharset };

// Appends bytes, read in the C library's character set fromCharset, to out as
// UTF-8. A sequence that is not valid in that set becomes U+FFFD and the
// conversion goes on after it. UnknownCharset (out unchanged) when the C
// library has no converter for the name.
ConversionResult convertToUtf8(const char* fromCharset, std::string_view bytes, std::string& out);

}  // namespace kvo::platform

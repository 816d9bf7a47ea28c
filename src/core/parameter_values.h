#pragma once
// MIME parameter values in UTF-8: RFC 2231 continuations, charsets and
// percent-encoding, and the RFC 2047 words that mailers put in quoted values.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// A parameter as the field reader left it: quotes and escapes removed.
struct ParameterText {
  std::string_view name;
  std::string_view value;
};

// The value of parameter name (case-insensitive) in UTF-8, from the first of:
// its RFC 2231 sections (name*0, name*1*, ... in any order, gaps skipped,
// the first of a repeated number kept), its RFC 2231 single form (name*), or
// the plain name=value with encoded words decoded. An extended value starts
// with charset'language' and is percent-decoded; bytes in a charset not
// known, or without one, read as UTF-8 when valid, else windows-1252. None
// when no form of the parameter is present.
std::optional<std::string> parameterValueUtf8(std::span<const ParameterText> parameters,
                                              std::string_view name);

// A UTF-8 value written in RFC 2231 extended form: name*=utf-8''value with
// every byte other than a letter, digit or - . _ ~ ! $ & + ^ ` | # as %XX;
// when that is longer than maxPiece, continuations name*0*=utf-8''...,
// name*1*=..., each at most maxPiece characters and none split inside a
// character. The caller joins the pieces with "; ".
std::vector<std::string> extendedParameterPieces(std::string_view name, std::string_view utf8,
                                                 size_t maxPiece = 76);

}  // namespace kvo

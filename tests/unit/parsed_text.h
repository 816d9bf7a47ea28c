#pragma once
// A whole message text parsed, parts and all, as a loaded file is.
#include <string>
#include <utility>

#include "parse/parsed_message.h"

namespace kvo::testing {

inline ParsedMessage parsedText(std::string text) {
  ParsedMessage message;
  message.takeRawText(std::move(text));
  message.parse(true);
  return message;
}

}  // namespace kvo::testing

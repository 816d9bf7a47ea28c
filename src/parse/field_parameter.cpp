#include "parse/field_parameter.h"

#include <new>

#include "core/lexical_scan.h"

namespace kvo {

namespace {

// The first unescaped double quote at or after from, or npos.
size_t findUnescapedQuote(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"' && !lexical::isEscaped(text, i)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<FieldParameter> readFieldParameter(std::string_view piece) {
  if (piece.size() < 2) return std::nullopt;
  const size_t equals = lexical::findOutsideQuotes(piece, '=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  FieldParameter parameter;
  parameter.name = std::string(trimmedSpaces(piece.substr(0, equals)));
  if (parameter.name.empty()) return std::nullopt;
  if (equals + 1 < piece.size()) {
    const size_t open = findUnescapedQuote(piece, equals + 1);
    if (open != std::string_view::npos) {
      // Only the quoted string counts; text around it is ignored.
      const size_t close = lexical::endOfQuotedPart(piece, open, piece.size() - 1);
      parameter.value = std::string(piece.substr(open + 1, close - open - 1));
    } else {
      parameter.value = std::string(trimmedSpaces(piece.substr(equals + 1)));
    }
    lexical::removeBackslashes(parameter.value);
  }
  return parameter;
}

void ParameterisedField::readParameterList(std::string_view rest) {
  rest = trimmedSpaces(rest);
  if (rest.empty()) return;
  if (rest.front() == ';') rest.remove_prefix(1);
  size_t start = 0;
  auto take = [&](size_t end) {
    // A parameter that cannot be stored is left out; the rest still reads.
    try {
      if (auto parameter = readFieldParameter(rest.substr(start, end - start))) {
        parameters.push_back(std::move(*parameter));
      }
    } catch (const std::bad_alloc&) {
      if (strict) throw;
    }
  };
  for (size_t i = 0; i < rest.size();) {
    if (rest[i] == '"') {
      i = lexical::endOfQuotedPart(rest, i, rest.size() - 1) + 1;
    } else if (rest[i] == ';') {
      take(i);
      start = ++i;
    } else {
      ++i;
    }
  }
  take(rest.size());
}

bool ParameterisedField::readWordAndParameters(std::string_view value, OwnedString& word) {
  if (value.empty()) return false;
  const size_t semicolon = lexical::findOutsideQuotes(value, ';');
  if (semicolon == 0) return false;
  word.emplace(value.substr(0, semicolon));
  trimFinalSpaces(*word);
  if (semicolon != std::string_view::npos) readParameterList(value.substr(semicolon));
  return true;
}

std::optional<std::string_view> ParameterisedField::parameterValue(
    std::optional<std::string_view> name) const {
  if (!name) return std::nullopt;
  for (const FieldParameter& parameter : parameters) {
    if (lexical::equalsIgnoringCase(parameter.name, *name)) return std::string_view(parameter.value);
  }
  return std::nullopt;
}

void cleanFileNameText(std::string& name) {
  // Characters that would make the name a path or are not allowed in file
  // names on common systems. All are ASCII, so a UTF-8 name keeps its
  // characters whole.
  constexpr std::string_view replaced = "\\/:*?\"<>|";
  for (char& c : name) {
    if (replaced.find(c) != std::string_view::npos) c = '_';
  }
}

void ParameterisedField::cleanFileName() {
  for (FieldParameter& parameter : parameters) {
    if (!lexical::equalsIgnoringCase(parameter.name, "filename")) continue;
    cleanFileNameText(parameter.value);
    return;
  }
}

}  // namespace kvo

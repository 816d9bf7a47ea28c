#pragma once
// Message texts for the parser tests: inline texts are written with "\n" for
// readability and turned into CR LF text; fixtures are read byte for byte.
// Parsed name-value lists are turned into plain pairs to compare with a table.
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvo::test {

// Every "\n" becomes CR LF (a "\r\n" already there is left alone).
inline std::string crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

using NameValues = std::vector<std::pair<std::string, std::string>>;

// The name and value of each record (headers, parameters), in order.
template <typename Records>
NameValues nameValuesOf(const Records& records) {
  NameValues out;
  for (const auto& record : records) out.emplace_back(record.name, record.value);
  return out;
}

inline std::string readFixture(std::string_view name) {
  const std::string path = std::string(KVO_TEST_DATA) + "/parse/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kvo::test

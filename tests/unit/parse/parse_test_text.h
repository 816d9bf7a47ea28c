#pragma once
// Message texts for the parser tests: inline texts are written with "\n" for
// readability and turned into CR LF text; fixtures are read byte for byte.
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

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

inline std::string readFixture(std::string_view name) {
  const std::string path = std::string(KVO_TEST_DATA) + "/parse/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kvo::test

#pragma once
// Shared pieces of the composition tests: fixed writer inputs, fixture files
// and a private temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "compose/composed_message.h"
#include "compose/writer_inputs.h"
#include "core/mail_date_time.h"
#include "test_portability.h"
#include "unit/sample_date_time.h"

namespace kvo::test {

inline std::string composeData(std::string_view name) {
  return std::string(KVO_TEST_DATA) + "/compose/" + std::string(name);
}

// The lines, each ended by CR LF.
inline std::string crlfLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Sun, 5 Jan 2003 10:20:30.250 +0100; ticks 977 for the Message-ID and 978
// for the boundary; official host name mail.example.com.
inline WriterInputs exampleInputs() {
  WriterInputs inputs;
  inputs.now = testing::sampleDateTime();
  inputs.messageIdTicks = 977;
  inputs.boundaryTicks = 978;
  inputs.officialHostName = "mail.example.com";
  inputs.uniquePart = "4711.1";
  return inputs;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A directory of its own for each test, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvo-compose-XXXXXX").string();
    if (kvo_make_temp_directory(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kvo::test

#include "platform/text_converter.h"

#include <iconv.h>

#include <cerrno>

namespace kvo::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Converter {
 public:
  explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as (iconv_t)-1, so the cast is the interface's own.
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

ConversionResult convertToUtf8(const char* fromCharset, std::string_view bytes, std::string& out) {
  Converter converter(fromCharset);
  if (!converter.valid()) return ConversionResult::UnknownCharset;
  // iconv's interface takes a non-const input pointer but never writes through it.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char chunk[4096];
  while (inLeft > 0) {
    char* next = chunk;
    size_t room = sizeof chunk;
    const size_t rc = iconv(converter.get(), &in, &inLeft, &next, &room);
    const int error = errno;
    out.append(chunk, static_cast<size_t>(next - chunk));
    if (rc != static_cast<size_t>(-1) || error == E2BIG) continue;
    out += kReplacement;
    if (error == EILSEQ) {
      ++in;
      --inLeft;
    } else {
      inLeft = 0;  // EINVAL: an incomplete sequence ends the input
    }
  }
  // A null input flushes a stateful converter (ISO-2022-JP shifting back, say).
  for (;;) {
    char* next = chunk;
    size_t room = sizeof chunk;
    const size_t rc = iconv(converter.get(), nullptr, nullptr, &next, &room);
    const int error = errno;
    out.append(chunk, static_cast<size_t>(next - chunk));
    if (rc == static_cast<size_t>(-1) && error == E2BIG) continue;
    break;
  }
  return ConversionResult::Ok;
}

}  // namespace kvo::platform

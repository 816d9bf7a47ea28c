/*
 * Takes code, text and extension parameters out of a reply by fixed offsets: three digits, one
 * separator, a final CR LF.
 */
#include "transport/smtp_reply.h"

#include "transport/capability_list.h"

namespace kvo {

int smtpReplyCode(const OwnedString& reply) {
  if (!reply || reply->size() < 5) return -1;
  int code = 0;
  // Stops at the first non-digit, so "25x" gives 25 and a reply without a leading digit 0.
  for (size_t at = 0; at < 3 && (*reply)[at] >= '0' && (*reply)[at] <= '9'; ++at) {
    code = code * 10 + ((*reply)[at] - '0');
  }
  return code;
}

std::string_view smtpReplyText(const OwnedString& reply) {
  if (!reply || reply->size() < 6) return {};
  // "334 abcd" with CR LF is 10 bytes, giving 4 from offset 4; the view lives only as long as
  // reply.
  return std::string_view(*reply).substr(4, reply->size() - 6);
}

std::optional<std::string_view> ehloParameters(std::string_view reply, std::string_view keyword) {
  // Past the first line, each line is "250-" or "250 " and an extension.
  const size_t first = reply.find("\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  return capabilityParameters(reply.substr(first + 2), keyword, 4);
}

}  // namespace kvo

// The message writer: a composed message as RFC 822 text with MIME parts.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/boundary.h"
#include "compose/composed_message.h"
#include "compose/mailbox_format.h"
#include "compose/message_id.h"
#include "compose/planned_text.h"
#include "compose/utf8_checks.h"
#include "core/base64.h"
#include "core/date_text.h"
#include "core/encoded_words.h"
#include "core/last_error.h"
#include "core/lexical_scan.h"
#include "core/parameter_values.h"
#include "core/quoted_printable.h"
#include "core/rfc822_checks.h"
#include "core/utf8_text.h"
#include "kvo_email.h"
#include "parse/message_text.h"

namespace kvo {

namespace {

std::string_view encodingName(int32_t encoding) {
  switch (encoding) {
    case ENCODING_BASE64:
      return "base64";
    case ENCODING_QUOTED_PRINTABLE:
      return "quoted-printable";
    default:
      return "7bit";
  }
}

// A stored display name as UTF-8: a name taken from a file's path has passed
// no UTF-8 check, and may be in another 8-bit charset.
std::string utf8Name(std::string_view displayName) { return unlabelledToUtf8(unquotedForm(displayName)); }

bool hasHeader(const std::vector<HeaderField>& headers, std::string_view name) {
  for (const HeaderField& header : headers) {
    if (lexical::equalsIgnoringCase(header.name, name)) return true;
  }
  return false;
}

void removeHeader(std::vector<HeaderField>& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const HeaderField& header) { return lexical::equalsIgnoringCase(header.name, name); });
}

// The text being laid out. Content written as it is goes through the
// boundary-clash search here, before any byte of the text is written.
class OutputWithContentMarks {
 public:
  explicit OutputWithContentMarks(PlannedText& out) : out_(out) {}

  void put(std::string_view text) { out_.put(text); }
  void content(std::string_view text) {
    clashes_.scan(text);
    out_.put(text);
  }
  // Content that outlives the text (a body, an entity's text), not copied.
  void lastingContent(std::string_view text) {
    clashes_.scan(text);
    out_.view(text);
  }
  // Text in a transfer encoding; 7bit is content as it is.
  void encoded(std::string_view text, int32_t encoding, bool textMode) {
    if (encoding == ENCODING_BASE64) {
      out_.base64(text);
    } else if (encoding == ENCODING_QUOTED_PRINTABLE) {
      out_.quotedPrintable(text, textMode);
    } else {
      lastingContent(text);
    }
  }
  // An enclosed message's text: its bodies are views of the enclosed
  // message, which the composed message holds.
  void enclosedContent(const ParsedMessage& message) {
    reserialiseInto(message, [this](std::string_view piece, bool lasting) {
      if (lasting) {
        lastingContent(piece);
      } else {
        content(piece);
      }
    });
  }
  void headerLine(std::string_view name, std::string_view value) {
    put(name);
    put(": ");
    content(value);
    put("\r\n");
  }
  void delimiter(std::string_view boundary) {
    put("\r\n--");
    put(boundary);
    put("\r\n");
  }
  void closeDelimiter(std::string_view boundary) {
    put("\r\n--");
    put(boundary);
    put("--\r\n");
  }

  PlannedText& out() { return out_; }
  const BoundaryClashes& clashes() const { return clashes_; }

 private:
  PlannedText& out_;
  BoundaryClashes clashes_;
};

// "Label: " and the mailboxes, then the groups, joined by ", "; nothing when
// both are empty.
void appendAddressHeader(std::string& out, std::string_view label, std::span<const AddressPair> mailboxes,
                         std::span<const ComposedGroup> groups) {
  if (mailboxes.empty() && groups.empty()) return;
  out += label;
  const size_t indent = label.size();
  size_t column = indent;
  bool first = true;
  auto separate = [&] {
    if (!first) {
      out += ", ";
      column += 2;
    }
    first = false;
  };
  for (const AddressPair& mailbox : mailboxes) {
    separate();
    column = appendMailbox(out, mailbox, column, indent);
  }
  for (const ComposedGroup& group : groups) {
    separate();
    column = appendGroup(out, group, column, indent);
  }
  out += "\r\n";
}

// The pieces of one run of the writer over a message.
class Writer {
 public:
  Writer(ComposedMessage& message, bool saveMode, const WriterInputs& inputs)
      : message_(message), saveMode_(saveMode), inputs_(inputs) {}

  std::string headerText() const {
    std::string out;
    const ComposedMessage& m = message_;
    appendAddressHeader(out, "From: ", m.authors, {});
    if (m.sender.address) appendAddressHeader(out, "Sender: ", std::span(&m.sender, 1), {});
    appendAddressHeader(out, "To: ", m.to, m.toGroups);
    appendAddressHeader(out, "Cc: ", m.cc, m.ccGroups);
    appendAddressHeader(out, "Reply-To: ", m.replyTo, m.replyToGroups);
    if (!m.subject.empty()) {
      out += "Subject: ";
      out += headerValueForm(m.subject, 9);
      out += "\r\n";
    }
    if (!saveMode_) {
      // A clock that cannot be read gives no Date rather than a wrong one.
      if (const OwnedString date = dateTimeText(inputs_.now, kDateHeaderForm)) {
        out += "Date: ";
        out += *date;
        out += "\r\n";
      }
      const std::string id = makeMessageId(inputs_);
      out += "Message-ID: ";
      if (id.size() + 12 > kFoldLimit) out += "\r\n ";
      out += id;
      out += "\r\n";
    }
    for (const HeaderField& header : m.headers) {
      out += header.name;
      out += ": ";
      out += headerValueForm(header.value, header.name.size() + 2);
      out += "\r\n";
    }
    return out;
  }

  // Appends everything after the headers: the empty line alone, a single
  // text part, or a multipart body.
  void writeBody(PlannedText& out) {
    const ComposedMessage& m = message_;
    if (!m.entities.empty()) {
      writeMultipart(out, Layout::Entities);
    } else if (m.bodyText.empty() && m.alternativeHtml.empty() && m.attachments.empty() &&
               m.encapsulated.empty()) {
      out.put("\r\n");
    } else if (!m.alternativeHtml.empty() && m.attachments.empty() && m.encapsulated.empty()) {
      writeMultipart(out, Layout::Alternative);
    } else if (m.attachments.empty() && m.encapsulated.empty()) {
      OutputWithContentMarks text(out);
      text.put("MIME-Version: 1.0\r\n");
      writeBodyText(text);
    } else {
      writeMultipart(out, Layout::Mixed);
    }
  }

 private:
  enum class Layout { Mixed, Entities, Alternative };

  void writeMultipart(PlannedText& out, Layout layout) {
    const PlannedText::Mark start = out.mark();
    std::string boundary = makeBoundary(inputs_.boundaryTicks);
    BoundaryClashes clashes = writeMultipartWith(out, layout, boundary);
    if (!clashes.occurs(boundary)) return;
    // Rare: the content holds the boundary (an enclosed message written in
    // the same millisecond, say). Lay the parts out again with one it lacks;
    // the content is the same, so the second one is free of it.
    boundary = clashes.unusedFrom(boundary);
    out.truncate(start);
    writeMultipartWith(out, layout, boundary);
  }

  BoundaryClashes writeMultipartWith(PlannedText& out, Layout layout, std::string_view boundary) {
    OutputWithContentMarks text(out);
    const bool alternative =
        layout == Layout::Alternative || (layout == Layout::Entities && anyAlternative());
    // With an HTML alternative and attachments, the alternative is a part of
    // its own inside multipart/mixed. Its boundary is the one tested against
    // the content and the outer one extends it, so neither begins the other's
    // delimiter lines and a clash of either is a clash of the tested one.
    const bool nested = layout == Layout::Mixed && !message_.alternativeHtml.empty();
    const std::string outer = nested ? std::string(boundary) + "_M" : std::string(boundary);
    text.put("MIME-Version: 1.0\r\nContent-Type: multipart/");
    text.put(alternative ? "alternative; boundary=\"" : "mixed; boundary=\"");
    text.put(outer);
    text.put("\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
    text.put(MIME_PREAMBLE_NOTE);
    if (layout == Layout::Entities) {
      writeEntityParts(text, boundary);
    } else if (layout == Layout::Alternative) {
      writeAlternativeParts(text, boundary);
    } else {
      writeMixedParts(text, outer, nested ? std::optional<std::string_view>(boundary) : std::nullopt);
    }
    text.closeDelimiter(outer);
    return text.clashes();
  }

  bool anyAlternative() const {
    for (const ComposedEntity& entity : message_.entities) {
      if (entity.alternative != 0) return true;
    }
    return false;
  }

  // The body text as a part: its headers, the empty line, the encoded text.
  // Subtype and charset count as content, for the boundary test of a
  // multipart body; a single-part body has no boundary to test.
  void writeBodyText(OutputWithContentMarks& text) const {
    const ComposedMessage& m = message_;
    writeTextPart(text, m.bodySubtype, m.bodyCharset, m.bodyEncoding, m.bodyText);
  }

  void writeHtmlText(OutputWithContentMarks& text) const {
    const ComposedMessage& m = message_;
    writeTextPart(text, "html", m.alternativeCharset, m.alternativeEncoding, m.alternativeHtml);
  }

  static void writeTextPart(OutputWithContentMarks& text, std::string_view subtype, std::string_view charset,
                            int32_t encoding, std::string_view body) {
    text.put("Content-Type: text/");
    text.content(subtype);
    text.put("; charset=");
    text.content(charset);
    text.put("\r\nContent-Transfer-Encoding: ");
    text.put(encodingName(encoding));
    text.put("\r\n\r\n");
    text.encoded(body, encoding, true);
  }

  // The plain body (when there is one), then the HTML alternative.
  void writeAlternativeParts(OutputWithContentMarks& text, std::string_view boundary) const {
    if (!message_.bodyText.empty()) {
      text.delimiter(boundary);
      writeBodyText(text);
    }
    text.delimiter(boundary);
    writeHtmlText(text);
  }

  void writeAttachmentHeaders(OutputWithContentMarks& text, const ComposedAttachment& attachment) const {
    const bool quotedPrintable = attachment.encoding == ENCODING_QUOTED_PRINTABLE;
    const std::string_view type = attachment.contentType.empty()
                                      ? std::string_view("application/octet-stream")
                                      : attachment.contentType;
    const bool asciiName = rfc822::isSevenBit(attachment.displayName);
    text.put("Content-Type: ");
    text.content(type);
    if (!asciiName) {
      // For readers that know no RFC 2231: the name in encoded words.
      const std::string name = utf8Name(attachment.displayName);
      text.put(";\r\n name=\"");
      bool first = true;
      for (const std::string& word : encodeWords(name, kMaxEncodedWord - 8)) {
        if (!first) text.put("\r\n ");
        text.put(word);
        first = false;
      }
      text.put("\"");
    }
    text.put("\r\nContent-Transfer-Encoding: ");
    text.put(quotedPrintable ? "quoted-printable" : "base64");
    if (asciiName) {
      text.put("\r\nContent-Disposition: attachment; filename=");
      text.content(attachment.displayName);
    } else {
      text.put("\r\nContent-Disposition: attachment");
      for (const std::string& piece : extendedParameterPieces("filename", utf8Name(attachment.displayName))) {
        text.put(";\r\n ");
        text.put(piece);
      }
    }
    text.put("\r\n");
    if (!attachment.description.empty()) {
      text.put("Content-Description: ");
      text.content(headerValueForm(attachment.description, 21));
      text.put("\r\n");
    }
  }

  void writeMixedParts(OutputWithContentMarks& text, std::string_view boundary,
                       std::optional<std::string_view> alternativeBoundary) {
    const ComposedMessage& m = message_;
    if (alternativeBoundary) {
      text.delimiter(boundary);
      text.put("Content-Type: multipart/alternative; boundary=\"");
      text.put(*alternativeBoundary);
      text.put("\"\r\n\r\n");
      writeAlternativeParts(text, *alternativeBoundary);
      text.closeDelimiter(*alternativeBoundary);
    } else if (!m.bodyText.empty()) {
      text.delimiter(boundary);
      writeBodyText(text);
    }
    for (const ComposedAttachment& attachment : m.attachments) {
      const bool quotedPrintable = attachment.encoding == ENCODING_QUOTED_PRINTABLE;
      text.delimiter(boundary);
      writeAttachmentHeaders(text, attachment);
      text.put("\r\n");
      if (quotedPrintable) {
        text.out().quotedPrintable(attachment.file.data, false);
      } else {
        text.out().base64(attachment.file.data);
      }
      // The line break before a delimiter belongs to the delimiter. Base64
      // decoders skip a further one; in quoted-printable it would be data,
      // so the encoded text ends with a soft line break instead.
      text.put(quotedPrintable ? "=\r\n" : "\r\n");
    }
    for (const ParsedMessage& enclosed : m.encapsulated) {
      text.delimiter(boundary);
      text.put("Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
      text.enclosedContent(enclosed);
    }
  }

  // The entity's own fields produce their headers; an own header of the same
  // name is removed from the entity for good.
  void writeEntityParts(OutputWithContentMarks& text, std::string_view boundary) {
    for (ComposedEntity& entity : message_.entities) {
      text.delimiter(boundary);
      const bool textType = !entity.subtype.empty();
      if (textType) {
        removeHeader(entity.headers, "Content-Type");
        text.put("Content-Type: text/");
        text.content(entity.subtype);
        text.put("; charset=");
        if (entity.charset.empty()) {
          text.put("US-ASCII");
        } else {
          text.content(entity.charset);
        }
        text.put("\r\n");
      } else if (!hasHeader(entity.headers, "Content-Type")) {
        text.put("Content-Type: application/octet-stream\r\n");
      }
      if (entity.encoding == kEntityEncodingAsGiven) {
        if (!hasHeader(entity.headers, "Content-Transfer-Encoding"))
          text.put("Content-Transfer-Encoding: 7bit\r\n");
      } else {
        removeHeader(entity.headers, "Content-Transfer-Encoding");
        text.put("Content-Transfer-Encoding: ");
        text.put(encodingName(entity.encoding));
        text.put("\r\n");
      }
      if (!entity.fileName.empty()) {
        removeHeader(entity.headers, "Content-Disposition");
        text.put("Content-Disposition: attachment; filename=");
        text.content(entity.fileName);
        text.put("\r\n");
      }
      if (!entity.description.empty()) {
        removeHeader(entity.headers, "Content-Description");
        text.headerLine("Content-Description", entity.description);
      }
      for (const HeaderField& header : entity.headers) {
        text.content(header.name);
        text.put(": ");
        text.content(header.value);
        text.put("\r\n");
      }
      text.put("\r\n");
      text.encoded(entity.text, entity.encoding, textType);
    }
  }

  ComposedMessage& message_;
  bool saveMode_;
  const WriterInputs& inputs_;
};

}  // namespace

bool ComposedMessage::writeMessage(bool saveMode) {
  return writeMessage(saveMode, currentWriterInputs(saveMode));
}

bool ComposedMessage::planMessage(bool saveMode, PlannedText& plan) {
  return planMessage(saveMode, currentWriterInputs(saveMode), plan);
}

bool ComposedMessage::planMessage(bool saveMode, const WriterInputs& inputs, PlannedText& plan) {
  plan = PlannedText();
  if (!saveMode) {
    if (authors.empty()) return fail(*this, EMAIL_ERR_NO_AUTHOR);
    if (authors.size() > 1 && !sender.address) return fail(*this, EMAIL_ERR_NO_SENDER);
    if (to.empty() && cc.empty() && bcc.empty() && toGroups.empty() && ccGroups.empty() &&
        bccGroups.empty()) {
      return fail(*this, EMAIL_ERR_NO_RECIPIENT);
    }
  }
  try {
    Writer writer(*this, saveMode, inputs);
    plan.put(writer.headerText());
    writer.writeBody(plan);
    return true;
  } catch (const std::bad_alloc&) {
    plan = PlannedText();
    return fail(*this, EMAIL_ERR_NO_MEMORY);
  }
}

bool ComposedMessage::writeMessage(bool saveMode, const WriterInputs& inputs) {
  TextBuffer().swap(outputText);
  PlannedText plan;
  if (!planMessage(saveMode, inputs, plan)) return false;
  try {
    outputText = plan.joined();
    return true;
  } catch (const std::bad_alloc&) {
    TextBuffer().swap(outputText);
    return fail(*this, EMAIL_ERR_NO_MEMORY);
  }
}

void ComposedMessage::clearOutput() { TextBuffer().swap(outputText); }

}  // namespace kvo

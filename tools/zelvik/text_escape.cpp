/*
 * Turns arbitrary bytes into printable text, JSON string literals or hex, and measures and cuts
 * text by characters. The escaper and the JSON writer both walk the input through one strict UTF-8
 * decoder, which reports a bad sequence as length 0; they then handle a single byte and try again
 * at the next, so the loop always advances and valid text after a bad byte survives. No state is
 * kept between calls.
 */
#include "text_escape.h"

#include <cstdint>

namespace zelvik_tool {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A code point read from UTF-8, and the bytes it took. `length` is 0 where
// the bytes are no valid UTF-8: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a value above U+10FFFF.
struct Decoded {
  uint32_t codePoint = 0;
  size_t length = 0;
};

// Needs `at` below the size, since the lead byte is read unchecked. E2 82 AC starts with 2, grows
// to 0x82 and ends as 0x20AC.
Decoded decodeUtf8(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  uint32_t codePoint = 0;
  // The least value that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  uint32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  // Must come before the loop, which reads the continuation bytes without a bounds check.
  if (at + length > bytes.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < smallest || surrogate || codePoint > 0x10FFFF) return {};
  return {codePoint, length};
}

bool isControl(uint32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0); }

void appendHexByte(std::string& out, const char* prefix, uint8_t byte) {
  out += prefix;
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// \uXXXX for one UTF-16 unit.
void appendUnicodeEscape(std::string& out, uint16_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 0x0F];
}

}  // namespace

std::string escapeForTerminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decodeUtf8(bytes, at);
    if (decoded.length == 0) {
      appendHexByte(out, "\\x", static_cast<uint8_t>(bytes[at++]));
      continue;
    }
    const uint32_t c = decoded.codePoint;
    if (c == '\\') {
      // Doubled, so that a literal backslash followed by n stays distinct from an escaped newline.
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (isControl(c)) {
      // Escapes the raw bytes, not the code point: U+0085 becomes \xc2\x85.
      for (size_t i = 0; i < decoded.length; ++i) appendHexByte(out, "\\x", static_cast<uint8_t>(bytes[at + i]));
    } else {
      out.append(bytes.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  // Counts every byte except continuation bytes, so each character is one column, even one that a
  // terminal draws wider.
  for (const char c : text) width += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return width;
}

std::string fitToWidth(const std::string& text, size_t width) {
  if (displayWidth(text) <= width) return text;
  const size_t keep = width > 3 ? width - 3 : 0;
  size_t columns = 0, cut = 0;
  while (cut < text.size()) {
    const bool starts = (static_cast<uint8_t>(text[cut]) & 0xC0) != 0x80;
    // Stops only where a character starts, so none is split. At width 8, keep is 5: the sixth
    // start ends the loop, and the dots take the last three columns.
    if (starts && columns++ == keep) break;
    ++cut;
  }
  return text.substr(0, cut) + "...";
}

JsonText jsonString(std::string_view bytes) {
  JsonText json;
  json.quoted.push_back('"');
  for (size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decodeUtf8(bytes, at);
    if (decoded.length == 0) {
      // Different bad bytes all become U+FFFD, so the original can't be recovered; a genuine
      // U+FFFD in the input doesn't clear this flag.
      json.lossless = false;
      appendUnicodeEscape(json.quoted, 0xFFFD);
      ++at;
      continue;
    }
    const uint32_t c = decoded.codePoint;
    at += decoded.length;
    if (c == '"') {
      json.quoted += "\\\"";
    } else if (c == '\\') {
      json.quoted += "\\\\";
    } else if (c == '\n') {
      json.quoted += "\\n";
    } else if (c == '\t') {
      json.quoted += "\\t";
    } else if (c == '\r') {
      json.quoted += "\\r";
    } else if (c >= 0x20 && c < 0x7F) {
      // Only printable ASCII is copied as it is, which keeps the whole literal ASCII.
      json.quoted += static_cast<char>(c);
    } else if (c < 0x10000) {
      appendUnicodeEscape(json.quoted, static_cast<uint16_t>(c));
    } else {  // a surrogate pair
      // U+1F600 leaves 0xF600: its upper bits 0x3D give D83D, its low ten bits 0x200 give DE00.
      const uint32_t offset = c - 0x10000;
      appendUnicodeEscape(json.quoted, static_cast<uint16_t>(0xD800 + (offset >> 10)));
      appendUnicodeEscape(json.quoted, static_cast<uint16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
  json.quoted += '"';
  return json;
}

std::string hexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) appendHexByte(out, "", static_cast<uint8_t>(c));
  return out;
}

}  // namespace zelvik_tool

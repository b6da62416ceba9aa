/*
 * Makes arbitrary bytes printable, measures and cuts text by terminal columns, and converts bytes
 * to and from hexadecimal. Escaping, measuring and the UTF-8 test all walk the bytes with
 * decodeUtf8, so they agree on what a character is. Escape before measuring or cutting:
 * terminalColumns gives no meaningful width for control characters, and an escape takes more
 * columns than the character it replaces.
 */
#include "output/text_escape.h"

#include <cstdint>

#include "output/code_points.h"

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

Decoded decodeUtf8(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  uint32_t codePoint = 0;
  // The least code point that needs this many bytes. C0 AF would decode to 0x2F, below 0x80, and
  // is refused as overlong.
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
  // Checked before the loop, which would otherwise read past the end of a sequence cut short.
  if (at + length > bytes.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < smallest || surrogate || codePoint > 0x10FFFF) return {};
  return {codePoint, length};
}

bool isControl(uint32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0); }

void appendHex(std::string& out, uint32_t value, int digits) {
  // The highest digit comes first; `shift` must be signed, as it ends the loop by going below
  // zero.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0x0F];
}

// The columns of the code point at `at` of escaped text, and where the next
// one starts; text that is not UTF-8 counts a column a byte.
size_t columnsAt(std::string_view text, size_t& at) {
  const Decoded decoded = decodeUtf8(text, at);
  // It moves on by at least one byte even over invalid text, so the loops that call it end.
  at += decoded.length == 0 ? 1 : decoded.length;
  return decoded.length == 0 ? 1 : static_cast<size_t>(terminalColumns(decoded.codePoint));
}

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

std::string escapeForTerminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decodeUtf8(bytes, at);
    if (decoded.length == 0) {
      out += "\\x";
      // Only the one bad byte is consumed, so a valid character right after it survives: C3
      // followed by "(" prints as \xc3(.
      appendHex(out, static_cast<uint8_t>(bytes[at++]), 2);
      continue;
    }
    const uint32_t c = decoded.codePoint;
    if (c == '\\') {
      // Doubling the backslash keeps a literal \n in the data distinct from an escaped newline.
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (isControl(c)) {
      // Each byte of the character is shown, not its code point: U+0085 is stored as C2 85 and
      // prints as \xc2\x85.
      for (size_t i = 0; i < decoded.length; ++i) {
        out += "\\x";
        appendHex(out, static_cast<uint8_t>(bytes[at + i]), 2);
      }
    } else if (disguisesText(c)) {
      out += c > 0xFFFF ? "\\U" : "\\u";
      appendHex(out, c, c > 0xFFFF ? 8 : 4);
    } else {
      out.append(bytes.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) width += columnsAt(text, at);
  return width;
}

std::string fitToWidth(const std::string& text, size_t width) {
  if (displayWidth(text) <= width) return text;
  // Three columns are set aside for the dots: at width 8, "abcdefghij" keeps 5 and becomes
  // "abcde...". A two-column character that would straddle the limit is left out whole.
  const size_t keep = width > 3 ? width - 3 : 0;
  size_t columns = 0, cut = 0;
  for (size_t at = 0; at < text.size();) {
    columns += columnsAt(text, at);
    if (columns > keep) break;
    cut = at;  // a combining mark has added nothing and stays with its character
  }
  return text.substr(0, cut) + "...";
}

bool isUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const Decoded decoded = decodeUtf8(bytes, at);
    if (decoded.length == 0) return false;
    at += decoded.length;
  }
  return true;
}

std::string hexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) appendHex(out, static_cast<uint8_t>(c), 2);
  return out;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
  // An even length also makes reading hex[at + 1] below valid.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t at = 0; at < hex.size(); at += 2) {
    const int high = hexValue(hex[at]), low = hexValue(hex[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "6b" this is 6 * 16 + 11 = 107, the letter k.
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace zelvik_tool

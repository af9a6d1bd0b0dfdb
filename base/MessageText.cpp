/*
 * Turns arbitrary bytes into text that can be shown in a message or on one terminal line.
 * ShownText walks its input one character at a time: DecodeAt gives the code point and its length,
 * Hidden picks those that must be spelled out, and the rest is copied unchanged. PrintableFileName
 * works on single bytes and decodes nothing, so the bytes of a multi-byte character pass through
 * it as they are.
 */
#include "base/MessageText.h"

#include <cstdint>
#include <cstdio>

namespace flightleak {

namespace {

// The code point of the UTF-8 character at `text[pos]` and its length in
// bytes; length 0 for a byte that does not start a valid character.
struct Decoded {
  std::uint32_t code = 0;
  std::size_t length = 0;
};

Decoded DecodeAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  std::uint32_t code = 0;
  // The smallest code point that needs this many bytes. Below it the encoding is overlong: C0 AF
  // would give 0x2F, under 0x80, and is refused.
  std::uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return {};
  }
  // Must come before the loop, which would otherwise read past the end of a text cut in the middle
  // of a character.
  if (pos + length > text.size()) {
    return {};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      return {};
    }
    // Each continuation byte adds six bits: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0.
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  return {code, length};
}

// Characters a reader cannot tell from a space or from nothing.
bool Hidden(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xA0 || code == 0xAD ||
         code == 0x1680 || (code >= 0x2000 && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202F) || code == 0x205F || code == 0x2060 || code == 0x3000 ||
         code == 0xFEFF;
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t limit) {
  std::string shown;
  std::size_t characters = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Tested only while bytes remain, so a text of exactly `limit` characters gets no "..."
    // ending.
    if (characters == limit) {
      shown += "... (" + std::to_string(text.size() - pos) + " more bytes)";
      break;
    }
    const Decoded c = DecodeAt(text, pos);
    char name[16];
    if (c.length == 0) {
      std::snprintf(name, sizeof name, "<0x%02X>", static_cast<unsigned char>(text[pos]));
      shown += name;
      // Only one byte is skipped, so decoding resumes at the next: a lone E2 82 shows as
      // <0xE2><0x82>, counted as two characters.
      pos += 1;
    } else {
      if (Hidden(c.code)) {
        std::snprintf(name, sizeof name, "<U+%04X>", static_cast<unsigned>(c.code));
        shown += name;
      } else {
        shown.append(text.substr(pos, c.length));
      }
      pos += c.length;
    }
    ++characters;
  }
  return shown;
}

std::string QuotedText(std::string_view text, std::size_t limit) {
  return "'" + ShownText(text, limit) + "'";
}

std::string PrintableFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace flightleak

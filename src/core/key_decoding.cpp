#include "core/key_decoding.h"

#include <cstddef>
#include <cstdint>

namespace rigwatch {

namespace {

struct Sequence {
  std::size_t length;  // of the well-formed sequence, or of the maximal ill-formed subpart
  bool wellFormed;
};

// The sequence that starts at offset, by the table of well-formed UTF-8
// byte sequences (Unicode, table 3-7): no overlong forms, no surrogates,
// nothing above U+10FFFF. The serializer checks by the same table, so a key
// found well-formed here never fails it.
Sequence sequenceAt(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t at) { return static_cast<uint8_t>(text[at]); };
  const uint8_t lead = byte(offset);
  if (lead < 0x80) return {1, true};
  std::size_t continuations;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= continuations; ++k) {
    if (offset + k >= text.size()) return {k, false};
    const uint8_t next = byte(offset + k);
    if (next < lower || next > upper) return {k, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {continuations + 1, true};
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr SingleByteCodePage windows1252() {
  SingleByteCodePage page{};
  constexpr char32_t kFrom80To9F[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  for (std::size_t i = 0; i < 32; ++i) page[i] = kFrom80To9F[i];
  // From 0xA0 up it is ISO 8859-1, whose bytes are their code points.
  for (std::size_t i = 32; i < page.size(); ++i) page[i] = static_cast<char32_t>(0x80 + i);
  return page;
}

}  // namespace

const SingleByteCodePage kWindows1252 = windows1252();

bool isUtf8(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const Sequence sequence = sequenceAt(text, offset);
    if (!sequence.wellFormed) return false;
    offset += sequence.length;
  }
  return true;
}

namespace {

// The text with each maximal ill-formed subsequence replaced by one U+FFFD,
// Unicode's recommended practice (as WHATWG's UTF-8 decoder does it).
std::string replaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t offset = 0; offset < text.size();) {
    const Sequence sequence = sequenceAt(text, offset);
    if (sequence.wellFormed) {
      out.append(text.substr(offset, sequence.length));
    } else {
      appendUtf8(out, kReplacementCharacter);
    }
    offset += sequence.length;
  }
  return out;
}

// The text read in the code page, written as UTF-8.
std::string decodeSingleByte(std::string_view text, const SingleByteCodePage& codePage) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    appendUtf8(out, byte < 0x80 ? char32_t{byte} : codePage[byte - 0x80]);
  }
  return out;
}

}  // namespace

std::string decodeKey(std::string_view text, const NonUtf8Keys& keys) {
  if (keys.policy == NonUtf8Keys::Policy::reject || isUtf8(text)) return std::string(text);
  if (keys.codePage != nullptr) return decodeSingleByte(text, *keys.codePage);
  return replaceInvalidUtf8(text);
}

}  // namespace rigwatch

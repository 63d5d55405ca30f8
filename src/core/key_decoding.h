// What the snapshot makes of a hardware name or sensor label that is not
// valid UTF-8. The JSON text must be UTF-8; a library may hand over bytes
// in another encoding (the vendor's, on Windows, in the host's ANSI code
// page), and one such label would otherwise fail the whole snapshot.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace rigwatch {

// A single-byte code page: the code point of each byte from 0x80 to 0xFF;
// the bytes below are ASCII.
using SingleByteCodePage = std::array<char32_t, 128>;

// Windows-1252 as Windows decodes it: the five bytes it leaves unassigned
// become the C1 controls of the same value.
extern const SingleByteCodePage kWindows1252;

struct NonUtf8Keys {
  enum class Policy {
    reject,   // the snapshot fails, with the serializer's message
    replace,  // the key is made valid, as decodeKey says
  };
  Policy policy = Policy::reject;
  // With replace: the code page a key that is not UTF-8 is read in, whole;
  // null: each ill-formed sequence of it becomes U+FFFD instead.
  const SingleByteCodePage* codePage = nullptr;
};

bool isUtf8(std::string_view text);

// A key that is valid UTF-8 unchanged, any other read in keys.codePage or,
// without one, with each maximal ill-formed subsequence replaced by one
// U+FFFD (Unicode's recommended practice, as WHATWG's UTF-8 decoder does
// it); under the reject policy, unchanged.
std::string decodeKey(std::string_view text, const NonUtf8Keys& keys);

}  // namespace rigwatch

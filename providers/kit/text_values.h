// Turning the kernel's attribute texts into values and into texts that are
// safe to hand on: numbers, trimmed words, and UTF-8 that JSON accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rigwatch::provider_kit {

// Without leading and trailing ASCII white space (sysfs ends values with a
// line feed, some labels are padded with blanks).
std::string_view trimmed(std::string_view text);

// A decimal integer, optionally signed, with nothing but white space around
// it; nullopt for anything else ("", "N/A", "12abc", out of range).
std::optional<int64_t> parseInteger(std::string_view text);

// Valid UTF-8: every ill-formed sequence (and every NUL, which would end the
// text early in a fixed field) becomes U+FFFD.
std::string repairedUtf8(std::string_view text);

// The longest prefix of at most maxBytes bytes that does not split a UTF-8
// character; text must be valid UTF-8.
std::string cutAtCharacter(std::string text, std::size_t maxBytes);

// A text ready for a fixed NUL-terminated field of fieldBytes bytes: trimmed,
// repaired, cut to fieldBytes - 1 bytes.
std::string fieldSafeText(std::string_view text, std::size_t fieldBytes);

}  // namespace rigwatch::provider_kit

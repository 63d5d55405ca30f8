// Labels within an item, and names among items, must be unique: the
// snapshot keys readings by label and items by name, so a duplicate would
// silently hide a reading.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rigwatch::provider_kit {

// Makes texts unique, each at most maxBytes bytes. Every member of a group
// of equal texts first gets its tag appended (" (temp2)"), where it has one;
// whatever is still equal then gets " #2", " #3", ... in order. The first
// text of such a group keeps its text.
void makeUnique(std::vector<std::string>& texts, const std::vector<std::string>& tags,
                std::size_t maxBytes);

// text + suffix within maxBytes, cutting text (never the suffix).
std::string withSuffix(const std::string& text, const std::string& suffix, std::size_t maxBytes);

}  // namespace rigwatch::provider_kit

#include "unique_names.h"

#include <map>
#include <set>

#include "text_values.h"

namespace rigwatch::provider_kit {

std::string withSuffix(const std::string& text, const std::string& suffix, std::size_t maxBytes) {
  if (suffix.size() >= maxBytes) return cutAtCharacter(suffix, maxBytes);
  return cutAtCharacter(text, maxBytes - suffix.size()) + suffix;
}

void makeUnique(std::vector<std::string>& texts, const std::vector<std::string>& tags,
                std::size_t maxBytes) {
  std::map<std::string, std::size_t> counts;
  for (const std::string& text : texts) ++counts[text];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (counts[texts[i]] > 1 && i < tags.size() && !tags[i].empty()) {
      texts[i] = withSuffix(texts[i], " (" + tags[i] + ")", maxBytes);
    }
  }

  std::set<std::string> taken;
  std::map<std::string, int> nextNumber;
  for (std::string& text : texts) {
    if (taken.insert(text).second) continue;
    const std::string base = text;
    int& number = nextNumber.try_emplace(base, 2).first->second;
    do {
      text = withSuffix(base, " #" + std::to_string(number++), maxBytes);
    } while (!taken.insert(text).second);
  }
}

}  // namespace rigwatch::provider_kit

#pragma once
// Small GenericTag builders shared by the C++ tests.

#include <string>
#include <utility>
#include <vector>

#include "metadata/tag_model.h"

namespace tw::test {

/// A tag of `format` holding one Text item per (key, text), in order.
inline GenericTag textTag(TagFormat format, std::vector<std::pair<ItemKey, std::string>> items) {
  GenericTag tag(format);
  for (auto& [key, text] : items) tag.items.push_back(TagItem::of(key, ItemValue::ofText(std::move(text))));
  return tag;
}

/// A tag of `format` holding only a title.
inline GenericTag tagWithTitle(TagFormat format, std::string title) {
  return textTag(format, {{Key::TrackTitle, std::move(title)}});
}

}  // namespace tw::test

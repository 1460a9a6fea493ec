#include "metadata/keys/number_pair.h"

namespace tw {

namespace {

const std::string* firstText(const GenericTag& tag, Key key) {
  for (const auto& item : tag.items)
    if (item.key.key == key && item.value.kind == ValueKind::Text) return &item.value.text;
  return nullptr;
}

}  // namespace

std::optional<std::string> numberPair(const GenericTag& tag, Key number, Key total) {
  const std::string* n = firstText(tag, number);
  const std::string* t = firstText(tag, total);
  if (n && t) return *n + "/" + *t;
  if (n) return *n;
  if (t) return "0/" + *t;
  return std::nullopt;
}

}  // namespace tw

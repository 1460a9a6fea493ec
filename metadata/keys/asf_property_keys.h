#pragma once
// Where ASF files store the property keys of the whole tag: a Content
// Description field or an attribute name, as TagLib names them. Keys the
// table does not name are not stored in ASF files.

#include <span>
#include <string_view>

namespace tw {

struct AsfPropertyRow {
  std::string_view key;
  std::string_view attribute;
};

/// Every row, in the order of the key table.
std::span<const AsfPropertyRow> asfPropertyRows();

/// The attribute of a property key (upper case), or empty when ASF does not store it.
std::string_view asfAttributeOf(std::string_view key);
/// The property key of an attribute name, compared exactly; empty when none is.
std::string_view propertyKeyOfAsf(std::string_view attribute);

}  // namespace tw

#pragma once
// The ASF header as a list of objects: the Header Object (GUID, QWORD size,
// DWORD object count, two reserved bytes) holds the header's objects one after
// another, and its Header Extension Object (GUID, size, a reserved GUID and
// WORD, the DWORD size of its data) holds objects of its own. Every size is
// checked against the object around it and the file, so nothing past them is
// ever read or allocated.

#include <cstdint>
#include <optional>
#include <vector>

#include "metadata/core/byte_source.h"
#include "metadata/core/error.h"
#include "metadata/tags/asf/asf_guid.h"

namespace tw {

/// GUID, size, object count and the two reserved bytes.
inline constexpr std::uint64_t kAsfHeaderObjectSize = 30;
/// Where the header extension's objects start: GUID, size, reserved GUID and WORD, data size.
inline constexpr std::uint64_t kAsfExtensionDataAt = 46;
/// A bound on the objects walked at each level.
inline constexpr std::size_t kAsfMaxObjects = 4096;

struct AsfObject {
  AsfGuid guid{};
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t end() const { return offset + size; }
  bool is(const AsfGuid& g) const { return guid == g; }
};

struct AsfHeader {
  /// The Header Object's size: where the header ends.
  std::uint64_t size = 0;
  /// The header's objects in file order.
  std::vector<AsfObject> objects;
  /// The first Header Extension Object among them, and its objects.
  std::optional<AsfObject> extension;
  std::vector<AsfObject> extensionObjects;

  /// The first object of the header with this GUID.
  const AsfObject* find(const AsfGuid& guid) const;
  /// The first object of the header extension with this GUID.
  const AsfObject* findInExtension(const AsfGuid& guid) const;
};

/// The header of an ASF file. Fails with "Asf: Encountered an invalid item
/// size, ..." when the file does not start with a Header Object, when the
/// header runs past the file, when an object runs past the header (or past
/// its header extension), when an object is shorter than its own GUID and
/// size, and past kAsfMaxObjects objects.
Result<AsfHeader> readAsfHeader(const ByteSource& source);

/// The failure of a size that does not fit.
std::unexpected<Error> asfBadSize();

}  // namespace tw

/*
 * Turns the start of an ASF file into lists of object positions: one for the header's own objects,
 * one for those inside its first header extension. Both lists come from the same bounded walk, the
 * second limited by a data size read from the extension that the first one found. Only GUIDs and
 * sizes are interpreted here; callers look an object up by GUID and read its contents themselves.
 */
#include "metadata/containers/asf/asf_layout.h"

#include "metadata/core/byte_view.h"
#include "metadata/tag_model.h"

namespace tw {

namespace {

/// The objects between `begin` and `end`, each within that range.
Result<std::vector<AsfObject>> readObjects(const ByteSource& source, std::uint64_t begin, std::uint64_t end) {
  std::vector<AsfObject> objects;
  for (std::uint64_t at = begin; at < end;) {
    // The loop keeps `at` below `end`, so the subtraction cannot wrap. Leftover bytes too few for
    // an object header fail the walk instead of being skipped.
    if (objects.size() == kAsfMaxObjects || end - at < kAsfObjectHeaderSize) return asfBadSize();
    auto head = source.read(at, kAsfObjectHeaderSize);
    if (!head) return std::unexpected(head.error());
    const ByteView view(*head);
    const std::uint64_t size = *view.u64le(16);
    // The lower bound makes every step advance, so a size of 0 cannot loop forever. Comparing with
    // `end - at` avoids the overflow that `at + size` could have with a huge size.
    if (size < kAsfObjectHeaderSize || size > end - at) return asfBadSize();
    AsfObject object;
    std::copy(head->begin(), head->begin() + 16, object.guid.begin());
    object.offset = at;
    object.size = size;
    objects.push_back(object);
    at += size;
  }
  return objects;
}

}  // namespace

std::unexpected<Error> asfBadSize() {
  return fail(ErrorKind::Damaged, errors::forType(AudioFileType::Asf, errors::kSizeMismatch));
}

// The pointer leads into `objects`, so it holds only while this header lives and that list is
// unchanged.
const AsfObject* AsfHeader::find(const AsfGuid& guid) const {
  for (const AsfObject& object : objects)
    if (object.is(guid)) return &object;
  return nullptr;
}

const AsfObject* AsfHeader::findInExtension(const AsfGuid& guid) const {
  for (const AsfObject& object : extensionObjects)
    if (object.is(guid)) return &object;
  return nullptr;
}

Result<AsfHeader> readAsfHeader(const ByteSource& source) {
  auto head = source.readUpTo(0, kAsfHeaderObjectSize);
  if (!head) return std::unexpected(head.error());
  const ByteView view(*head);
  // A short file gives fewer bytes than asked for, so the length is tested before the size field
  // is dereferenced.
  if (view.size() < kAsfHeaderObjectSize || !isGuidAt(view, 0, kAsfHeaderObject)) return asfBadSize();
  AsfHeader header;
  header.size = *view.u64le(16);
  if (header.size < kAsfHeaderObjectSize || header.size > source.size()) return asfBadSize();
  // Every tag object lies in the header: one read for it.
  source.prefetch(0, header.size);
  auto objects = readObjects(source, kAsfHeaderObjectSize, header.size);
  if (!objects) return std::unexpected(objects.error());
  header.objects = std::move(*objects);

  const AsfObject* extension = header.find(kAsfHeaderExtension);
  // A header without an extension is accepted; `extension` and its list stay empty.
  if (!extension) return header;
  if (extension->size < kAsfExtensionDataAt) return asfBadSize();
  // The data size is the last DWORD before the data, at 46 - 4 = 42 bytes into the object.
  auto sizeField = source.read(extension->offset + kAsfExtensionDataAt - 4, 4);
  if (!sizeField) return std::unexpected(sizeField.error());
  // The data size must agree with the object's; a reader takes the smaller.
  const std::uint64_t dataSize = *ByteView(*sizeField).u32le(0);
  // The size check above keeps this subtraction from wrapping. An extension of 100 bytes can
  // declare at most 54 bytes of data; if it declares fewer, the rest is not walked.
  if (dataSize > extension->size - kAsfExtensionDataAt) return asfBadSize();
  header.extension = *extension;
  const std::uint64_t dataAt = extension->offset + kAsfExtensionDataAt;
  auto inner = readObjects(source, dataAt, dataAt + dataSize);
  if (!inner) return std::unexpected(inner.error());
  header.extensionObjects = std::move(*inner);
  return header;
}

}  // namespace tw

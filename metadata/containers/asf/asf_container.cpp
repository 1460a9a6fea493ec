#include "metadata/containers/asf/asf_container.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "metadata/containers/asf/asf_layout.h"
#include "metadata/core/byte_view.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/room_reuse.h"
#include "metadata/tags/asf/asf_attributes.h"
#include "metadata/tags/asf/asf_convert.h"

namespace tw {

namespace {

// Fields of the Header Object, the File Properties Object and the header
// extension, from the start of each object.
constexpr std::uint64_t kHeaderCountAt = 24;
constexpr std::uint64_t kFileSizeAt = 40;
constexpr std::uint64_t kFlagsAt = 88;
constexpr std::uint32_t kBroadcastFlag = 1;
constexpr std::uint64_t kExtensionSizeAt = 16;
constexpr std::uint64_t kExtensionDataSizeAt = 42;
/// The largest header a save that keeps its size writes whole.
constexpr std::uint64_t kMaxHeaderRewrite = 4 << 20;

/// An object's bytes after its GUID and size, where the source holds them
/// or in `scratch`; the parsers copy what they keep.
Result<ByteView> bodyOf(const ByteSource& source, const AsfObject& object, ScratchBuffer& scratch) {
  return source.view(object.offset + kAsfObjectHeaderSize, object.size - kAsfObjectHeaderSize, scratch);
}

/// The records of the header extension's Metadata Library, none without one.
Result<std::vector<AsfAttribute>> libraryRecords(const ByteSource& source, const AsfHeader& header,
                                                 ScratchBuffer& scratch,
                                                 LibraryRecords which = LibraryRecords::All) {
  const AsfObject* library = header.findInExtension(kAsfMetadataLibrary);
  if (!library) return std::vector<AsfAttribute>{};
  auto body = bodyOf(source, *library, scratch);
  if (!body) return std::unexpected(body.error());
  return parseMetadataLibrary(*body, which);
}

Result<TagSet> readAsfTags(const ByteSource& source, AudioFileType type) {
  auto header = readAsfHeader(source);
  if (!header) return std::unexpected(header.error());
  TagSet set(type);
  const AsfObject* content = header->find(kAsfContentDescription);
  const AsfObject* extended = header->find(kAsfExtendedContentDescription);
  const bool hasLibrary = header->findInExtension(kAsfMetadataLibrary) != nullptr;
  if (!content && !extended && !hasLibrary) return set;

  ScratchBuffer scratch = ScratchBuffer::borrow();
  AsfContentDescription fields;
  if (content) {
    auto body = bodyOf(source, *content, scratch);
    if (!body) return std::unexpected(body.error());
    auto parsed = parseContentDescription(*body);
    if (!parsed) return std::unexpected(parsed.error());
    fields = std::move(*parsed);
  }
  std::vector<AsfAttribute> attributes;
  if (extended) {
    auto body = bodyOf(source, *extended, scratch);
    if (!body) return std::unexpected(body.error());
    auto parsed = parseExtendedContent(*body);
    if (!parsed) return std::unexpected(parsed.error());
    attributes = std::move(*parsed);
  }
  auto records = libraryRecords(source, *header, scratch);
  if (!records) return std::unexpected(records.error());
  set.insert(genericFromAsf(fields, attributes, *records));
  return set;
}

struct Edit {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Bytes bytes;
};

Bytes u64le(std::uint64_t value) { return ByteWriter().u64le(value).take(); }
Bytes u32le(std::uint32_t value) { return ByteWriter().u32le(value).take(); }

bool isTagObject(const AsfObject& object) {
  return object.is(kAsfContentDescription) || object.is(kAsfExtendedContentDescription) || object.is(kAsfPadding);
}

/// A Padding Object of `size` bytes in all.
Bytes padding(std::uint64_t size) {
  ByteWriter out(static_cast<std::size_t>(size));
  out.bytes(kAsfPadding).u64le(size).zeros(static_cast<std::size_t>(size - kAsfObjectHeaderSize));
  return out.take();
}

/// A Header Extension Object holding `objects`.
Bytes headerExtension(const Bytes& objects) {
  ByteWriter out(kAsfExtensionDataAt + objects.size());
  out.bytes(kAsfHeaderExtension).u64le(kAsfExtensionDataAt + objects.size()).bytes(kAsfReserved1).u16le(6);
  out.u32le(static_cast<std::uint32_t>(objects.size())).bytes(objects);
  return out.take();
}

Status writeAsfTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  if (tag.format != TagFormat::AsfAttributes) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  auto header = readAsfHeader(plan);
  if (!header) return std::unexpected(header.error());
  auto objects = asfFromGeneric(tag);
  if (!objects) return std::unexpected(objects.error());
  auto content = renderContentDescription(objects->content);
  if (!content) return std::unexpected(content.error());
  auto extended = renderExtendedContent(objects->extended);
  if (!extended) return std::unexpected(extended.error());

  // The Metadata Library keeps the records of single streams and other
  // languages, which are no part of the tag, and takes the large values.
  auto oldRecords = [&] {
    ScratchBuffer scratch = ScratchBuffer::borrow();
    return libraryRecords(plan, *header, scratch, LibraryRecords::OfStreamsAndLanguages);
  }();
  if (!oldRecords) return std::unexpected(oldRecords.error());
  std::vector<AsfAttribute> records = std::move(*oldRecords);
  for (AsfAttribute& record : objects->library) records.push_back(std::move(record));
  auto library = renderMetadataLibrary(records);
  if (!library) return std::unexpected(library.error());

  std::vector<Edit> edits;
  std::int64_t extensionGrowth = 0;
  Bytes newExtension;
  if (header->extension) {
    const AsfObject& extension = *header->extension;
    const AsfObject* oldLibrary = header->findInExtension(kAsfMetadataLibrary);
    const std::uint64_t oldSize = oldLibrary ? oldLibrary->size : 0;
    extensionGrowth = static_cast<std::int64_t>(library->size()) - static_cast<std::int64_t>(oldSize);
    if (extensionGrowth != 0 || oldLibrary) {
      const std::uint64_t dataEnd = header->extensionObjects.empty() ? extension.offset + kAsfExtensionDataAt
                                                                     : header->extensionObjects.back().end();
      edits.push_back(Edit{oldLibrary ? oldLibrary->offset : dataEnd, oldSize, std::move(*library)});
      const std::uint64_t newSize = extension.size + extensionGrowth;
      const std::uint64_t newDataSize = dataEnd - extension.offset - kAsfExtensionDataAt + extensionGrowth;
      if (newDataSize > std::numeric_limits<std::uint32_t>::max()) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
      edits.push_back(Edit{extension.offset + kExtensionSizeAt, 8, u64le(newSize)});
      edits.push_back(Edit{extension.offset + kExtensionDataSizeAt, 4, u32le(static_cast<std::uint32_t>(newDataSize))});
    }
  } else if (!library->empty()) {
    if (library->size() > std::numeric_limits<std::uint32_t>::max()) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    newExtension = headerExtension(*library);
  }

  // The tag's objects and the padding that ends the header are written as
  // one run in place of those that end it now; the same objects anywhere
  // else go.
  std::size_t tailBegin = header->objects.size();
  while (tailBegin > 0 && isTagObject(header->objects[tailBegin - 1])) --tailBegin;
  const std::uint64_t tailAt = tailBegin < header->objects.size() ? header->objects[tailBegin].offset : header->size;
  std::uint64_t removed = header->size - tailAt;
  std::uint64_t oldPadding = 0;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < header->objects.size(); ++i) {
    const AsfObject& object = header->objects[i];
    if (object.is(kAsfPadding)) oldPadding += object.size - kAsfObjectHeaderSize;
    if (!isTagObject(object)) {
      ++count;
    } else if (i < tailBegin) {
      edits.push_back(Edit{object.offset, object.size, {}});
      removed += object.size;
    }
  }
  Bytes tail;
  for (const Bytes* part : {&newExtension, &*content, &*extended}) {
    if (part->empty()) continue;
    tail.insert(tail.end(), part->begin(), part->end());
    ++count;
  }
  // The header keeps its size when the room left over can be a Padding
  // Object (or is none) that the padding rules let it keep; otherwise it
  // grows or shrinks, with the preferred padding as room for the next save.
  const std::int64_t room = static_cast<std::int64_t>(removed) - static_cast<std::int64_t>(tail.size()) - extensionGrowth;
  const auto headerSize = static_cast<std::int64_t>(kAsfObjectHeaderSize);
  std::uint64_t paddingSize = 0;
  if (room >= headerSize && mayKeepRoom(static_cast<std::uint64_t>(room - headerSize), oldPadding)) {
    paddingSize = static_cast<std::uint64_t>(room);
  } else if (room != 0) {
    const std::uint64_t preferred = newTagPadding(options.preferredPadding);
    if (preferred != 0) paddingSize = kAsfObjectHeaderSize + preferred;
  }
  if (paddingSize != 0) {
    const Bytes pad = padding(paddingSize);
    tail.insert(tail.end(), pad.begin(), pad.end());
    ++count;
  }
  const std::uint64_t newHeaderSize = header->size - removed + tail.size() + extensionGrowth;
  edits.push_back(Edit{tailAt, header->size - tailAt, std::move(tail)});
  edits.push_back(Edit{16, 8, u64le(newHeaderSize)});
  edits.push_back(Edit{kHeaderCountAt, 4, u32le(count)});

  // The File Properties give the file's size, unless the file is a broadcast.
  if (const AsfObject* properties = header->find(kAsfFileProperties); properties && properties->size >= kFlagsAt + 4) {
    auto flags = plan.read(properties->offset + kFlagsAt, 4);
    if (!flags) return std::unexpected(flags.error());
    if ((*ByteView(*flags).u32le(0) & kBroadcastFlag) == 0)
      edits.push_back(Edit{properties->offset + kFileSizeAt, 8, u64le(plan.size() - header->size + newHeaderSize)});
  }

  // At one offset, an insertion comes before a replacement, and of two
  // insertions the one recorded first (the Metadata Library, inside the
  // header extension) comes first.
  std::vector<std::size_t> order(edits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (edits[a].offset != edits[b].offset) return edits[a].offset < edits[b].offset;
    if (edits[a].length != edits[b].length) return edits[a].length < edits[b].length;
    return a < b;
  });

  // A header that keeps its size is written in place, so that no byte of the
  // file moves: each run of new bytes and of kept bytes that now sit
  // elsewhere replaces the same span of the old header, and the kept bytes
  // that stay where they were (the stream's objects, a cover the save does
  // not change) are not written again.
  if (newHeaderSize == header->size && header->size <= kMaxHeaderRewrite) {
    std::uint64_t at = 0;   // in the old header
    std::uint64_t out = 0;  // in the new one
    std::optional<std::uint64_t> runAt;
    Bytes run;
    auto finishRun = [&]() -> Status {
      if (!runAt) return {};
      // Both headers are back in step here, so the run covers the same span.
      const std::uint64_t runStart = *runAt;
      runAt.reset();
      return plan.replace(runStart, out - runStart, std::exchange(run, {}));
    };
    auto keep = [&](std::uint64_t end) -> Status {
      if (end == at) return {};
      if (at == out) {
        if (auto s = finishRun(); !s) return s;
      } else {
        auto kept = plan.read(at, end - at);
        if (!kept) return std::unexpected(kept.error());
        run.insert(run.end(), kept->begin(), kept->end());
      }
      out += end - at;
      at = end;
      return {};
    };
    for (std::size_t i : order) {
      if (auto s = keep(edits[i].offset); !s) return s;
      if (!runAt) runAt = out;
      run.insert(run.end(), edits[i].bytes.begin(), edits[i].bytes.end());
      out += edits[i].bytes.size();
      at = edits[i].offset + edits[i].length;
    }
    if (auto s = keep(header->size); !s) return s;
    return finishRun();
  }
  // Otherwise later offsets first, so the earlier ones still name the same bytes.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (auto ok = plan.replace(edits[*it].offset, edits[*it].length, std::move(edits[*it].bytes)); !ok) return ok;
  return {};
}

}  // namespace

const ContainerOps kAsfContainer{readAsfTags, writeAsfTag};

}  // namespace tw

#include "metadata/containers/matroska/matroska_container.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "metadata/containers/matroska/ebml.h"
#include "metadata/containers/matroska/matroska_layout.h"
#include "metadata/core/utf8.h"
#include "metadata/tags/matroska/matroska_tags.h"

namespace tw {

namespace {

namespace id = ebml::id;
using mkv::SeekEntry;
using mkv::SegmentLayout;
using mkv::TopElement;

/// A Void left where an element was is zeroed up to this length; beyond it
/// only its header is written and the old bytes stay as its content.
constexpr std::uint64_t kMaxZeroedVoid = 64 * 1024;

/// One change in the file as it stands: [offset, offset + length) becomes `bytes`.
struct Edit {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Bytes bytes;
};

/// The bytes from an element to the next element that is no Void: the room
/// it may be rewritten in. `atEnd` when nothing follows inside the Segment.
struct Slot {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool atEnd = false;
};

Slot slotOf(const SegmentLayout& layout, std::size_t index) {
  std::size_t next = index + 1;
  while (next < layout.elements.size() && layout.elements[next].header.id == id::kVoid) ++next;
  const std::uint64_t begin = layout.elements[index].header.offset;
  const bool atEnd = next == layout.elements.size();
  const std::uint64_t end = atEnd ? layout.end : layout.elements[next].header.offset;
  return {begin, end - begin, atEnd};
}

/// The element again with its size field one byte longer.
Bytes widened(const Bytes& element) {
  auto h = ebml::parseHeader(ByteView(element), 0, 0, element.size());
  Bytes out;
  ebml::writeId(out, h->id);
  ebml::writeSize(out, h->dataSize, h->sizeLength + 1u);
  out.insert(out.end(), element.begin() + h->headerLength, element.end());
  return out;
}

/// The first bytes of a Void of `length` bytes: the whole of it when short,
/// else its header alone (the bytes behind it become its content).
Bytes voidStart(std::uint64_t length) {
  if (length <= kMaxZeroedVoid) return ebml::voidElement(length);
  Bytes out{static_cast<std::uint8_t>(id::kVoid)};
  ebml::writeSize(out, length - 9, 8);
  return out;
}

/// An edit putting `element` at the start of `slot` and a Void in the rest;
/// nullopt when it does not fit.
std::optional<Edit> fitted(Bytes element, const Slot& slot) {
  if (element.size() > slot.length) return std::nullopt;
  std::uint64_t rest = slot.length - element.size();
  // A Void takes at least two bytes; one byte left goes into the size field.
  if (rest == 1) {
    element = widened(element);
    rest = 0;
  }
  Edit edit{slot.offset, 0, std::move(element)};
  if (rest > 0) {
    Bytes tail = voidStart(rest);
    edit.bytes.insert(edit.bytes.end(), tail.begin(), tail.end());
  }
  edit.length = edit.bytes.size();
  return edit;
}

Edit voided(const TopElement& element) {
  return {element.header.offset, element.length(), voidStart(element.length())};
}

/// The Title element of the Segment's Info, with the Voids behind it inside
/// Info: the room a new title has.
struct SegmentTitle {
  std::string text;
  Slot slot;
};

Result<std::optional<SegmentTitle>> readSegmentTitle(const ByteSource& source, const SegmentLayout& layout) {
  const TopElement* info = layout.first(id::kInfo);
  if (!info) return std::optional<SegmentTitle>{};
  auto data = mkv::readElementData(source, *info);
  if (!data) return std::unexpected(data.error());
  auto fields = ebml::children(ByteView(*data));
  if (!fields) return std::unexpected(fields.error());
  for (std::size_t i = 0; i < fields->size(); ++i) {
    const ebml::Element& f = (*fields)[i];
    if (f.header.id != id::kTitle) continue;
    std::uint64_t end = f.header.end();
    for (std::size_t j = i + 1; j < fields->size() && (*fields)[j].header.id == id::kVoid; ++j)
      end = (*fields)[j].header.end();
    const auto span = f.data.span();
    const auto nul = std::find(span.begin(), span.end(), std::uint8_t{0});
    SegmentTitle title{sanitizeUtf8(span.first(static_cast<std::size_t>(nul - span.begin()))),
                       {info->header.dataOffset() + f.header.offset, end - f.header.offset, false}};
    return std::optional<SegmentTitle>{std::move(title)};
  }
  return std::optional<SegmentTitle>{};
}

bool isTrackTitle(const TagItem& item) { return item.key.key == Key::TrackTitle && item.value.kind == ValueKind::Text; }

Result<GenericTag> readContent(const ByteSource& source, const SegmentLayout& layout, bool& any) {
  GenericTag tag(TagFormat::Matroska);
  for (const TopElement& e : layout.elements) {
    if (e.header.id != id::kTags && e.header.id != id::kAttachments) continue;
    any = true;
    auto data = mkv::readElementData(source, e);
    if (!data) return std::unexpected(data.error());
    auto ok = e.header.id == id::kTags ? readMatroskaTags(ByteView(*data), tag)
                                       : readMatroskaAttachments(ByteView(*data), tag);
    if (!ok) return std::unexpected(ok.error());
  }
  auto title = readSegmentTitle(source, layout);
  if (!title) return std::unexpected(title.error());
  if (*title && std::none_of(tag.items.begin(), tag.items.end(), isTrackTitle)) {
    any = true;
    TagItem item = TagItem::of(Key::TrackTitle, ItemValue::ofText((*title)->text));
    item.description = kSegmentTitleDescription;
    tag.items.push_back(std::move(item));
  }
  return tag;
}

/// The edit that gives Info's Title the tag's first track title: in its
/// place when it fits, else the old title becomes a Void (the tags hold the
/// new one). Nothing when it already reads so, or Info has no title.
Result<std::optional<Edit>> planSegmentTitle(const ByteSource& source, const SegmentLayout& layout,
                                             const GenericTag& tag) {
  auto title = readSegmentTitle(source, layout);
  if (!title) return std::unexpected(title.error());
  if (!*title) return std::optional<Edit>{};
  auto it = std::find_if(tag.items.begin(), tag.items.end(), isTrackTitle);
  if (it != tag.items.end() && it->value.text == (*title)->text) return std::optional<Edit>{};
  const Slot& slot = (*title)->slot;
  if (it != tag.items.end()) {
    Bytes element;
    ebml::writeString(element, id::kTitle, it->value.text);
    if (auto edit = fitted(std::move(element), slot)) return std::optional<Edit>{std::move(*edit)};
  }
  return std::optional<Edit>{Edit{slot.offset, slot.length, voidStart(slot.length)}};
}

Result<TagSet> readTagSet(const ByteSource& source, AudioFileType type) {
  auto layout = mkv::readSegmentIndex(source);
  if (!layout) return std::unexpected(layout.error());
  bool any = false;
  auto tag = readContent(source, *layout, any);
  if (!tag) return std::unexpected(tag.error());
  TagSet set(type);
  if (any) set.insert(std::move(*tag));
  return set;
}

/// Where one of the two elements goes: its edits, and its offset in the
/// file as it will be (none when it is gone).
struct Placement {
  std::uint32_t elementId = 0;
  std::optional<std::uint64_t> offset;
};

Bytes renderSeekHead(const std::vector<SeekEntry>& entries) {
  Bytes body;
  for (const SeekEntry& e : entries) {
    Bytes seek, idBytes;
    ebml::writeId(idBytes, e.elementId);
    ebml::writeElement(seek, id::kSeekId, idBytes);
    ebml::writeUnsigned(seek, id::kSeekPosition, e.position);
    ebml::writeElement(body, id::kSeek, seek);
  }
  Bytes out;
  ebml::writeElement(out, id::kSeekHead, body);
  return out;
}

/// The edits of every SeekHead whose entries change: the entries of the two
/// elements follow their placement, and the first SeekHead gains an entry
/// for an element that had none.
Status planSeekHeads(const ByteSource& source, const SegmentLayout& layout, const std::vector<Placement>& placed,
                     std::vector<Edit>& edits) {
  bool first = true;
  std::vector<bool> listed(placed.size(), false);
  std::vector<std::pair<std::size_t, std::vector<SeekEntry>>> heads;
  for (std::size_t i = 0; i < layout.elements.size(); ++i) {
    if (layout.elements[i].header.id != id::kSeekHead) continue;
    auto data = mkv::readElementData(source, layout.elements[i]);
    if (!data) return std::unexpected(data.error());
    auto entries = mkv::readSeekEntries(ByteView(*data));
    if (!entries) return std::unexpected(entries.error());
    for (std::size_t p = 0; p < placed.size(); ++p)
      for (const SeekEntry& e : *entries) listed[p] = listed[p] || e.elementId == placed[p].elementId;
    heads.emplace_back(i, std::move(*entries));
  }
  for (auto& [index, entries] : heads) {
    std::vector<SeekEntry> updated;
    for (const SeekEntry& e : entries) {
      auto p =
          std::find_if(placed.begin(), placed.end(), [&](const Placement& x) { return x.elementId == e.elementId; });
      if (p == placed.end()) {
        updated.push_back(e);
      } else if (p->offset) {
        updated.push_back({e.elementId, *p->offset - layout.dataStart()});
      }
    }
    if (first)
      for (std::size_t p = 0; p < placed.size(); ++p)
        if (!listed[p] && placed[p].offset)
          updated.push_back({placed[p].elementId, *placed[p].offset - layout.dataStart()});
    first = false;
    const bool same =
        updated.size() == entries.size() &&
        std::equal(updated.begin(), updated.end(), entries.begin(), [](const SeekEntry& a, const SeekEntry& b) {
          return a.elementId == b.elementId && a.position == b.position;
        });
    if (same) continue;
    auto edit = fitted(renderSeekHead(updated), slotOf(layout, index));
    if (!edit)
      return fail(ErrorKind::Unsupported,
                  errors::forType(AudioFileType::Matroska, "No room in the SeekHead for the moved tags"));
    edits.push_back(std::move(*edit));
  }
  return {};
}

Status writeMatroskaTag(EditPlan& plan, AudioFileType, const GenericTag& tag, const SaveOptions& options) {
  if (tag.format != TagFormat::Matroska) return fail(ErrorKind::Unsupported, errors::kUnsupportedTag);
  auto layoutRead = mkv::readSegmentLayout(plan);
  if (!layoutRead) return std::unexpected(layoutRead.error());
  const SegmentLayout& layout = *layoutRead;
  bool any = false;
  auto old = readContent(plan, layout, any);
  if (!old) return std::unexpected(old.error());

  struct Part {
    std::uint32_t elementId;
    Bytes bytes;
  };
  std::vector<Part> parts;
  // Attachments first: an element appended at the end stays last, where a
  // later save of the tags alone lets it grow in place.
  if (!sameMatroskaAttachments(*old, tag)) {
    auto rendered = renderMatroskaAttachments(tag);
    if (!rendered) return std::unexpected(rendered.error());
    parts.push_back({id::kAttachments, std::move(*rendered)});
  }
  if (!sameMatroskaTags(*old, tag)) parts.push_back({id::kTags, renderMatroskaTags(tag)});
  auto titleEdit = planSegmentTitle(plan, layout, tag);
  if (!titleEdit) return std::unexpected(titleEdit.error());
  if (parts.empty() && !*titleEdit) return {};

  const std::uint64_t padding = options.preferredPadding.value_or(0) >= 2 ? *options.preferredPadding : 0;
  std::vector<Edit> edits;
  if (*titleEdit) edits.push_back(std::move(**titleEdit));
  std::vector<Placement> placed;
  std::int64_t growth = 0;  // bytes the Segment gains
  Bytes appended;
  for (Part& part : parts) {
    Placement placement{part.elementId, std::nullopt};
    bool done = part.bytes.empty();
    for (std::size_t i = 0; i < layout.elements.size(); ++i) {
      if (layout.elements[i].header.id != part.elementId) continue;
      const Slot slot = slotOf(layout, i);
      if (!done && slot.atEnd && part.bytes.size() > slot.length) {
        // The last element grows in place, with the padding behind it.
        Bytes bytes = std::move(part.bytes);
        if (padding) {
          Bytes pad = ebml::voidElement(padding);
          bytes.insert(bytes.end(), pad.begin(), pad.end());
        }
        growth += static_cast<std::int64_t>(bytes.size()) - static_cast<std::int64_t>(slot.length);
        placement.offset = slot.offset;
        edits.push_back({slot.offset, slot.length, std::move(bytes)});
        done = true;
      } else if (!done) {
        if (auto edit = fitted(part.bytes, slot)) {
          placement.offset = slot.offset;
          edits.push_back(std::move(*edit));
          done = true;
          continue;
        }
        edits.push_back(voided(layout.elements[i]));
      } else {
        edits.push_back(voided(layout.elements[i]));
      }
    }
    if (!done) {
      placement.offset = layout.end + appended.size();  // corrected for growth below
      appended.insert(appended.end(), part.bytes.begin(), part.bytes.end());
      if (padding) {
        Bytes pad = ebml::voidElement(padding);
        appended.insert(appended.end(), pad.begin(), pad.end());
      }
    }
    placed.push_back(placement);
  }
  // Offsets at or past the end shift by what the last element grew.
  for (Placement& p : placed)
    if (p.offset && *p.offset >= layout.end) *p.offset += static_cast<std::uint64_t>(growth);
  growth += static_cast<std::int64_t>(appended.size());
  if (!appended.empty()) edits.push_back({layout.end, 0, std::move(appended)});

  if (auto ok = planSeekHeads(plan, layout, placed, edits); !ok) return ok;

  if (growth != 0 && !layout.segment.unknownSize()) {
    const std::uint64_t size = layout.segment.dataSize + static_cast<std::uint64_t>(growth);
    if (ebml::sizeLength(size) > layout.segment.sizeLength) return fail(ErrorKind::TooLarge, errors::kTooMuchData);
    Bytes field;
    ebml::writeSize(field, size, layout.segment.sizeLength);
    const std::uint64_t at = layout.segment.offset + layout.segment.headerLength - layout.segment.sizeLength;
    edits.push_back({at, field.size(), std::move(field)});
  }

  // Later offsets first, so that the earlier ones still name the same bytes.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
  for (Edit& edit : edits)
    if (auto ok = plan.replace(edit.offset, edit.length, std::move(edit.bytes)); !ok) return ok;
  return {};
}

}  // namespace

const ContainerOps kMatroskaContainer{readTagSet, writeMatroskaTag};

}  // namespace tw

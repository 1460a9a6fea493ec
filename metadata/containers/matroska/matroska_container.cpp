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

/// A SeekHead of the entries; `wide` gives every position eight bytes, so
/// that the entries can later take any position in the same bytes.
Bytes renderSeekHead(const std::vector<SeekEntry>& entries, bool wide = false) {
  Bytes body;
  for (const SeekEntry& e : entries) {
    Bytes seek, idBytes;
    ebml::writeId(idBytes, e.elementId);
    ebml::writeElement(seek, id::kSeekId, idBytes);
    if (wide) {
      Bytes position;
      for (int i = 7; i >= 0; --i) position.push_back(static_cast<std::uint8_t>(e.position >> (8 * i)));
      ebml::writeElement(seek, id::kSeekPosition, position);
    } else {
      ebml::writeUnsigned(seek, id::kSeekPosition, e.position);
    }
    ebml::writeElement(body, id::kSeek, seek);
  }
  Bytes out;
  ebml::writeElement(out, id::kSeekHead, body);
  return out;
}

bool sameEntries(const std::vector<SeekEntry>& a, const std::vector<SeekEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SeekEntry& x, const SeekEntry& y) {
    return x.elementId == y.elementId && x.position == y.position;
  });
}

/// The SeekHeads' part of a save: the edits of those rewritten in place, and
/// a second SeekHead for the end of the Segment when the first has no room.
struct SeekPlan {
  std::vector<Edit> edits;
  Bytes appended;
};

/// The first SeekHead with no room for its entries: a second SeekHead at the
/// end of the Segment (its data offset `position` from the Segment's data)
/// takes the entries of the moved elements, the first keeping the others and
/// gaining one entry for the second; failing that the second takes them all
/// and the first holds that one entry (RFC 9559 lets the first SeekHead point
/// to a second). The second's positions are eight bytes wide, so later saves
/// rewrite it in place.
std::optional<SeekPlan> splitSeekHead(const std::vector<SeekEntry>& updated, const std::vector<Placement>& placed,
                                      const Slot& slot, std::uint64_t position) {
  auto moved = [&](const SeekEntry& e) {
    return std::any_of(placed.begin(), placed.end(), [&](const Placement& p) { return p.elementId == e.elementId; });
  };
  std::vector<SeekEntry> kept, second;
  for (const SeekEntry& e : updated) (moved(e) ? second : kept).push_back(e);
  const SeekEntry link{id::kSeekHead, position};
  kept.push_back(link);
  for (auto [first, rest] : {std::pair{kept, second}, std::pair{std::vector<SeekEntry>{link}, updated}}) {
    if (rest.empty()) continue;
    if (auto edit = fitted(renderSeekHead(first), slot))
      return SeekPlan{{std::move(*edit)}, renderSeekHead(rest, true)};
  }
  return std::nullopt;
}

/// The SeekHeads whose entries change: the entries of the two elements
/// follow their placement, and the first SeekHead gains an entry for an
/// element that had none. A SeekHead other than the first left without
/// entries becomes a Void, and the entry pointing to it goes. `appendAt` is
/// where a second SeekHead would start, the Segment's end after the save.
Result<SeekPlan> planSeekHeads(const ByteSource& source, const SegmentLayout& layout,
                               const std::vector<Placement>& placed, std::uint64_t appendAt) {
  std::vector<bool> listed(placed.size(), false);
  struct Head {
    std::size_t index;
    std::vector<SeekEntry> entries, updated;
  };
  std::vector<Head> heads;
  for (std::size_t i = 0; i < layout.elements.size(); ++i) {
    if (layout.elements[i].header.id != id::kSeekHead) continue;
    auto data = mkv::readElementData(source, layout.elements[i]);
    if (!data) return std::unexpected(data.error());
    auto entries = mkv::readSeekEntries(ByteView(*data));
    if (!entries) return std::unexpected(entries.error());
    for (std::size_t p = 0; p < placed.size(); ++p)
      for (const SeekEntry& e : *entries) listed[p] = listed[p] || e.elementId == placed[p].elementId;
    heads.push_back({i, std::move(*entries), {}});
  }
  SeekPlan plan;
  if (heads.empty()) return plan;
  for (Head& head : heads) {
    for (const SeekEntry& e : head.entries) {
      auto p =
          std::find_if(placed.begin(), placed.end(), [&](const Placement& x) { return x.elementId == e.elementId; });
      if (p == placed.end()) {
        head.updated.push_back(e);
      } else if (p->offset) {
        head.updated.push_back({e.elementId, *p->offset - layout.dataStart()});
      }
    }
  }
  Head& first = heads.front();
  // Entries for elements no SeekHead lists go to the first, or to the last
  // when the first has no room for them.
  std::vector<SeekEntry> withAdded = first.updated;
  for (std::size_t p = 0; p < placed.size(); ++p)
    if (!listed[p] && placed[p].offset)
      withAdded.push_back({placed[p].elementId, *placed[p].offset - layout.dataStart()});
  if (heads.size() == 1 || sameEntries(withAdded, first.entries) ||
      fitted(renderSeekHead(withAdded), slotOf(layout, first.index))) {
    first.updated = std::move(withAdded);
  } else {
    Head& last = heads.back();
    last.updated.insert(last.updated.end(), withAdded.begin() + static_cast<std::ptrdiff_t>(first.updated.size()),
                        withAdded.end());
  }
  // A SeekHead the first points to whose entries now fit into the first
  // (a clear took the moved elements' entries out) goes back into it.
  for (Head& head : heads) {
    if (&head == &first || head.updated.empty()) continue;
    const std::uint64_t position = layout.elements[head.index].header.offset - layout.dataStart();
    std::vector<SeekEntry> merged;
    for (const SeekEntry& e : first.updated)
      if (e.elementId != id::kSeekHead || e.position != position) merged.push_back(e);
    if (merged.size() == first.updated.size()) continue;
    merged.insert(merged.end(), head.updated.begin(), head.updated.end());
    if (!fitted(renderSeekHead(merged), slotOf(layout, first.index))) continue;
    first.updated = std::move(merged);
    head.updated.clear();
  }
  std::vector<std::uint64_t> emptied;
  for (const Head& head : heads)
    if (&head != &first && head.updated.empty() && !head.entries.empty())
      emptied.push_back(layout.elements[head.index].header.offset - layout.dataStart());
  std::erase_if(first.updated, [&](const SeekEntry& e) {
    return e.elementId == id::kSeekHead && std::find(emptied.begin(), emptied.end(), e.position) != emptied.end();
  });
  for (Head& head : heads) {
    if (sameEntries(head.updated, head.entries)) continue;
    const TopElement& element = layout.elements[head.index];
    if (head.updated.empty() && &head != &first) {
      plan.edits.push_back(voided(element));
      continue;
    }
    const Slot slot = slotOf(layout, head.index);
    if (auto edit = fitted(renderSeekHead(head.updated), slot)) {
      plan.edits.push_back(std::move(*edit));
      continue;
    }
    if (&head == &first && heads.size() == 1)
      if (auto split = splitSeekHead(head.updated, placed, slot, appendAt - layout.dataStart())) {
        plan.edits.push_back(std::move(split->edits.front()));
        plan.appended = std::move(split->appended);
        continue;
      }
    return fail(ErrorKind::Unsupported,
                errors::forType(AudioFileType::Matroska, "No room in the SeekHead for the moved tags"));
  }
  return plan;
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

  auto seekPlan = planSeekHeads(plan, layout, placed, layout.end + static_cast<std::uint64_t>(growth));
  if (!seekPlan) return std::unexpected(seekPlan.error());
  for (Edit& edit : seekPlan->edits) edits.push_back(std::move(edit));
  appended.insert(appended.end(), seekPlan->appended.begin(), seekPlan->appended.end());
  growth += static_cast<std::int64_t>(seekPlan->appended.size());
  if (!appended.empty()) edits.push_back({layout.end, 0, std::move(appended)});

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

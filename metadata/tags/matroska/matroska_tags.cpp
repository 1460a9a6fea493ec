/*
 * Converts Matroska Tags and Attachments elements to a GenericTag and back. Reading turns plain
 * SimpleTags into text items whose identifiers carry the level, splits number pairs in two, takes
 * a cover as a picture, and copies tags and attachments that don't fit this form whole as kept
 * entries. Writing regroups items by level, adds kept SimpleTags to the matching group, and puts
 * whole Tag and AttachedFile entries last. Item descriptions link the two directions: they mark
 * split pairs and the Segment title, so code that changes a description also changes what is
 * written.
 */
#include "metadata/tags/matroska/matroska_tags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <utility>
#include <vector>

#include "metadata/containers/matroska/ebml.h"
#include "metadata/core/ascii.h"
#include "metadata/core/decimal.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/keys.h"

namespace tw {

namespace {

namespace id = ebml::id;

/// The UIDs a Targets element may aim a Tag with: track, edition, chapter, attachment.
constexpr std::array kTargetUids{0x63C5u, 0x63C9u, 0x63C4u, 0x63C6u};

/// The level names the tagging specification gives for audio, written as
/// the TargetType beside the level so that readers showing the type (as
/// ffprobe does, "ALBUM/TITLE") tell the levels apart.
std::string_view targetTypeName(std::uint64_t level) {
  // An empty result tells appendTag to write the level without a TargetType; a level such as 35
  // still keeps its number.
  switch (level) {
    case 70:
      return "COLLECTION";
    case 60:
      return "VOLUME";
    case 50:
      return "ALBUM";
    case 40:
      return "PART";
    case 30:
      return "TRACK";
    case 20:
      return "SUBTRACK";
    case 10:
      return "SHOT";
    default:
      return {};
  }
}

/// A UTF-8 string element's text up to its first NUL, ill-formed sequences
/// replaced by U+FFFD.
std::string utf8Text(ByteView data) {
  const auto span = data.span();
  // Without a NUL the search ends at span.end(), so the whole text is taken.
  const auto nul = std::find(span.begin(), span.end(), std::uint8_t{0});
  return sanitizeUtf8(span.first(static_cast<std::size_t>(nul - span.begin())));
}

// No level gives an empty prefix, which stays distinct from level 0, whose prefix is "0".
std::string groupPrefix(std::optional<std::uint64_t> level) { return level ? std::to_string(*level) : std::string(); }

/// "3/12": a number and a total, both decimal.
std::optional<std::pair<std::uint32_t, std::uint32_t>> splitPair(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto number = parseDecimal<std::uint32_t>(text.substr(0, slash));
  auto total = parseDecimal<std::uint32_t>(text.substr(slash + 1));
  // Both halves must parse, so "3/" or "A/12" is no pair and the caller keeps the text as a single
  // item.
  if (!number || !total) return std::nullopt;
  return std::pair{*number, *total};
}

// Every key but TrackNumber maps to DiscTotal, so callers check isNumberKey first.
Key totalKeyOf(Key number) { return number == Key::TrackNumber ? Key::TrackTotal : Key::DiscTotal; }

bool isNumberKey(Key key) { return key == Key::TrackNumber || key == Key::DiscNumber; }

/// A track or disc number of "3/12" as the number and the total items;
/// false when the text is no such pair.
bool addPair(GenericTag& tag, const ItemKey& key, const std::string& identifier, const std::string& text) {
  if (!isNumberKey(key.key)) return false;
  auto pair = splitPair(text);
  if (!pair) return false;
  // For "3/12" this adds the number "3", described as "3/12" and keyed with the identifier as
  // read, then the total "12" with the split marker. matroskaPairTotalAsRead needs all of these to
  // recognise an untouched pair, so none of them may be dropped.
  TagItem number = TagItem::of(ItemKey(key.key, identifier), ItemValue::ofText(std::to_string(pair->first)));
  number.description = text;
  tag.items.push_back(std::move(number));
  TagItem total = TagItem::of(totalKeyOf(key.key), ItemValue::ofText(std::to_string(pair->second)));
  total.description = kSplitPartsDescription;
  tag.items.push_back(std::move(total));
  return true;
}

/// Checks the SimpleTags nested in a SimpleTag down to the depth bound.
Status checkNested(ByteView data, std::size_t depth) {
  // Testing the depth before parsing the children bounds the recursion, however deeply the input
  // nests.
  if (depth > ebml::kMaxSimpleTagDepth) return std::unexpected(ebml::badSize());
  auto fields = ebml::children(data);
  if (!fields) return std::unexpected(fields.error());
  for (const ebml::Element& e : *fields)
    if (e.header.id == id::kSimpleTag)
      if (auto ok = checkNested(e.data, depth + 1); !ok) return ok;
  return {};
}

/// Reads one SimpleTag of the group `prefix`: an item when it is a plain
/// name and string, else a kept entry.
Status readSimpleTag(const ebml::Element& simple, const std::string& prefix, GenericTag& tag) {
  auto fields = ebml::children(simple.data);
  if (!fields) return std::unexpected(fields.error());
  // Both stay unset until their element is seen, which separates a missing TagString from an empty
  // one. If a field repeats, the last one wins.
  std::optional<std::string> name, value;
  bool plain = true;
  for (const ebml::Element& f : *fields) {
    switch (f.header.id) {
      case id::kTagName:
        name = ebml::stringValue(f.data);
        break;
      case id::kTagString:
        value = utf8Text(f.data);
        break;
      // mkvmerge names the language of every SimpleTag both ways.
      case id::kTagLanguage:
      case id::kTagLanguageBcp47:
        // Any language but "und" clears the flag, because a text item has no place for it and
        // writing the item would lose it.
        plain = plain && ebml::stringValue(f.data) == "und";
        break;
      case id::kTagDefault:
        // Only an explicit 1 counts as plain; a value that can't be read compares unequal and so
        // keeps the SimpleTag whole.
        plain = plain && ebml::unsignedValue(f.data) == 1;
        break;
      case id::kVoid:
      case id::kCrc32:
        break;
      case id::kSimpleTag:
        // The enclosing SimpleTag is at depth 1, so its nested one starts at 2.
        if (auto ok = checkNested(f.data, 2); !ok) return ok;
        plain = false;
        break;
      default:
        plain = false;
        break;
    }
  }
  // An empty value still makes an item, but a missing value or an empty name sends the SimpleTag
  // to the kept entries.
  if (plain && name && !name->empty() && value) {
    const std::string identifier = prefix.empty() ? *name : prefix + "/" + *name;
    ItemKey key = keyFor(TagFormat::Matroska, identifier);
    if (!addPair(tag, key, identifier, *value))
      tag.items.push_back(TagItem::of(std::move(key), ItemValue::ofText(std::move(*value))));
  } else {
    // The whole element is copied, header included, so the renderer can append it unchanged. The
    // prefix in the ID, as in "SimpleTag:30", is what later leads it back to its level.
    tag.keptEntries.push_back(KeptEntry{std::string(kKeptMatroskaSimpleTag) + prefix, 0, simple.whole.copy()});
  }
  return {};
}

Status readTag(const ebml::Element& element, GenericTag& tag) {
  auto parts = ebml::children(element.data);
  if (!parts) return std::unexpected(parts.error());
  std::optional<std::uint64_t> level;
  bool typed = false, aimed = false;
  // Targets are read in a pass of their own, so the level is known before any SimpleTag is
  // converted, even when Targets come after them.
  for (const ebml::Element& p : *parts) {
    if (p.header.id != id::kTargets) continue;
    auto targets = ebml::children(p.data);
    if (!targets) return std::unexpected(targets.error());
    for (const ebml::Element& t : *targets) {
      // A level value that can't be read counts as the default, 50. With several levels, the last
      // one applies.
      if (t.header.id == id::kTargetTypeValue) level = ebml::unsignedValue(t.data).value_or(50);
      if (t.header.id == id::kTargetType) typed = true;
      // A UID of 0 aims at everything, as no UID does.
      if (std::find(kTargetUids.begin(), kTargetUids.end(), t.header.id) != kTargetUids.end() &&
          ebml::unsignedValue(t.data).value_or(1) != 0)
        aimed = true;
    }
  }
  // This check runs before the aimed test because a Tag kept whole never reaches readSimpleTag,
  // yet its nesting must obey the same bound.
  for (const ebml::Element& p : *parts)
    if (p.header.id == id::kSimpleTag)
      if (auto ok = checkNested(p.data, 1); !ok) return ok;
  if (aimed) {
    tag.keptEntries.push_back(KeptEntry{std::string(kKeptMatroskaTag), 0, element.whole.copy()});
    return {};
  }
  // A type without a level is the default level, 50.
  if (!level && typed) level = 50;
  const std::string prefix = groupPrefix(level);
  for (const ebml::Element& p : *parts)
    if (p.header.id == id::kSimpleTag)
      if (auto ok = readSimpleTag(p, prefix, tag); !ok) return ok;
  return {};
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // The size test comes first so that a text shorter than the prefix is rejected without being
  // cut.
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

/// The file name extension of a picture's media type.
std::string extensionOf(const std::string& mediaType) {
  if (mediaType == "image/jpeg") return "jpg";
  if (mediaType == "image/tiff") return "tif";
  const auto slash = mediaType.find('/');
  // The subtype serves as the extension: "image/png" gives "png". A type ending in its slash
  // leaves nothing, hence "bin".
  std::string ext = slash == std::string::npos ? mediaType : mediaType.substr(slash + 1);
  return ext.empty() ? "bin" : ext;
}

/// A FileUID from the data, so that writing the same cover twice gives the
/// same bytes (FNV-1a; never 0, which the format forbids).
std::uint64_t fileUid(ByteSpan data) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The product is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
  for (std::uint8_t b : data) hash = (hash ^ b) * 0x100000001b3ull;
  return hash == 0 ? 1 : hash;
}

void appendTag(Bytes& tags, std::optional<std::uint64_t> level, const Bytes& simpleTags) {
  Bytes targets;
  if (level) {
    ebml::writeUnsigned(targets, id::kTargetTypeValue, *level);
    if (auto type = targetTypeName(*level); !type.empty()) ebml::writeString(targets, id::kTargetType, type);
  }
  Bytes body;
  // Targets are written even when empty, so the untargeted group reads back without a level
  // instead of gaining the default one.
  ebml::writeElement(body, id::kTargets, targets);
  body.insert(body.end(), simpleTags.begin(), simpleTags.end());
  ebml::writeElement(tags, id::kTag, body);
}

const TagPicture* frontCover(const GenericTag& tag) {
  // The first picture of type 3 wins; the pointer refers into the tag and lasts only while its
  // pictures are left alone.
  for (const TagPicture& p : tag.pictures)
    if (p.pictureType == 3) return &p;
  return nullptr;
}

bool isTagsEntry(const KeptEntry& e) { return e.id == kKeptMatroskaTag || e.id.starts_with(kKeptMatroskaSimpleTag); }

}  // namespace

MatroskaName splitMatroskaIdentifier(std::string_view identifier) {
  const auto slash = identifier.find('/');
  // At most 19 digits are accepted, since any such number fits in 64 bits. A leading slash means
  // there is no level to parse.
  if (slash == std::string_view::npos || slash == 0 || slash > 19) return {std::nullopt, identifier};
  std::uint64_t level = 0;
  auto [end, error] = std::from_chars(identifier.data(), identifier.data() + slash, level);
  // The digits must reach right up to the slash: "AC/DC" and "30x/TITLE" stay whole as names
  // without a level.
  if (error != std::errc() || end != identifier.data() + slash) return {std::nullopt, identifier};
  // Only the first slash separates, so "30/A/B" gives the name "A/B". The name is a view into the
  // argument, which must outlive it.
  return {level, identifier.substr(slash + 1)};
}

Status readMatroskaTags(ByteView tagsData, GenericTag& tag) {
  auto elements = ebml::children(tagsData);
  if (!elements) return std::unexpected(elements.error());
  // Items are added as each Tag is read, so a failure in a later Tag leaves those of the earlier
  // ones in `tag`.
  for (const ebml::Element& e : *elements)
    if (e.header.id == id::kTag)
      if (auto ok = readTag(e, tag); !ok) return ok;
  return {};
}

Status readMatroskaAttachments(ByteView attachmentsData, GenericTag& tag) {
  auto files = ebml::children(attachmentsData);
  if (!files) return std::unexpected(files.error());
  // Only the first matching file becomes the picture; later ones named "cover.*" fall through to
  // the kept entries and survive a save.
  bool haveCover = false;
  for (const ebml::Element& file : *files) {
    if (file.header.id != id::kAttachedFile) continue;
    auto fields = ebml::children(file.data);
    if (!fields) return std::unexpected(fields.error());
    std::string name, mediaType;
    std::optional<std::string> description;
    std::optional<ByteView> data;
    for (const ebml::Element& f : *fields) {
      if (f.header.id == id::kFileName) name = ebml::stringValue(f.data);
      if (f.header.id == id::kFileMediaType) mediaType = ebml::stringValue(f.data);
      if (f.header.id == id::kFileDescription) description = utf8Text(f.data);
      if (f.header.id == id::kFileData) data = f.data;
    }
    // The file name is matched without regard to case, so "Cover.JPG" qualifies, but the media
    // type must begin with lower-case "image/".
    if (!haveCover && data && startsWithIgnoringCase(name, "cover.") && mediaType.starts_with("image/")) {
      haveCover = true;
      TagPicture picture;
      picture.pictureType = 3;
      picture.mimeType = PictureMimeType::fromText(mediaType);
      picture.description = std::move(description);
      picture.data = data->copy();
      tag.pictures.push_back(std::move(picture));
    } else {
      tag.keptEntries.push_back(KeptEntry{std::string(kKeptMatroskaAttachment), 0, file.whole.copy()});
    }
  }
  return {};
}

Bytes renderMatroskaTags(const GenericTag& tag) {
  // Groups by level, in the order they first appear; the untargeted group
  // has no level.
  std::vector<std::pair<std::optional<std::uint64_t>, Bytes>> groups;
  // The reference points into the vector, and a call that adds a level may move its elements, so
  // use it before asking for another group.
  auto group = [&](std::optional<std::uint64_t> level) -> Bytes& {
    for (auto& [l, bytes] : groups)
      if (l == level) return bytes;
    return groups.emplace_back(level, Bytes()).second;
  };
  // The totals that pairs written back as read cover.
  std::vector<const TagItem*> covered;
  for (const TagItem& item : tag.items)
    if (const TagItem* total = matroskaPairTotalAsRead(tag, item)) covered.push_back(total);
  for (const TagItem& item : tag.items) {
    // The Segment title lives outside the Tags element, so writing it here would store it twice.
    if (item.value.kind != ValueKind::Text || item.description == kSegmentTitleDescription) continue;
    if (std::find(covered.begin(), covered.end(), &item) != covered.end()) continue;
    // An item keeps its own identifier only if the key table still maps that to its key. The
    // description must also be empty unless the pair is untouched: if "3/12" has its total changed
    // to 13, the number leaves its old name and both go to their standard places.
    const bool asRead = matroskaPairTotalAsRead(tag, item) != nullptr;
    // A pair left as read, or put back for a patch, keeps its name and level.
    auto identifier = (asRead || item.description.empty()) && !item.key.identifier.empty() &&
                              keyFor(TagFormat::Matroska, item.key.identifier) == item.key
                          ? std::optional<std::string>(item.key.identifier)
                          : identifierFor(item.key, TagFormat::Matroska, OtherKeys::OwnText);
    if (!identifier) continue;
    const MatroskaName split = splitMatroskaIdentifier(*identifier);
    // An identifier such as "30/" has a level but no name, and a SimpleTag needs one.
    if (split.name.empty()) continue;
    Bytes simple;
    ebml::writeString(simple, id::kTagName, split.name);
    // An untouched pair is written from its description, "3/12", and not from its value, "3"; its
    // total was skipped above.
    ebml::writeString(simple, id::kTagString, asRead ? item.description : item.value.text);
    ebml::writeElement(group(split.level), id::kSimpleTag, simple);
  }
  // Kept SimpleTags join the group of their level after its items, so one level doesn't end up in
  // two Tag elements. A level holding only kept entries gets a group of its own.
  for (const KeptEntry& kept : tag.keptEntries) {
    if (!kept.id.starts_with(kKeptMatroskaSimpleTag)) continue;
    const auto prefix = std::string_view(kept.id).substr(kKeptMatroskaSimpleTag.size());
    // The added "/x" gives the splitter the form it expects: "30" becomes "30/x" and yields level
    // 30. Only the level may be used, as the name points into a temporary string.
    const MatroskaName split = splitMatroskaIdentifier(std::string(prefix) + "/x");
    Bytes& bytes = group(prefix.empty() ? std::nullopt : split.level);
    bytes.insert(bytes.end(), kept.data.begin(), kept.data.end());
  }
  Bytes body;
  for (const auto& [level, simpleTags] : groups) appendTag(body, level, simpleTags);
  for (const KeptEntry& kept : tag.keptEntries)
    if (kept.id == kKeptMatroskaTag) body.insert(body.end(), kept.data.begin(), kept.data.end());
  if (body.empty()) return {};
  Bytes out;
  ebml::writeElement(out, id::kTags, body);
  return out;
}

Result<Bytes> renderMatroskaAttachments(const GenericTag& tag) {
  Bytes body;
  if (const TagPicture* cover = frontCover(tag)) {
    // Without a media type neither FileMediaType nor the extension can be written, so the whole
    // render fails instead of dropping the cover.
    if (!cover->mimeType) return fail(ErrorKind::UnsupportedPicture, errors::kUnsupportedPicture);
    const std::string mediaType = cover->mimeType->text();
    Bytes file;
    if (cover->description) ebml::writeString(file, id::kFileDescription, *cover->description);
    ebml::writeString(file, id::kFileName, "cover." + extensionOf(mediaType));
    ebml::writeString(file, id::kFileMediaType, mediaType);
    ebml::writeElement(file, id::kFileData, cover->data);
    // The UID depends on the picture data alone, so a changed description or media type leaves it
    // as it was.
    ebml::writeUnsigned(file, id::kFileUid, fileUid(cover->data));
    ebml::writeElement(body, id::kAttachedFile, file);
  }
  for (const KeptEntry& kept : tag.keptEntries)
    if (kept.id == kKeptMatroskaAttachment) body.insert(body.end(), kept.data.begin(), kept.data.end());
  if (body.empty()) return Bytes{};
  Bytes out;
  ebml::writeElement(out, id::kAttachments, body);
  return out;
}

const TagItem* matroskaPairTotalAsRead(const GenericTag& tag, const TagItem& number) {
  if (number.description.empty() || number.key.identifier.empty() || number.value.kind != ValueKind::Text ||
      !isNumberKey(number.key.key))
    return nullptr;
  auto pair = splitPair(number.description);
  // Compared in the form addPair produced: "03/12" was split into "3", and "3" still matches here.
  // A number edited to "4" doesn't, so the pair is no longer as read.
  if (!pair || std::to_string(pair->first) != number.value.text) return nullptr;
  const Key totalKey = totalKeyOf(number.key.key);
  // Only the first text total of the key is considered. If another total was put before the split
  // one, the pair counts as changed.
  auto total = std::find_if(tag.items.begin(), tag.items.end(), [&](const TagItem& item) {
    return item.key.key == totalKey && item.value.kind == ValueKind::Text;
  });
  if (total == tag.items.end() || total->description != kSplitPartsDescription ||
      total->value.text != std::to_string(pair->second))
    return nullptr;
  // The result points into tag.items, so adding or removing items invalidates it.
  return &*total;
}

void restoreMatroskaPairs(GenericTag& tag) {
  std::vector<const TagItem*> covered;
  // This loop changes items only in place, which keeps the collected pointers valid; the totals
  // are taken out afterwards.
  for (TagItem& item : tag.items) {
    const TagItem* total = matroskaPairTotalAsRead(tag, item);
    if (!total) continue;
    covered.push_back(total);
    // The text as read moves back into the value and the description is left empty, so "3"
    // described as "3/12" becomes a plain "3/12" that renders under its own identifier.
    item.value.text = std::exchange(item.description, std::string());
  }
  std::vector<TagItem> kept;
  for (TagItem& item : tag.items)
    if (std::find(covered.begin(), covered.end(), &item) == covered.end()) kept.push_back(std::move(item));
  tag.items = std::move(kept);
}

bool sameMatroskaTags(const GenericTag& a, const GenericTag& b) {
  // The comparison runs on reduced copies, so a changed picture, attachment or Segment title
  // doesn't make the Tags content count as different.
  GenericTag x(TagFormat::Matroska), y(TagFormat::Matroska);
  auto tagsItem = [](const TagItem& item) { return item.description != kSegmentTitleDescription; };
  std::copy_if(a.items.begin(), a.items.end(), std::back_inserter(x.items), tagsItem);
  std::copy_if(b.items.begin(), b.items.end(), std::back_inserter(y.items), tagsItem);
  for (const KeptEntry& e : a.keptEntries)
    if (isTagsEntry(e)) x.keptEntries.push_back(e);
  for (const KeptEntry& e : b.keptEntries)
    if (isTagsEntry(e)) y.keptEntries.push_back(e);
  return readsTheSame(x, y);
}

bool sameMatroskaAttachments(const GenericTag& a, const GenericTag& b) {
  GenericTag x(TagFormat::Matroska), y(TagFormat::Matroska);
  // Only the first front cover is compared, matching what the renderer stores; changes to other
  // pictures don't count.
  if (const TagPicture* p = frontCover(a)) x.pictures.push_back(*p);
  if (const TagPicture* p = frontCover(b)) y.pictures.push_back(*p);
  for (const KeptEntry& e : a.keptEntries)
    if (e.id == kKeptMatroskaAttachment) x.keptEntries.push_back(e);
  for (const KeptEntry& e : b.keptEntries)
    if (e.id == kKeptMatroskaAttachment) y.keptEntries.push_back(e);
  return readsTheSame(x, y);
}

}  // namespace tw

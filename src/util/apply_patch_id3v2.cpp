// A property written as ID3v2.4 frames, UTF-8 text, one frame per key with
// its values NUL-separated where the frame holds a list; comments, lyrics
// and links one frame per value. The frames are built here and held as kept
// entries, so the tag's writer stores them exactly as built.
#include <algorithm>

#include "metadata/core/ascii.h"
#include "metadata/core/byte_writer.h"
#include "metadata/core/utf8.h"
#include "metadata/keys/keys.h"
#include "metadata/keys/property_keys.h"
#include "metadata/tags/id3v2/id3v2_ids.h"
#include "metadata/tags/id3v2/id3v2_text.h"
#include "src/util/apply_patch.h"
#include "src/util/metadata_from_tag.h"

namespace tw {

namespace {

constexpr std::uint8_t kUtf8 = static_cast<std::uint8_t>(Id3v2Encoding::Utf8);

void addFrame(GenericTag& tag, std::string id, Bytes body) {
  tag.keptEntries.push_back(KeptEntry{std::move(id), 0, std::move(body)});
}

void addTextFrame(GenericTag& tag, std::string id, const std::vector<std::string>& values) {
  addFrame(tag, std::move(id), ByteWriter().u8(kUtf8).text(joinedWithNuls(values)).take());
}

void addUserTextFrame(GenericTag& tag, std::string_view description, const std::vector<std::string>& values) {
  addFrame(tag, "TXXX", ByteWriter().u8(kUtf8).text(description).u8(0).text(joinedWithNuls(values)).take());
}

/// COMM and USLT: encoding, language "XXX", description, text.
void addDescribedFrames(GenericTag& tag, std::string id, std::string_view description,
                        const std::vector<std::string>& values) {
  for (const std::string& value : values)
    addFrame(tag, id, ByteWriter().u8(kUtf8).text("XXX").text(description).u8(0).text(value).take());
}

/// URLs are Latin-1; a value that is not cannot be a link.
void addUrlFrames(GenericTag& tag, std::string id, const std::string* description,
                  const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    auto url = utf8ToLatin1(value);
    if (!url) continue;
    ByteWriter body;
    if (description) body.u8(kUtf8).text(*description).u8(0);
    addFrame(tag, id, body.text(*url).take());
  }
}

/// A text or URL frame named by its own ID, as read.
bool isFrameIdKey(std::string_view key) {
  if (key.size() != 4 || key == "TXXX" || key == "WXXX") return false;
  if (key.front() != 'T' && key.front() != 'W') return false;
  return std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

/// The part after "PREFIX:" of a key, or none.
std::optional<std::string_view> suffixAfter(std::string_view key, std::string_view prefix) {
  if (key.size() <= prefix.size() + 1 || !key.starts_with(prefix) || key[prefix.size()] != ':') return std::nullopt;
  return key.substr(prefix.size() + 1);
}

/// Replaces the pairs of one role (or every instrument matching `role`) in the
/// TIPL or TMCL list; the list is written again as one frame.
void replacePeople(GenericTag& tag, std::string_view frameId, std::string_view role,
                   const std::vector<std::string>& names, bool instrument) {
  auto pairs = id3v2PeoplePairs(tag, frameId);
  std::erase_if(pairs,
                [&](const auto& pair) { return instrument ? asciiUpper(pair.first) == role : pair.first == role; });
  for (const std::string& name : names) pairs.emplace_back(std::string(role), name);
  std::erase_if(tag.items,
                [&](const TagItem& item) { return item.key.key == Key::Other && item.key.identifier == frameId; });
  std::erase_if(tag.keptEntries, [&](const KeptEntry& kept) { return kept.id == frameId; });
  if (pairs.empty()) return;
  std::vector<std::string> flat;
  for (auto& [r, n] : pairs) {
    flat.push_back(std::move(r));
    flat.push_back(std::move(n));
  }
  addTextFrame(tag, std::string(frameId), flat);
}

/// The frame an item is written as: its frame ID, and the description of a
/// user frame; none for the halves of a number pair and binary items, which
/// the tag's writer handles.
struct ItemFrame {
  std::string id;
  std::string description;
};

std::optional<ItemFrame> frameOf(const TagItem& item) {
  if (item.value.kind == ValueKind::Bytes) return std::nullopt;
  const Key key = item.key.key;
  if (key == Key::TrackNumber || key == Key::TrackTotal || key == Key::DiscNumber || key == Key::DiscTotal)
    return std::nullopt;
  if (key == Key::Comment) return ItemFrame{"COMM", item.description};
  auto identifier = identifierFor(item.key, TagFormat::Id3v2, OtherKeys::OwnText);
  if (!identifier) return std::nullopt;
  if (utf8Length(*identifier) != 4)
    return ItemFrame{item.value.kind == ValueKind::Url ? "WXXX" : "TXXX", std::move(*identifier)};
  if (*identifier == "USLT") return ItemFrame{"USLT", item.description};
  if (!isValidFrameId(*identifier)) return std::nullopt;
  return ItemFrame{std::move(*identifier), {}};
}

}  // namespace

void freezeId3v2Items(GenericTag& tag) {
  // The writer makes one frame of each item, which splits a list frame
  // (TPE1 "A\0B", a TIPL role list) into frames of one value and drops the
  // language and description of comments. Frames built here keep them.
  std::vector<TagItem> kept;
  std::vector<std::pair<ItemFrame, std::vector<std::string>>> lists;
  for (TagItem& item : tag.items) {
    auto frame = frameOf(item);
    if (!frame) {
      kept.push_back(std::move(item));
      continue;
    }
    const std::string& id = frame->id;
    if (id == "COMM" || id == "USLT") {
      addFrame(tag, id,
               ByteWriter()
                   .u8(kUtf8)
                   .bytes(ByteSpan(reinterpret_cast<const std::uint8_t*>(item.language.data()), 3))
                   .text(frame->description)
                   .u8(0)
                   .text(item.value.text)
                   .take());
    } else if (item.value.kind == ValueKind::Url) {
      addUrlFrames(tag, id, id == "WXXX" ? &frame->description : nullptr, {item.value.text});
    } else {
      auto list = std::find_if(lists.begin(), lists.end(), [&](const auto& l) {
        return l.first.id == id && l.first.description == frame->description;
      });
      if (list == lists.end()) list = lists.insert(lists.end(), {std::move(*frame), {}});
      list->second.push_back(std::move(item.value.text));
    }
  }
  for (auto& [frame, values] : lists) {
    if (frame.id == "TXXX")
      addUserTextFrame(tag, frame.description, values);
    else
      addTextFrame(tag, frame.id, values);
  }
  tag.items = std::move(kept);
}

Status addId3v2Property(GenericTag& tag, const std::string& key, const std::vector<std::string>& values) {
  const PropertyKeyRow* row = propertyRowOf(key);
  const std::string_view identifier = row ? row->id3v2 : std::string_view();
  if (identifier.starts_with("TIPL:")) {
    replacePeople(tag, "TIPL", identifier.substr(5), values, false);
    return {};
  }
  if (auto instrument = suffixAfter(key, "PERFORMER")) {
    replacePeople(tag, "TMCL", *instrument, values, true);
    return {};
  }
  removeProperty(tag, key);
  if (values.empty() || (row && identifier.empty())) return {};

  if (row) {
    if (identifier.starts_with("TXXX:")) {
      addUserTextFrame(tag, identifier.substr(5), values);
    } else if (identifier.starts_with("UFID:")) {
      addFrame(tag, "UFID", ByteWriter().text(identifier.substr(5)).u8(0).text(values.front()).take());
    } else if (identifier == "PCST") {
      addFrame(tag, "PCST", Bytes(4, 0));
    } else if (identifier == "WFED") {
      addTextFrame(tag, "WFED", {values.front()});
    } else if (identifier == "COMM" || identifier == "USLT") {
      addDescribedFrames(tag, std::string(identifier), "", values);
    } else if (identifier.front() == 'W') {
      addUrlFrames(tag, std::string(identifier), nullptr, values);
    } else {
      addTextFrame(tag, std::string(identifier), values);
    }
    return {};
  }
  if (auto description = suffixAfter(key, "COMMENT")) {
    addDescribedFrames(tag, "COMM", *description, values);
  } else if (auto lyrics = suffixAfter(key, "LYRICS")) {
    addDescribedFrames(tag, "USLT", *lyrics, values);
  } else if (key == "URL") {
    const std::string none;
    addUrlFrames(tag, "WXXX", &none, values);
  } else if (auto link = suffixAfter(key, "URL")) {
    const std::string description(*link);
    addUrlFrames(tag, "WXXX", &description, values);
  } else if (isFrameIdKey(key)) {
    if (key.front() == 'W')
      addUrlFrames(tag, key, nullptr, values);
    else
      addTextFrame(tag, key, values);
  } else {
    addUserTextFrame(tag, key, values);
  }
  return {};
}

}  // namespace tw

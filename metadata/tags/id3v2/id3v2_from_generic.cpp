// Saving conversion: the items, pictures and kept entries of a GenericTag as
// ID3v2.4 frames, text in UTF-8 (encoding 3).

#include <optional>
#include <string_view>
#include <utility>

#include "metadata/core/byte_writer.h"
#include "metadata/keys/keys.h"
#include "metadata/tags/id3v2/id3v2_convert.h"
#include "metadata/tags/id3v2/id3v2_text.h"

namespace tw {

namespace {

constexpr std::uint8_t kUtf8 = static_cast<std::uint8_t>(Id3v2Encoding::Utf8);

class FrameBuilder {
 public:
  explicit FrameBuilder(const GenericTag& tag) : tag_(tag) {}

  std::vector<Id3v2OutFrame> build() {
    bool trackDone = false, discDone = false;
    for (const auto& item : tag_.items) {
      switch (item.key.key) {
        case Key::TrackNumber:
        case Key::TrackTotal:
          if (!std::exchange(trackDone, true)) addNumberPair("TRCK", Key::TrackNumber, Key::TrackTotal);
          break;
        case Key::DiscNumber:
        case Key::DiscTotal:
          if (!std::exchange(discDone, true)) addNumberPair("TPOS", Key::DiscNumber, Key::DiscTotal);
          break;
        default: addItem(item); break;
      }
    }
    for (const auto& picture : tag_.pictures) addPicture(picture);
    for (const auto& kept : tag_.keptEntries) {
      if (!isValidId3v2FrameId(kept.id)) continue;
      out_.push_back(Id3v2OutFrame{kept.id, static_cast<std::uint8_t>(kept.flags & 0xFF), {}, kept.data});
    }
    return std::move(out_);
  }

 private:
  const std::string* firstText(Key key) const {
    for (const auto& item : tag_.items)
      if (item.key.key == key && item.value.kind == ValueKind::Text) return &item.value.text;
    return nullptr;
  }

  // n, n/t, 0/t, or nothing.
  void addNumberPair(std::string_view id, Key numberKey, Key totalKey) {
    const std::string* number = firstText(numberKey);
    const std::string* total = firstText(totalKey);
    if (!number && !total) return;
    std::string text = number ? *number : std::string("0");
    if (total) text += "/" + *total;
    addTextFrame(std::string(id), text);
  }

  void addItem(const TagItem& item) {
    std::optional<std::string> identifier;
    if (item.key.key == Key::Other) {
      if (!item.key.identifier.empty()) identifier = item.key.identifier;
    } else {
      identifier = identifierFor(item.key, TagFormat::Id3v2, false);
    }
    if (!identifier) return;
    const ItemValue& value = item.value;

    if (utf8Length(*identifier) != 4) {
      // A user frame, the identifier as its description.
      if (value.kind == ValueKind::Text && !value.text.empty()) {
        add("TXXX", ByteWriter().u8(kUtf8).text(*identifier).u8(0).text(value.text).take());
      } else if (value.kind == ValueKind::Url && !value.text.empty()) {
        auto url = utf8ToLatin1(value.text);
        if (url) add("WXXX", ByteWriter().u8(kUtf8).text(*identifier).u8(0).text(*url).take());
      }
      return;
    }

    const std::string& id = *identifier;
    if (!isValidId3v2FrameId(id)) return;
    switch (value.kind) {
      case ValueKind::Text:
        if (id == "COMM" || id == "USLT") {
          if (value.text.empty()) return;
          // Language "XXX" and an empty description, whatever the item holds.
          add(id, ByteWriter().u8(kUtf8).text("XXX").u8(0).text(value.text).take());
        } else {
          addTextFrame(id, value.text);
        }
        return;
      case ValueKind::Url: {
        auto url = utf8ToLatin1(value.text);
        if (url && !url->empty()) add(id, ByteWriter().text(*url).take());
        return;
      }
      case ValueKind::Bytes:
        if (value.bytes.empty()) return;
        if (id == "POPM" && !isPopularimeter(value.bytes)) return;
        add(id, value.bytes);
        return;
    }
  }

  // Text information frame: encoding byte and the text, with no terminator.
  void addTextFrame(std::string id, const std::string& text) {
    if (text.empty()) return;
    add(std::move(id), ByteWriter(text.size() + 1).u8(kUtf8).text(text).take());
  }

  void addPicture(const TagPicture& picture) {
    std::string mime = picture.mimeType ? picture.mimeType->text() : std::string();
    // MIME types are Latin-1; a text that is not is written as its bytes.
    if (auto latin1 = utf8ToLatin1(mime)) mime = std::move(*latin1);
    ByteWriter head;
    head.u8(kUtf8).text(mime).u8(0).u8(picture.pictureType).text(picture.description.value_or("")).u8(0);
    out_.push_back(Id3v2OutFrame{"APIC", 0, head.take(), picture.data});
  }

  // A popularimeter: an e-mail address ended by NUL, a rating byte, and an
  // optional play counter.
  static bool isPopularimeter(const Bytes& body) {
    for (std::size_t i = 0; i < body.size(); ++i)
      if (body[i] == 0) return i + 1 < body.size();
    return false;
  }

  void add(std::string id, Bytes body) { out_.push_back(Id3v2OutFrame{std::move(id), 0, std::move(body), {}}); }

  const GenericTag& tag_;
  std::vector<Id3v2OutFrame> out_;
};

}  // namespace

bool isValidId3v2FrameId(std::string_view id) {
  if (id.size() != 4) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::vector<Id3v2OutFrame> id3v2FramesFromGeneric(const GenericTag& tag) { return FrameBuilder(tag).build(); }

}  // namespace tw

// Saving conversion: the items, pictures and kept entries of a GenericTag as
// ID3v2.4 frames, text in UTF-8 (encoding 3).

#include <optional>
#include <string_view>
#include <utility>

#include "metadata/core/byte_writer.h"
#include "metadata/keys/keys.h"
#include "metadata/keys/number_pair.h"
#include "metadata/tags/id3v2/id3v2_convert.h"
#include "metadata/tags/id3v2/id3v2_ids.h"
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
      if (!isValidFrameId(kept.id)) continue;
      out_.push_back(Id3v2OutFrame{kept.id, static_cast<std::uint8_t>(kept.flags & 0xFF), {}, kept.data});
    }
    return std::move(out_);
  }

 private:
  void addNumberPair(std::string id, Key numberKey, Key totalKey) {
    if (auto text = numberPair(tag_, numberKey, totalKey)) addTextFrame(std::move(id), *text);
  }

  void addItem(const TagItem& item) {
    // The table's identifier, or the other key's own text.
    const std::optional<std::string> identifier = identifierFor(item.key, TagFormat::Id3v2, OtherKeys::OwnText);
    if (!identifier) return;
    const ItemValue& value = item.value;

    if (utf8Length(*identifier) != 4) {
      // A user frame, the identifier as its description.
      if (value.kind == ValueKind::Text) {
        add("TXXX", ByteWriter().u8(kUtf8).text(*identifier).u8(0).text(value.text).take());
      } else if (value.kind == ValueKind::Url && !value.text.empty()) {
        auto url = utf8ToLatin1(value.text);
        if (url) add("WXXX", ByteWriter().u8(kUtf8).text(*identifier).u8(0).text(*url).take());
      }
      return;
    }

    const std::string& id = *identifier;
    if (!isValidFrameId(id)) return;
    switch (value.kind) {
      case ValueKind::Text:
        if (id == "COMM" || id == "USLT") {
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
  // An empty text is still a frame, so an empty item reads back as one.
  void addTextFrame(std::string id, const std::string& text) {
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

std::vector<Id3v2OutFrame> id3v2FramesFromGeneric(const GenericTag& tag) { return FrameBuilder(tag).build(); }

}  // namespace tw

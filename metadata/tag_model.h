#pragma once
// The format-neutral tag model: file types, tag formats, GenericTag, TagSet
// and SaveOptions. Every reader produces these and every writer consumes them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "metadata/core/error.h"

namespace tw {

/// The file types. New types are added at the end: the container registry
/// is indexed by the enum's value.
enum class AudioFileType { Aac, Aiff, Ape, Flac, Mpeg, Mp4, Mpc, Opus, Vorbis, Speex, Wav, WavPack, TrueAudio, Dsf, Dsdiff, Asf, Matroska };

/// The name printed in messages ("Flac", "Mp4", ...).
std::string_view fileTypeName(AudioFileType type);

/// The tag formats. New formats are added at the end.
enum class TagFormat { Id3v2, Id3v1, ApeTag, VorbisComment, IlstAtom, InfoChunk, AiffTextChunks, DiinChunk, AsfAttributes, Matroska };

/// The generic keys. `Other` carries the format's own identifier text.
enum class Key {
  TrackTitle,
  TrackArtist,
  TrackArtists,
  Album,
  AlbumArtist,
  Year,
  RecordingDate,
  Genre,
  TrackNumber,
  TrackTotal,
  DiscNumber,
  DiscTotal,
  Comment,
  Encoder,
  Other,
};

/// A generic key; for Key::Other, `identifier` is the identifier exactly as read.
struct ItemKey {
  Key key = Key::Other;
  std::string identifier;

  ItemKey() = default;
  ItemKey(Key k) : key(k) {}  // NOLINT: implicit by design
  ItemKey(Key k, std::string id) : key(k), identifier(std::move(id)) {}
  static ItemKey other(std::string id) { return ItemKey(Key::Other, std::move(id)); }
  bool operator==(const ItemKey& o) const {
    return key == o.key && (key != Key::Other || identifier == o.identifier);
  }
};

enum class ValueKind { Text, Url, Bytes };

struct ItemValue {
  ValueKind kind = ValueKind::Text;
  std::string text;  // Text and Url
  Bytes bytes;       // Bytes

  static ItemValue ofText(std::string t) { return {ValueKind::Text, std::move(t), {}}; }
  static ItemValue ofUrl(std::string t) { return {ValueKind::Url, std::move(t), {}}; }
  static ItemValue ofBytes(Bytes b) { return {ValueKind::Bytes, {}, std::move(b)}; }
  bool operator==(const ItemValue&) const = default;
};

struct TagItem {
  ItemKey key;
  ItemValue value;
  std::array<char, 3> language{'X', 'X', 'X'};
  std::string description;

  /// An item with language "XXX" and an empty description.
  static TagItem of(ItemKey key, ItemValue value) { return {std::move(key), std::move(value), {'X', 'X', 'X'}, {}}; }
};

/// The MIME type stored with a picture: one of five known values or any text.
struct PictureMimeType {
  enum class Kind { Png, Jpeg, Tiff, Bmp, Gif, Other };
  Kind kind = Kind::Jpeg;
  std::string other;  // Kind::Other only

  /// "image/png" ... or the other text as given.
  std::string text() const;
  /// Exact match on the canonical texts (and "image/jpg" for Jpeg), else Other
  /// with the text unchanged.
  static PictureMimeType fromText(std::string_view text);
  bool operator==(const PictureMimeType&) const = default;
};

/// Text a reader found a picture stored as, held by `owner` (the bytes it
/// was read from): the encoded form of the fields before the image
/// (`headLength` bytes of them) and of the image.
struct StoredPictureText {
  std::shared_ptr<const Bytes> owner;
  std::string_view text;
  std::size_t headLength = 0;
};

struct TagPicture {
  std::uint8_t pictureType = 0;  // ID3v2 APIC picture types; 3 = front cover
  std::optional<PictureMimeType> mimeType;
  std::optional<std::string> description;
  Bytes data;
  /// Set by a reader when the picture's image is stored as its writer would
  /// store it (in an Ogg stream's base64 field), so that a save keeping the
  /// picture copies the image's text instead of encoding the image again.
  /// Never compared; a picture whose image changes is made anew (a record's
  /// cover, a patch's pictures) and has none.
  std::optional<StoredPictureText> stored{};
};

/// A frame or atom the reading conversion did not turn into items, written back
/// on save exactly as held here. For ID3v2: `id` is the (version 2.4) frame ID,
/// `flags` the version 2.4 format flags and `data` the frame body as it follows
/// the frame header. For MP4: `id` is the atom name and `data` the whole atom.
struct KeptEntry {
  std::string id;
  std::uint16_t flags = 0;
  Bytes data;
};

struct GenericTag {
  TagFormat format = TagFormat::Id3v2;
  std::vector<TagItem> items;
  std::vector<TagPicture> pictures;
  std::vector<KeptEntry> keptEntries;

  explicit GenericTag(TagFormat f = TagFormat::Id3v2) : format(f) {}
  /// Nothing to write: saving it removes the format's tag. Kept frames count as
  /// content, so a tag holding only frames we do not convert (a PRIV or POPM
  /// frame, say) survives a save that changes nothing; clearing inserts a fresh
  /// tag without them and so still removes the tag.
  bool empty() const { return items.empty() && pictures.empty() && keptEntries.empty(); }
};

/// The tags read from one file, at most one per format, in the file type's order.
struct TagSet {
  AudioFileType type;
  std::vector<GenericTag> tags;

  /// Tags other than the primary one that the file holds but that could not
  /// be parsed. They are not in `tags`, and a save never writes them, so
  /// their bytes stay exactly as they are.
  std::vector<TagFormat> damaged;

  explicit TagSet(AudioFileType t) : type(t) {}
  GenericTag* find(TagFormat format);
  const GenericTag* find(TagFormat format) const;
  /// Takes out the tag of the same format and appends this one; a format the
  /// file type cannot hold changes nothing.
  void insert(GenericTag tag);
  /// Takes what reading the file's tag of `format` gave: a tag is inserted
  /// (as that format), no tag changes nothing. A failure of the primary
  /// format is returned; a failure of any other format marks it damaged and
  /// the read goes on, as other readers do.
  Status add(TagFormat format, Result<std::optional<GenericTag>> read);
  bool isDamaged(TagFormat format) const;
};

/// The fixed settings of every save.
struct SaveOptions {
  /// The padding of a tag that keeps no old room (see room_reuse.h); none for none.
  std::optional<std::uint32_t> preferredPadding = 1024;
  bool respectReadOnly = true;
  bool upperCaseId3Chunk = true;
};

/// Whether two tags read the same: the same format, for every key the same
/// items in the same order (the order of different keys aside), the same
/// pictures and kept entries in the same order. A writer that would put a
/// tag reading the same as the one in the file leaves that one's bytes.
bool readsTheSame(const GenericTag& a, const GenericTag& b);

/// The primary tag format of a file type.
TagFormat primaryTagFormat(AudioFileType type);
/// Whether a file of this type can hold a tag of this format at all.
bool canHold(AudioFileType type, TagFormat format);

// Item operations used by the record mapping.

/// The text of the first Text item of the key, passing over items of other
/// kinds; nullptr when there is none.
const std::string* firstTextOf(const GenericTag& tag, const ItemKey& key);

/// Removes every item of the key.
void removeKey(GenericTag& tag, const ItemKey& key);
/// Adds a Text item (language "XXX", empty description) after removing every
/// item of the key; refused, changing nothing, when the format has no
/// identifier for the key. Returns whether the item was taken.
bool insertItem(GenericTag& tag, const ItemKey& key, std::string text);

namespace errors {
/// "<Type>: <detail>", the form of a failure that names the file type, such
/// as "Flac: File missing \"fLaC\" stream marker".
std::string forType(AudioFileType type, std::string_view detail);
}  // namespace errors

}  // namespace tw

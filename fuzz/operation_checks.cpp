#include "fuzz/operation_checks.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "fuzz/expected_messages.h"
#include "fuzz/tag_layout.h"
#include "metadata/metadata.h"
#include "sniff/image_type.h"
#include "metadata/core/ascii.h"
#include "metadata/tags/apev2/apev2_convert.h"
#include "metadata/tags/apev2/apev2_locate.h"
#include "src/util/cores.h"
#include "src/util/messages.h"
#include "src/util/operations.h"
#include "src/util/record_from_tag.h"

namespace tw::fuzz {

namespace {

// Headroom a write may add to a file: the 1024 bytes of ID3v2 padding, the
// record's frames and cover, an ID3v1 and an APEv2 tag written back.
constexpr std::size_t kMaxGrowth = 16 * 1024;

Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

std::string quoted(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "absent"; }

std::string listed(const std::optional<std::vector<std::string>>& list) {
  if (!list) return "absent";
  std::string out = "[";
  for (std::size_t i = 0; i < list->size(); ++i) out += (i ? ", \"" : "\"") + (*list)[i] + "\"";
  return out + "]";
}

std::string_view formatName(TagFormat f) {
  switch (f) {
    case TagFormat::Id3v2:
      return "Id3v2";
    case TagFormat::Id3v1:
      return "Id3v1";
    case TagFormat::ApeTag:
      return "ApeTag";
    case TagFormat::VorbisComment:
      return "VorbisComment";
    case TagFormat::IlstAtom:
      return "IlstAtom";
    case TagFormat::InfoChunk:
      return "InfoChunk";
    case TagFormat::AiffTextChunks:
      return "AiffTextChunks";
    case TagFormat::DiinChunk:
      return "DiinChunk";
    case TagFormat::AsfAttributes:
      return "AsfAttributes";
    case TagFormat::Matroska:
      return "Matroska";
  }
  return "?";
}

std::string number(std::optional<std::uint32_t> n) { return n ? std::to_string(*n) : "absent"; }

std::string position(const std::optional<ApiPosition>& p) { return p ? number(p->no) + "/" + number(p->of) : "absent"; }

std::string image(const std::optional<ApiImage>& i) {
  if (!i) return "absent";
  return std::to_string(i->data.size()) + " bytes, " + quoted(i->mimeType) + ", " + quoted(i->description);
}

/// The fields in which two records differ, as "field: got X, expected Y; ...".
std::string difference(const ApiAudioTags& got, const ApiAudioTags& expected) {
  std::string out;
  auto field = [&](const char* name, const std::string& g, const std::string& e, bool same) {
    if (same) return;
    if (!out.empty()) out += "; ";
    out += std::string(name) + " " + g + " instead of " + e;
  };
  field("title", quoted(got.title), quoted(expected.title), got.title == expected.title);
  field("artists", listed(got.artists), listed(expected.artists), got.artists == expected.artists);
  field("album", quoted(got.album), quoted(expected.album), got.album == expected.album);
  field("year", number(got.year), number(expected.year), got.year == expected.year);
  field("genre", quoted(got.genre), quoted(expected.genre), got.genre == expected.genre);
  field("track", position(got.track), position(expected.track), got.track == expected.track);
  field("albumArtists", listed(got.albumArtists), listed(expected.albumArtists),
        got.albumArtists == expected.albumArtists);
  field("comment", quoted(got.comment), quoted(expected.comment), got.comment == expected.comment);
  field("disc", position(got.disc), position(expected.disc), got.disc == expected.disc);
  field("image", image(got.image), image(expected.image), got.image == expected.image);
  return out;
}

/// A primary tag that holds nothing is removed by a save, and no primary tag
/// reads as empty lists where a tag without artists reads as absent; the two
/// records say the same.
ApiAudioTags normalised(ApiAudioTags r) {
  if (r.artists && r.artists->empty()) r.artists.reset();
  if (r.albumArtists && r.albumArtists->empty()) r.albumArtists.reset();
  return r;
}

std::optional<AudioFileType> typeOf(ByteSpan bytes);

/// Whether the bytes are of a type whose tags stand at the edges of the
/// stream (in front of it, behind it), found by signatures and sizes alone.
bool hasEdgeTags(ByteSpan bytes) {
  constexpr std::array kEdgeTagTypes{AudioFileType::Mpeg, AudioFileType::Aac, AudioFileType::Ape, AudioFileType::Mpc,
                                     AudioFileType::WavPack, AudioFileType::TrueAudio};
  const auto type = typeOf(bytes);
  return type && std::find(kEdgeTagTypes.begin(), kEdgeTagTypes.end(), *type) != kEdgeTagTypes.end();
}

/// The first bytes of the audio as type detection finds it: from the frame
/// sync after a leading "ID3" block, up to 64 bytes, and never into the
/// trailing tags, which a save may rewrite. Empty when there is no stretch of
/// at least 16 bytes to watch.
ByteSpan audioStart(ByteSpan in) {
  constexpr std::uint64_t kWindow = 64, kMinimum = 16;
  // Only where every tag stands at an edge of the file is the first frame
  // sync behind a leading block the start of the audio.
  if (!hasEdgeTags(in)) return {};
  // An Ogg stream has no frame sync to find, and a save rewrites its header
  // pages and may renumber every page behind them: no run of bytes is sure to
  // pass through unchanged (the Ogg tests compare the decoded audio instead).
  if (in.size() >= 4 && in[0] == 'O' && in[1] == 'g' && in[2] == 'g' && in[3] == 'S') return {};
  const auto sync = firstFrameSync(in);
  if (const auto front = apeAfterLeadingBlock(in); sync && front && *sync < front->second) return {};
  const std::uint64_t end = trailingTagsStart(in);
  if (!sync || *sync + kMinimum > end) return {};
  return in.subspan(*sync, std::min(kWindow, end - *sync));
}

bool contains(const Bytes& haystack, ByteSpan needle) {
  return std::search(haystack.begin(), haystack.end(),
                     std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) != haystack.end();
}

/// Whether the input reads by accident, so that a save may leave it without
/// a readable type through no fault of the writers: the only frame sync lies
/// inside a tag; an APEv2 tag reaches back into the leading ID3v2 tag, so
/// that removing either cuts into the other; or tags stand inside the audio
/// or behind other tags and come to light when a save takes the outer one
/// away. Only the types whose tags stand at the edges of the stream can: the
/// others find their tags in a structure (atoms, blocks, chunks, pages).
bool readsByAccident(ByteSpan in) {
  if (!hasEdgeTags(in)) return false;
  const auto sync = firstFrameSync(in);
  if (sync && *sync >= trailingTagsStart(in)) return true;
  // Detection checks a frame header against the next one; when that next one
  // lies inside a trailing tag, the file has a type only with the tag there.
  if (typeOf(in) && !typeOf(in.first(static_cast<std::size_t>(trailingTagsStart(in))))) return true;
  // The same with the APEv2 tag taken out and the ID3v1 tag left behind the
  // audio, as a save that removes an empty APEv2 tag leaves it.
  if (const auto ape = apeExtent(in); ape && typeOf(in)) {
    Bytes without(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(ape->first));
    without.insert(without.end(), in.begin() + static_cast<std::ptrdiff_t>(ape->second), in.end());
    if (!typeOf(without)) return true;
  }
  if (const auto front = apeAfterLeadingBlock(in); sync && front && *sync < front->second) return true;
  const auto block = leadingBlockEnd(in);
  const auto ape = apeExtent(in);
  if (block && ape && ape->first < *block) return true;
  return hasStraySignatures(in);
}

std::optional<AudioFileType> typeOf(ByteSpan bytes) {
  MemorySource source(bytes);
  auto type = detectFileType(source);
  return type ? *type : std::nullopt;
}

/// An APEv2 primary tag stores no MIME type and no description with its
/// cover: the type read back is the one the image bytes show (none for other
/// bytes), and there is no description.
bool coverKeepsNoMimeType(ByteSpan bytes) {
  const auto type = typeOf(bytes);
  return type && primaryTagFormat(*type) == TagFormat::ApeTag;
}

ApiAudioTags asApeCoverReadsBack(ApiAudioTags r) {
  if (r.image) {
    r.image->description.reset();
    const auto sniffed = detectImageType(r.image->data);
    const bool known = sniffed && PictureMimeType::fromText(*sniffed).kind != PictureMimeType::Kind::Other;
    r.image->mimeType = known ? std::optional<std::string>(*sniffed) : std::nullopt;
  }
  return r;
}

/// The items flagged read-only in the APEv2 tags a save of the input
/// replaces: the tag at the end, and one at the start unless it is that same
/// tag seen from the other side. None when the locator refuses the tags.
std::vector<ApeItem> readOnlyApeItems(ByteSpan input) {
  const MemorySource source(input);
  auto places = locateApeTags(source);
  if (!places) return {};
  std::vector<const ApeTagPlace*> replaced;
  const ApeTagPlace* atEnd = places->atEnd ? &*places->atEnd : nullptr;
  const std::uint64_t endBegin = atEnd ? atEnd->begin : places->endPoint;
  const std::uint64_t endEnd = atEnd ? atEnd->end : places->endPoint;
  if (places->atStart && (places->atStart->end <= endBegin || places->atStart->begin >= endEnd))
    replaced.push_back(&*places->atStart);
  if (atEnd) replaced.push_back(atEnd);
  std::vector<ApeItem> out;
  for (const ApeTagPlace* place : replaced) {
    auto items = readApeItems(source, *place);
    if (!items) return {};
    for (ApeItem& item : *items)
      if (item.flags & kApeReadOnly) out.push_back(std::move(item));
  }
  return out;
}

/// A save never drops or changes an APEv2 item flagged read-only. Of the
/// items a save would write, those whose key (in any case) a read-only item
/// of the file holds give way: the first of them is replaced by that item,
/// the others are left out; read-only items no written key matches come
/// first. When the input of an APEv2-primary type holds read-only items, the
/// record its save of `record` must read back as; none otherwise.
std::optional<ApiAudioTags> recordKeepingReadOnlyItems(ByteSpan input, const ApiAudioTags& record) {
  const auto type = typeOf(input);
  if (!type || primaryTagFormat(*type) != TagFormat::ApeTag) return std::nullopt;
  std::vector<ApeItem> readOnly = readOnlyApeItems(input);
  if (readOnly.empty()) return std::nullopt;
  const MemorySource source(input);
  auto set = tagSetWithRecord(source, record);
  if (!set) return std::nullopt;
  const GenericTag* tag = set->find(TagFormat::ApeTag);
  if (!tag) return std::nullopt;

  auto holder = [&](std::string_view key) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < readOnly.size(); ++i)
      if (equalsIgnoringAsciiCase(readOnly[i].key, key)) return i;
    return std::nullopt;
  };
  std::vector<bool> used(readOnly.size(), false);
  std::vector<ApeItem> written;
  for (ApeItem& item : apeFromGeneric(*tag)) {
    const auto held = holder(item.key);
    if (!held) {
      written.push_back(std::move(item));
    } else if (!used[*held]) {
      used[*held] = true;
      written.push_back(readOnly[*held]);
    }
  }
  std::vector<ApeItem> items;
  for (std::size_t i = 0; i < readOnly.size(); ++i)
    if (!used[i]) items.push_back(readOnly[i]);
  items.insert(items.end(), written.begin(), written.end());
  return recordFromTag(genericFromApe(items));
}

/// The MIME type a written cover gets: the type its bytes show when they
/// show a known one, else the one given.
std::optional<std::string> mimeTypeWritten(const ApiImage& image) {
  const auto sniffed = detectImageType(image.data);
  const bool known = sniffed && PictureMimeType::fromText(*sniffed).kind != PictureMimeType::Kind::Other;
  return known ? std::optional<std::string>(*sniffed) : image.mimeType;
}

/// What a write of `record` makes of a file that reads as `file`: a patch,
/// each present field replacing the file's, the number and the total of a
/// position each on its own, an absent field or an empty artist list
/// leaving the file's.
ApiAudioTags patched(ApiAudioTags file, const ApiAudioTags& record) {
  auto text = [](auto& into, const auto& from) {
    if (from) into = from;
  };
  auto position = [](std::optional<ApiPosition>& into, const std::optional<ApiPosition>& from) {
    if (!from) return;
    ApiPosition p = into.value_or(ApiPosition{});
    if (from->no) p.no = from->no;
    if (from->of) p.of = from->of;
    into = p;
  };
  text(file.title, record.title);
  if (record.artists && !record.artists->empty()) file.artists = record.artists;
  text(file.album, record.album);
  text(file.year, record.year);
  text(file.genre, record.genre);
  position(file.track, record.track);
  if (record.albumArtists && !record.albumArtists->empty()) file.albumArtists = record.albumArtists;
  text(file.comment, record.comment);
  position(file.disc, record.disc);
  if (record.image) {
    file.image = record.image;
    file.image->mimeType = mimeTypeWritten(*record.image);
  }
  return file;
}

/// `r` with only the fields `record` writes: those present in it, lists
/// only when they hold an entry.
ApiAudioTags fieldsOf(const ApiAudioTags& r, const ApiAudioTags& record) {
  ApiAudioTags out;
  auto keep = [](auto& into, const auto& from, bool given) {
    if (given) into = from;
  };
  keep(out.title, r.title, record.title.has_value());
  keep(out.artists, r.artists, record.artists && !record.artists->empty());
  keep(out.album, r.album, record.album.has_value());
  keep(out.year, r.year, record.year.has_value());
  keep(out.genre, r.genre, record.genre.has_value());
  keep(out.track, r.track, record.track.has_value());
  keep(out.albumArtists, r.albumArtists, record.albumArtists && !record.albumArtists->empty());
  keep(out.comment, r.comment, record.comment.has_value());
  keep(out.disc, r.disc, record.disc.has_value());
  keep(out.image, r.image, record.image.has_value());
  return out;
}

class Checker {
 public:
  Checker(ByteSpan input, Depth depth, const ApiAudioTags& record)
      : input_(input), full_(depth == Depth::Full), record_(record) {}

  std::vector<Violation> run() {
    const auto read = readTagsFromBytes(input_);
    if (!read && !isReadFailure(read.error().message)) flag("read fails with an unexpected text: " + read.error().message);
    if (read) read_ = *read;
    const std::optional<std::string> readError = read ? std::nullopt : std::optional(read.error().message);
    readable_ = read.has_value();

    checkWrite(readError, record_, "write");
    checkClear(readError);
    if (full_) {
      checkCoverRead(read);
      checkWrite(readError, ApiAudioTags{}, "empty write", read ? &*read : nullptr);
      checkCoverWrite(readError, coverImage());
      // The input's own first bytes as the image put the sniffer to work.
      if (!readError) checkCoverWrite(readError, input_.first(std::min<std::size_t>(input_.size(), 48)));
    }
    return std::move(violations_);
  }

 private:
  void flag(std::string what) { violations_.push_back({Severity::Hard, std::move(what)}); }
  void bend(std::string what) { violations_.push_back({Severity::Fidelity, std::move(what)}); }
  /// An output that lost its readability, its audio or what was written into
  /// it: hard, unless the input (or the output) reads by accident, or what the
  /// save left now looks like another type (bytes 4 to 7 "ftyp", say).
  void lost(std::string what, ByteSpan output) {
    const auto type = typeOf(output);
    const bool excused =
        (readable_ && readsByAccident(input_)) || readsByAccident(output) || (type && type != typeOf(input_));
    excused ? bend(std::move(what)) : flag(std::move(what));
  }

  /// A failure that must repeat the read's failure exactly.
  void expectReadFailure(std::string_view op, const std::string& got, const std::string& readError) {
    if (got != readError)
      flag(std::string(op) + " fails differently from read: \"" + got + "\" vs \"" + readError + "\"");
  }

  /// The formats of the non-empty tags other than the primary one.
  static std::vector<TagFormat> otherTags(ByteSpan bytes) {
    MemorySource source(bytes);
    auto type = detectFileType(source);
    if (!type || !*type) return {};
    auto set = readAudioFile(source, *type);
    if (!set) return {};
    std::vector<TagFormat> formats;
    for (const GenericTag& tag : set->tags)
      if (tag.format != primaryTagFormat(set->type) && (!tag.items.empty() || !tag.pictures.empty()))
        formats.push_back(tag.format);
    return formats;
  }

  /// Every other tag of the input is written back.
  void checkOtherTagsKept(std::string_view op, const Bytes& output) {
    if (!full_) return;
    if (!others_) others_ = otherTags(input_);
    const std::vector<TagFormat> after = otherTags(output);
    // Every save of a Monkey's Audio file removes its ID3v2 tag.
    const bool dropsId3v2 = typeOf(input_) == AudioFileType::Ape;
    for (TagFormat f : *others_)
      if (std::find(after.begin(), after.end(), f) == after.end() && !(dropsId3v2 && f == TagFormat::Id3v2))
        bend(std::string(op) + " loses the " + std::string(formatName(f)) + " tag");
  }

  /// Neither grown without bound nor cut into the audio.
  void checkOutput(std::string_view op, const Bytes& output) {
    // Compressed ID3v2 frames are written back uncompressed, so growth is
    // bounded by the inflation limits rather than by the input.
    if (output.size() > input_.size() + kMaxGrowth)
      bend(std::string(op) + " output grows from " + std::to_string(input_.size()) + " to " +
           std::to_string(output.size()) + " bytes");
    const ByteSpan audio = audioStart(input_);
    if (!audio.empty() && !contains(output, audio))
      lost(std::string(op) + " output lost the start of the audio (" + std::to_string(audio.size()) +
               " bytes at offset " + std::to_string(audio.data() - input_.data()) + ")",
           output);
  }

  void checkCoverRead(const OpResult<ApiAudioTags>& read) {
    const auto cover = readCoverImageFromBytes(input_);
    if (!read) {
      if (cover)
        flag("cover read succeeds where read fails");
      else
        expectReadFailure("cover read", cover.error().message, read.error().message);
      return;
    }
    if (!cover) {
      flag("cover read fails where read succeeds: " + cover.error().message);
      return;
    }
    const std::optional<Bytes> expected = read->image ? std::optional(read->image->data) : std::nullopt;
    if (*cover != expected) flag("cover read disagrees with the record's image");
  }

  /// A write of `record`; with `before`, the record read from the output must
  /// equal it (a write of the empty record changes no field).
  void checkWrite(const std::optional<std::string>& readError, const ApiAudioTags& record, std::string_view op,
                  const ApiAudioTags* before = nullptr) {
    const auto written = writeTagsToBytes(input_, record);
    if (readError) {
      if (written)
        flag(std::string(op) + " succeeds where read fails");
      else
        expectReadFailure(op, written.error().message, *readError);
      return;
    }
    if (!written) {
      if (!isWriteFailure(written.error().message) || isReadFailure(written.error().message))
        flag(std::string(op) + " fails with an unexpected text: " + written.error().message);
      return;
    }
    checkOutput(op, *written);
    const auto reread = readTagsFromBytes(*written);
    if (!reread) {
      lost(std::string(op) + " output does not read back: " + reread.error().message, *written);
      return;
    }
    ApiAudioTags expected = normalised(before ? *before : patched(read_, record));
    if (!before && coverKeepsNoMimeType(input_)) expected = asApeCoverReadsBack(std::move(expected));
    // An MP4 cover ("covr" data) has a type code but no description.
    if (!before && expected.image && typeOf(input_) == AudioFileType::Mp4) expected.image->description.reset();
    if (!before)
      if (auto kept = recordKeepingReadOnlyItems(input_, record)) expected = normalised(std::move(*kept));
    // The fields the record gives are the caller's; a field it leaves out
    // is the file's own text, which a conversion may tidy.
    const ApiAudioTags got = normalised(*reread);
    const ApiAudioTags given = before ? ApiAudioTags{} : record;
    const std::string text = std::string(op) + " output reads back differently: ";
    if (fieldsOf(got, given) != fieldsOf(expected, given))
      lost(text + difference(fieldsOf(got, given), fieldsOf(expected, given)), *written);
    else if (got != expected)
      bend(text + difference(got, expected));
    if (!full_) return;
    checkOtherTagsKept(op, *written);
    const auto again = writeTagsToBytes(*written, record);
    if (!again)
      lost(std::string(op) + " fails on its own output: " + again.error().message, *written);
    else if (*again != *written)
      bend(std::string(op) + " is not idempotent: a second pass changes the bytes");
  }

  void checkClear(const std::optional<std::string>& readError) {
    const auto cleared = clearTagsToBytes(input_);
    if (readError) {
      if (cleared)
        flag("clear succeeds where read fails");
      else
        expectReadFailure("clear", cleared.error().message, *readError);
      return;
    }
    if (!cleared) {
      if (!isClearFailure(cleared.error().message) || isReadFailure(cleared.error().message))
        flag("clear fails with an unexpected text: " + cleared.error().message);
      return;
    }
    checkOutput("clear", *cleared);
    const auto reread = readTagsFromBytes(*cleared);
    if (!reread) {
      lost("clear output does not read back: " + reread.error().message, *cleared);
      return;
    }
    // A second ID3v2 tag stacked behind the first comes to the front.
    if (normalised(*reread) != ApiAudioTags{})
      bend("clear output still has a primary tag: " + difference(normalised(*reread), ApiAudioTags{}));
    if (!full_) return;
    checkOtherTagsKept("clear", *cleared);
    const auto again = clearTagsToBytes(*cleared);
    if (!again)
      lost("clear fails on its own output: " + again.error().message, *cleared);
    else if (*again != *cleared)
      bend("clear is not idempotent: a second pass changes the bytes");
  }

  void checkCoverWrite(const std::optional<std::string>& readError, ByteSpan image) {
    const auto written = writeCoverImageToBytes(input_, image);
    if (readError) {
      if (written)
        flag("cover write succeeds where read fails");
      else
        expectReadFailure("cover write", written.error().message, messages::kWriteCover + *readError);
      return;
    }
    if (!written) {
      // The read succeeded, so the inner message is a save failure.
      const std::string_view message = written.error().message;
      if (!isCoverWriteFailure(message) ||
          isReadFailure(message.substr(std::string_view(messages::kWriteCover).size())))
        flag("cover write fails with an unexpected text: " + written.error().message);
      return;
    }
    checkOutput("cover write", *written);
    const auto record = readTagsFromBytes(*written);
    if (!record) {
      lost("cover write output does not read back: " + record.error().message, *written);
      return;
    }
    ApiAudioTags asked;
    asked.image = ApiImage{Bytes(image.begin(), image.end()), std::nullopt, std::nullopt};
    if (auto kept = recordKeepingReadOnlyItems(input_, asked)) {
      // A read-only cover item of the file stays the cover.
      if (normalised(*record).image != normalised(std::move(*kept)).image)
        lost("cover write output holds another cover than the read-only items leave", *written);
      return;
    }
    if (!record->image || !std::ranges::equal(record->image->data, image)) {
      lost("cover write output holds another cover", *written);
      return;
    }
    // A bare image takes its MIME type from its bytes, or JPEG; in an APEv2
    // tag from its bytes alone.
    static constexpr std::array<std::string_view, 5> kKnown = {"image/png", "image/jpeg", "image/tiff", "image/bmp",
                                                               "image/gif"};
    const auto& mime = record->image->mimeType;
    if (coverKeepsNoMimeType(input_)) {
      ApiAudioTags bare;
      bare.image = ApiImage{Bytes(image.begin(), image.end()), std::nullopt, std::nullopt};
      if (mime != asApeCoverReadsBack(std::move(bare)).image->mimeType)
        flag("cover write stores the MIME type " + quoted(mime));
    } else if (!mime || std::find(kKnown.begin(), kKnown.end(), *mime) == kKnown.end())
      flag("cover write stores the MIME type " + quoted(mime));
  }

  ByteSpan input_;
  bool full_;
  const ApiAudioTags& record_;
  /// The record the input reads as (empty when it does not read).
  ApiAudioTags read_;
  bool readable_ = false;
  std::optional<std::vector<TagFormat>> others_;
  std::vector<Violation> violations_;
};

}  // namespace

const ApiAudioTags& fullRecord() {
  static const ApiAudioTags record = [] {
    ApiAudioTags r;
    r.title = "Fuzz Title \xE2\x9C\x93";
    r.artists = std::vector<std::string>{"\xC3\x84rtist One", "Artist Two"};
    r.album = "Fuzz Album";
    r.year = 2024;
    r.genre = "Fuzz Genre";
    r.track = ApiPosition{3, 12};
    r.albumArtists = std::vector<std::string>{"The Band"};
    r.comment = "Fuzz comment";
    r.disc = ApiPosition{1, 2};
    // A PNG signature and header chunk; the cover bytes are never decoded.
    r.image = ApiImage{bytesOf({0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I',
                                'H',  'D',  'R',  0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02,
                                0x00, 0x00, 0x00, 0xFF, 0xFB, 0x90, 0x00, 'I',  'D',  '3',  0x04, 0x00}),
                       "image/png", "Fuzz Cover"};
    return r;
  }();
  return record;
}

const Bytes& coverImage() {
  static const Bytes jpeg = bytesOf({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F', 'I', 'F', 0x00, 0x01, 0x01,
                                     0x00, 0xFF, 0x00, 0xFF, 0xE0, 0xFF, 0xF1, 'T', 'A', 'G', 0xFF, 0xD9});
  return jpeg;
}

std::vector<Violation> checkOperations(ByteSpan input, Depth depth, const ApiAudioTags& record) {
  return Checker(input, depth, record).run();
}

namespace {

/// Takes values off the front of the bytes; zeros once they run out.
class ByteTaker {
 public:
  explicit ByteTaker(ByteSpan bytes) : bytes_(bytes) {}
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t b = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return b;
  }
  std::uint32_t u16() { return static_cast<std::uint32_t>(byte()) << 8 | byte(); }
  /// 1 to 24 letters and digits, a letter first.
  std::string text() {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kAll = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t length = 1 + byte() % 24;
    std::string out(1, kLetters[byte() % kLetters.size()]);
    while (out.size() < length) out += kAll[byte() % kAll.size()];
    return out;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out(1 + byte() % 3);
    for (std::string& t : out) t = text();
    return out;
  }
  /// Both parts: a file's number pair that does not split (ID3v2 "/12")
  /// stays whole under the total key when a write gives the number alone,
  /// and then reads back as no position at all.
  ApiPosition position() {
    ApiPosition p;
    p.no = 1u + byte();
    p.of = 1u + byte();
    return p;
  }
  ByteSpan rest() {
    const ByteSpan out = bytes_;
    bytes_ = {};
    return out;
  }

 private:
  ByteSpan bytes_;
};

}  // namespace

ApiAudioTags recordFromBytes(ByteSpan bytes) {
  ByteTaker take(bytes);
  const std::uint32_t fields = take.u16();
  auto has = [&](int bit) { return (fields >> bit & 1) != 0; };
  ApiAudioTags r;
  if (has(0)) r.title = take.text();
  if (has(1)) r.artists = take.texts();
  if (has(2)) r.album = take.text();
  if (has(3)) r.year = 1000 + take.u16() % 2000;
  if (has(4)) r.genre = take.text();
  if (has(5)) r.track = take.position();
  if (has(6)) r.albumArtists = take.texts();
  if (has(7)) r.comment = take.text();
  if (has(8)) r.disc = take.position();
  if (has(9)) {
    static constexpr std::array<std::string_view, 4> kMime = {"image/png", "image/jpeg", "image/gif", "image/bmp"};
    ApiImage image;
    image.mimeType = std::string(kMime[take.byte() % kMime.size()]);
    if (take.byte() & 1) image.description = take.text();
    const ByteSpan data = take.rest();
    image.data = data.empty() ? Bytes{0x00} : Bytes(data.begin(), data.end());
    r.image = std::move(image);
  }
  return r;
}

SplitInput splitInput(ByteSpan input) {
  const ByteSpan marker(reinterpret_cast<const std::uint8_t*>(kRecordMarker.data()), kRecordMarker.size());
  const auto at = std::find_end(input.begin(), input.end(), marker.begin(), marker.end());
  if (at == input.end()) return {input, fullRecord()};
  const auto split = static_cast<std::size_t>(at - input.begin());
  return {input.first(split), recordFromBytes(input.subspan(split + marker.size()))};
}

}  // namespace tw::fuzz

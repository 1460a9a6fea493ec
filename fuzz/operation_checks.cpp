#include "fuzz/operation_checks.h"

#include <string_view>

#include "fuzz/expected_messages.h"
#include "src/util/messages.h"
#include "src/util/operations.h"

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

std::string number(std::optional<std::uint32_t> n) { return n ? std::to_string(*n) : "absent"; }

std::string position(const std::optional<ApiPosition>& p) {
  return p ? number(p->no) + "/" + number(p->of) : "absent";
}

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

class Checker {
 public:
  explicit Checker(ByteSpan input) : input_(input) {}

  std::vector<std::string> run() {
    const auto read = readTagsFromBytes(input_);
    if (!read && !isReadFailure(read.error())) flag("read fails with an unexpected text: " + read.error());
    const std::optional<std::string> readError = read ? std::nullopt : std::optional(read.error());

    checkCoverRead(read);
    checkWrite(readError, fullRecord(), "write");
    checkWrite(readError, ApiAudioTags{}, "empty write", read ? &*read : nullptr);
    checkClear(readError);
    checkCoverWrite(readError);
    return std::move(violations_);
  }

 private:
  void flag(std::string what) { violations_.push_back(std::move(what)); }

  /// A failure that must repeat the read's failure exactly.
  void expectReadFailure(std::string_view op, const std::string& got, const std::string& readError) {
    if (got != readError) flag(std::string(op) + " fails differently from read: \"" + got + "\" vs \"" + readError + "\"");
  }

  void checkGrowth(std::string_view op, const Bytes& output) {
    if (output.size() > input_.size() + kMaxGrowth)
      flag(std::string(op) + " output grows from " + std::to_string(input_.size()) + " to " +
           std::to_string(output.size()) + " bytes");
  }

  void checkCoverRead(const OpResult<ApiAudioTags>& read) {
    const auto cover = readCoverImageFromBytes(input_);
    if (!read) {
      if (cover) flag("cover read succeeds where read fails");
      else expectReadFailure("cover read", cover.error(), read.error());
      return;
    }
    if (!cover) {
      flag("cover read fails where read succeeds: " + cover.error());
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
      if (written) flag(std::string(op) + " succeeds where read fails");
      else expectReadFailure(op, written.error(), *readError);
      return;
    }
    if (!written) {
      if (!isWriteFailure(written.error()) || isReadFailure(written.error()))
        flag(std::string(op) + " fails with an unexpected text: " + written.error());
      return;
    }
    checkGrowth(op, *written);
    const auto reread = readTagsFromBytes(*written);
    if (!reread) {
      flag(std::string(op) + " output does not read back: " + reread.error());
      return;
    }
    const ApiAudioTags& expected = before ? *before : record;
    if (*reread != expected) flag(std::string(op) + " output reads back differently: " + difference(*reread, expected));
    const auto again = writeTagsToBytes(*written, record);
    if (!again) flag(std::string(op) + " fails on its own output: " + again.error());
    else if (*again != *written) flag(std::string(op) + " is not idempotent: a second pass changes the bytes");
  }

  void checkClear(const std::optional<std::string>& readError) {
    const auto cleared = clearTagsToBytes(input_);
    if (readError) {
      if (cleared) flag("clear succeeds where read fails");
      else expectReadFailure("clear", cleared.error(), *readError);
      return;
    }
    if (!cleared) {
      if (!isClearFailure(cleared.error()) || isReadFailure(cleared.error()))
        flag("clear fails with an unexpected text: " + cleared.error());
      return;
    }
    checkGrowth("clear", *cleared);
    const auto reread = readTagsFromBytes(*cleared);
    if (!reread) {
      flag("clear output does not read back: " + reread.error());
      return;
    }
    if (*reread != ApiAudioTags{}) flag("clear output still has a primary tag: " + difference(*reread, ApiAudioTags{}));
    const auto again = clearTagsToBytes(*cleared);
    if (!again) flag("clear fails on its own output: " + again.error());
    else if (*again != *cleared) flag("clear is not idempotent: a second pass changes the bytes");
  }

  void checkCoverWrite(const std::optional<std::string>& readError) {
    const auto written = writeCoverImageToBytes(input_, coverImage());
    if (readError) {
      if (written) flag("cover write succeeds where read fails");
      else expectReadFailure("cover write", written.error(), messages::kWriteCover + *readError);
      return;
    }
    if (!written) {
      const std::string_view inner = std::string_view(written.error()).substr(std::string_view(messages::kWriteCover).size());
      if (!isCoverWriteFailure(written.error()) || isReadFailure(inner))
        flag("cover write fails with an unexpected text: " + written.error());
      return;
    }
    checkGrowth("cover write", *written);
    const auto cover = readCoverImageFromBytes(*written);
    if (!cover) flag("cover write output does not read back: " + cover.error());
    else if (*cover != coverImage()) flag("cover write output holds another cover");
  }

  ByteSpan input_;
  std::vector<std::string> violations_;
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
    r.image = ApiImage{bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D',
                                'R', 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00,
                                0xFF, 0xFB, 0x90, 0x00, 'I', 'D', '3', 0x04, 0x00}),
                       "image/png", "Fuzz Cover"};
    return r;
  }();
  return record;
}

const Bytes& coverImage() {
  static const Bytes jpeg = bytesOf({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00,
                                     0xFF, 0x00, 0xFF, 0xE0, 0xFF, 0xF1, 'T', 'A', 'G', 0xFF, 0xD9});
  return jpeg;
}

std::vector<std::string> checkOperations(ByteSpan input) { return Checker(input).run(); }

}  // namespace tw::fuzz

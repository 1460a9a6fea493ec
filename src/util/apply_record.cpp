/*
 * Carries a record's fields into a tag one by one, editing it in place. Single values go through
 * the replace helpers, which skip an absent optional. Artist lists and the year are handled
 * inline, as they need joining or fill two keys.
 */
#include "src/util/apply_record.h"

#include <string>

#include "src/util/cover.h"

namespace tw {

namespace {

std::string joinList(const std::vector<std::string>& entries) {
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) joined += ", ";
    joined += entries[i];
  }
  return joined;
}

void replaceText(GenericTag& tag, Key key, const std::optional<std::string>& text) {
  // An empty string counts as present, so it still removes the old items.
  if (!text) return;
  removeKey(tag, key);
  insertItem(tag, key, *text);
}

void replaceNumber(GenericTag& tag, Key key, std::optional<std::uint32_t> number) {
  if (!number) return;
  removeKey(tag, key);
  insertItem(tag, key, std::to_string(*number));
}

void replacePosition(GenericTag& tag, const std::optional<ApiPosition>& position, Key number, Key total) {
  if (!position) return;
  // The halves are independent: with only `no` set, the old total stays.
  replaceNumber(tag, number, position->no);
  replaceNumber(tag, total, position->of);
}

}  // namespace

void applyRecord(const ApiAudioTags& record, GenericTag& tag) {
  replaceText(tag, Key::TrackTitle, record.title);

  if (record.artists && !record.artists->empty()) {
    removeKey(tag, Key::TrackArtist);
    removeKey(tag, Key::TrackArtists);
    // Artists "A" and "B" give "A" here and "A, B" under TrackArtists.
    insertItem(tag, Key::TrackArtist, record.artists->front());
    insertItem(tag, Key::TrackArtists, joinList(*record.artists));
  }

  replaceText(tag, Key::Album, record.album);

  if (record.year) {
    const std::string digits = std::to_string(*record.year);
    // Both keys are cleared so no older date contradicts the new year; a month and day stored
    // there are lost.
    removeKey(tag, Key::Year);
    removeKey(tag, Key::RecordingDate);
    insertItem(tag, Key::Year, digits);
    insertItem(tag, Key::RecordingDate, digits);
  }

  replaceText(tag, Key::Genre, record.genre);
  replacePosition(tag, record.track, Key::TrackNumber, Key::TrackTotal);
  replacePosition(tag, record.disc, Key::DiscNumber, Key::DiscTotal);

  if (record.albumArtists && !record.albumArtists->empty()) {
    removeKey(tag, Key::AlbumArtist);
    insertItem(tag, Key::AlbumArtist, joinList(*record.albumArtists));
  }

  replaceText(tag, Key::Comment, record.comment);

  if (record.image) replaceCover(tag, *record.image);
}

}  // namespace tw

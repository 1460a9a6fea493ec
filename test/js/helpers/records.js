'use strict';
// Records the tests write, shared by the round-trip, oracle and crash tests.
const { images } = require('./fixtures');

/** Every field set; reads back exactly as written (the PNG is sniffed as PNG). */
const fullRecord = Object.freeze({
  title: 'Round Trip',
  artists: ['Ann', 'Ben'],
  album: 'Album Ω',
  year: 2024,
  genre: 'Synthpop',
  track: { no: 3, of: 12 },
  albumArtists: ['Cat', 'Dan'],
  comment: 'a comment ✓',
  disc: { no: 1, of: 2 },
  image: { data: images.png, mimeType: 'image/png', description: 'Front cover' },
});

/**
 * Records that, written in this order over and over, alternate between a
 * write that fits the tag's room (the second after the first: written in
 * place) and writes that do not (the third grows the tag; the first after it
 * would leave more than 64 KiB of padding): both commits get killed.
 */
const cycleRecords = Object.freeze([
  { title: 'first', artists: ['One'], comment: 'a' },
  { title: 'second', artists: ['Two'], comment: 'b' },
  { title: 'third', artists: ['Three'], comment: 'x'.repeat(100_000), image: { data: images.png } },
]);

/** The record a read gives after writing `patch` over a file that read as `before`. */
function afterPatch(before, patch) {
  return { artists: [], albumArtists: [], ...before, ...patch };
}

module.exports = { fullRecord, cycleRecords, afterPatch };

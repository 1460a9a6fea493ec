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
 * Two records that set the same fields with tags of very different sizes, so
 * that writing one over the other moves every byte of the audio.
 */
const loopRecords = Object.freeze([
  { title: 'A'.repeat(3000), artists: ['One'], comment: 'first', image: { data: images.jpeg } },
  { title: 'B', artists: ['Two', 'Three'], comment: `second ${'x'.repeat(10000)}`, image: { data: images.png } },
]);

/** The record a read gives after writing `patch` over a file that read as `before`. */
function afterPatch(before, patch) {
  return { artists: [], albumArtists: [], ...before, ...patch };
}

module.exports = { fullRecord, loopRecords, afterPatch };

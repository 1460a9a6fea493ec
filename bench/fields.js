'use strict';
// The tag patches the benchmark writes, the same for every writer.

/** Title, artists and album: fits the room that taggers leave. */
function threeFields(index) {
  return {
    title: `Bench title ${index}`,
    artists: [`Bench artist ${index % 40}`],
    album: `Bench album ${index % 20}`,
  };
}

// A comment larger than any padding a tagger leaves, so the audio must move
// (except where the tag sits after the audio).
const LONG_COMMENT = 'x'.repeat(100 * 1024);

/** The three fields plus a 100 KiB comment. */
function movingFields(index) {
  return { ...threeFields(index), comment: LONG_COMMENT };
}

module.exports = { threeFields, movingFields };

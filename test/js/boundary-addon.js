'use strict';
// What the boundary tests share: the addon under test and two tiny inputs.
//
// The addon is the package entry (index.js, loading build/Release). Setting
// TAGWEAVE_TEST_ADDON to another build of tagweave.node tests that one instead.
const path = require('node:path');

const addonPath = process.env.TAGWEAVE_TEST_ADDON
  ? path.resolve(process.env.TAGWEAVE_TEST_ADDON)
  : require.resolve('../../build/Release/tagweave.node');
const addon = process.env.TAGWEAVE_TEST_ADDON ? require(addonPath) : require('../../index.js');

/**
 * A small MPEG audio file: MPEG-1 Layer III frames of 417 bytes (128 kbit/s,
 * 44.1 kHz), each a frame header and silence. A frame header counts as audio
 * only when the next frame follows it.
 */
function minimalMp3(size = 4096) {
  const bytes = Buffer.alloc(size);
  for (let at = 0; at + 4 <= size; at += 417) bytes.set([0xff, 0xfb, 0x90, 0x00], at);
  return bytes;
}

/** A 1x1 PNG image. */
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

const functionNames = [
  'readTags',
  'readTagsFromBuffer',
  'writeTags',
  'writeTagsToBuffer',
  'clearTags',
  'clearTagsToBuffer',
  'readCoverImageFromBuffer',
  'writeCoverImageToBuffer',
  'readCoverImageFromFile',
  'writeCoverImageToFile',
  'readMetadata',
  'readMetadataFromBuffer',
  'writeMetadata',
  'writeMetadataToBuffer',
];

module.exports = { addon, addonPath, minimalMp3, png, functionNames };

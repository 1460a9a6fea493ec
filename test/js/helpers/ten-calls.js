'use strict';
// The ten functions as calls on one audio file: path functions on `file`
// (which they may change), buffer functions on `bytes`.
const { fullRecord } = require('./records');

function tenCalls(tw, file, bytes, image) {
  return {
    readTags: () => tw.readTags(file),
    readTagsFromBuffer: () => tw.readTagsFromBuffer(bytes),
    writeTags: () => tw.writeTags(file, fullRecord),
    writeTagsToBuffer: () => tw.writeTagsToBuffer(bytes, fullRecord),
    clearTags: () => tw.clearTags(file),
    clearTagsToBuffer: () => tw.clearTagsToBuffer(bytes),
    readCoverImageFromFile: () => tw.readCoverImageFromFile(file),
    readCoverImageFromBuffer: () => tw.readCoverImageFromBuffer(bytes),
    writeCoverImageToFile: () => tw.writeCoverImageToFile(file, image),
    writeCoverImageToBuffer: () => tw.writeCoverImageToBuffer(bytes, image),
  };
}

const pathWrites = new Set(['writeTags', 'clearTags', 'writeCoverImageToFile']);

module.exports = { tenCalls, pathWrites };

import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const addon = require('./index.js');

export const {
  readTags,
  readTagsFromBuffer,
  writeTags,
  writeTagsToBuffer,
  clearTags,
  clearTagsToBuffer,
  readCoverImageFromBuffer,
  writeCoverImageToBuffer,
  readCoverImageFromFile,
  writeCoverImageToFile,
} = addon;

// The ESM entry: every function as a named export (no default export; use
// `import * as tagweave from 'tagweave'` for one object).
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
  readMetadata,
  readMetadataFromBuffer,
  writeMetadata,
  writeMetadataToBuffer,
} = addon;

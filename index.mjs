// The ESM entry: the ten functions as named exports (no default export; use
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
} = addon;

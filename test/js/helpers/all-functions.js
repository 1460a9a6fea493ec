'use strict';
// One fixture through every function, by path and by buffer: the read, a
// whole record written (twice: the second write must change nothing), a
// patch, a clear and a cover, each path form giving the very bytes of its
// buffer form. `check(bytes)` runs on every buffer a write gives (a format's
// own size or layout checks).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { fullRecord, afterPatch } = require('./records');

/**
 * @param tw the package
 * @param original the fixture's bytes
 * @param record what the fixture reads as
 * @param copy () => the path of a fresh copy of the fixture
 * @param image a cover (Buffer)
 * @param check (bytes) => void
 */
async function allFunctionsAgree({ tw, original, record, copy, image, check = () => {} }) {
  assert.deepEqual(await tw.readTagsFromBuffer(original), record);
  assert.deepEqual(await tw.readTags(copy()), record);

  const written = await tw.writeTagsToBuffer(original, fullRecord);
  assert.deepEqual(await tw.readTagsFromBuffer(written), fullRecord);
  check(written);
  const file = copy();
  await tw.writeTags(file, fullRecord);
  assert.ok(fs.readFileSync(file).equals(written), 'writeTags and writeTagsToBuffer differ');
  assert.ok((await tw.writeTagsToBuffer(written, fullRecord)).equals(written), 'a second write differs');

  const patched = await tw.writeTagsToBuffer(original, { title: 'Patched' });
  assert.deepEqual(await tw.readTagsFromBuffer(patched), afterPatch(record, { title: 'Patched' }));

  const cleared = await tw.clearTagsToBuffer(written);
  assert.deepEqual(await tw.readTagsFromBuffer(cleared), {});
  check(cleared);
  await tw.clearTags(file);
  assert.ok(fs.readFileSync(file).equals(cleared), 'clearTags and clearTagsToBuffer differ');
  assert.equal(await tw.readCoverImageFromBuffer(cleared), null);

  const covered = await tw.writeCoverImageToBuffer(original, image);
  assert.ok((await tw.readCoverImageFromBuffer(covered)).equals(image));
  check(covered);
  const coverFile = copy();
  await tw.writeCoverImageToFile(coverFile, image);
  assert.ok(fs.readFileSync(coverFile).equals(covered), 'writeCoverImageToFile and the buffer form differ');
  assert.ok((await tw.readCoverImageFromFile(coverFile)).equals(image));
  return { written, patched, cleared, covered, file };
}

module.exports = { allFunctionsAgree };
